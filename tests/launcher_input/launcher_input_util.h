// Helpers of the launcher input tests: the host input tests' folder, file and SDL
// helpers, the Python reference script, and runs under a read-only folder or a
// full disk.
#pragma once
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../host_input/host_input_util.h"

namespace launcher_input {

using hostinput::TempDir;
inline void write_bytes(const std::string& path, const std::string& bytes) { hostinput::write_text(path, bytes); }
inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  hostinput::write_text(path, std::string(bytes.begin(), bytes.end()));
}
inline std::string read_bytes(const std::string& path) { return hostinput::read_text(path); }
inline bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Runs the reference script with the arguments; its standard output.
inline std::string reference(const std::string& args) {
  std::string cmd = std::string("python3 '") + LAUNCHER_INPUT_REFERENCE + "' " + args;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

inline std::string hex(const uint8_t* d, size_t n) {
  static const char* x = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += x[d[i] >> 4];
    s += x[d[i] & 15];
  }
  return s;
}

using hostinput::sdl_up;

// Deterministic pseudo-random bytes.
inline std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v[i] = (uint8_t)x;
  }
  return v;
}

// Comment lines enough to carry a config.ini past 1 MiB.
inline std::string comment_padding() {
  std::string s;
  while (s.size() <= (1u << 20)) s += "# a long config.ini keeps on going past a mebibyte\n";
  return s;
}

}  // namespace launcher_input

#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace launcher_input {

// Runs fn in a child process under a restriction and returns its exit status
// (fn's result as 0/1), or -1 when the child did not end normally.
enum class Restriction { kReadOnlyFolder, kFullDisk, kNobody };
template <typename Fn>
int run_restricted(const std::string& folder, Restriction r, Fn fn) {
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    if (r == Restriction::kReadOnlyFolder || r == Restriction::kNobody) {
      // Root reads and writes anywhere: the child gives up root first.
      chmod(folder.c_str(), r == Restriction::kNobody ? 0777 : 0555);
      struct passwd* nobody = getpwnam("nobody");
      if (geteuid() == 0 && (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)) _exit(3);
    } else {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim = {64, 64};  // no file may grow past 64 bytes
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(3);
    }
    _exit(fn() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  chmod(folder.c_str(), 0755);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace launcher_input
