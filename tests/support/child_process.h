// Runs a piece of a test in a forked child, so that it starts from a fresh
// process (options and statics are read once per process, as in a real run),
// and hands back what the child gave as byte blocks.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace child_process {

// A vector of plain records as bytes, and back.
template <class T>
std::string bytes_of(const std::vector<T>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}
template <class T>
std::vector<T> records_of(const std::string& bytes) {
  std::vector<T> v(bytes.size() / sizeof(T));
  if (!v.empty()) memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

// One plain record as bytes, and back (false when the bytes are not one).
template <class T>
std::string bytes_of_record(const T& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}
template <class T>
bool record_of(const std::vector<std::string>& blocks, T* r) {
  if (blocks.size() != 1 || blocks[0].size() != sizeof(T)) return false;
  memcpy(r, blocks[0].data(), sizeof(T));
  return true;
}

inline bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n <= 0) return false;
    p += n, size -= size_t(n);
  }
  return true;
}

inline bool read_all(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n <= 0) return false;
    p += n, size -= size_t(n);
  }
  return true;
}

// Bounds the process it is called in (a forked child, or one about to exec):
// SIGALRM ends it after seconds (a pending alarm survives exec), and its
// address space is limited to bytes, so a read that waits forever or never
// ends fails fast instead of hanging the test or filling the machine.
inline void bound_process(unsigned seconds, uint64_t bytes) {
  alarm(seconds);
  struct rlimit rl = {rlim_t(bytes), rlim_t(bytes)};
  setrlimit(RLIMIT_AS, &rl);
}

// The same with room for extra_bytes above what the process maps now.
inline void bound_process_above_now(unsigned seconds, uint64_t extra_bytes) {
  uint64_t pages = 0;
  if (FILE* f = fopen("/proc/self/statm", "r")) {
    unsigned long long size = 0;
    if (fscanf(f, "%llu", &size) == 1) pages = size;
    fclose(f);
  }
  bound_process(seconds, pages * uint64_t(sysconf(_SC_PAGESIZE)) + extra_bytes);
}

// Runs work in a child process and returns the blocks it gave back; none
// (and a failure) when the child failed or its blocks did not arrive whole.
inline std::vector<std::string> run(const std::function<std::vector<std::string>()>& work) {
  std::vector<std::string> blocks;
  int fd[2];
  if (pipe(fd) != 0) {
    ADD_FAILURE() << "no pipe";
    return blocks;
  }
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    const std::vector<std::string> mine = work();
    const uint64_t count = mine.size();
    bool ok = write_all(fd[1], &count, sizeof count);
    for (const std::string& b : mine) {
      const uint64_t n = b.size();
      ok = ok && write_all(fd[1], &n, sizeof n) && write_all(fd[1], b.data(), b.size());
    }
    _exit(ok ? 0 : 1);
  }
  close(fd[1]);
  uint64_t count = 0;
  bool whole = read_all(fd[0], &count, sizeof count) && count < 64;
  for (uint64_t k = 0; whole && k < count; k++) {
    uint64_t n = 0;
    whole = read_all(fd[0], &n, sizeof n) && n < (uint64_t(1) << 30);
    if (!whole) break;
    std::string b(n, '\0');
    whole = read_all(fd[0], b.data(), n);
    blocks.push_back(std::move(b));
  }
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run's process failed";
  if (!whole) {
    ADD_FAILURE() << "the run's output did not arrive whole";
    blocks.clear();
  }
  return blocks;
}

}  // namespace child_process
