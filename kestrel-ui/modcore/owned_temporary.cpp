#include "kestrel-ui/modcore/owned_temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

int64_t clock_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Taken while the program loads: entries counted later belong to this run or to a
// copy started after it, and are never leftovers from this run's point of view.
const int64_t program_start = clock_now();

// Whether the open entry is still the one at the path (nothing removed or swapped it).
bool same_entry(int fd, const fs::path& path) {
  struct stat held, now;
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
         held.st_ino == now.st_ino;
}

// The count of a name made of prefix, decimal digits and suffix; -1 for any other name.
int64_t name_count(const std::string& name, const std::string& prefix, const std::string& suffix) {
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return -1;
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9' || n > (INT64_MAX - (c - '0')) / 10) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

int OwnedTemporary::create(const fs::path& path, bool folder) {
  release();
  int fd;
  if (folder) {
    if (mkdir(path.c_str(), 0755) != 0) return errno;
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } else {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  if (fd < 0) return errno;
  // Between the create and the lock a cleaner of another process may take the new
  // entry for a leftover; it removes it holding the lock, so either the lock fails
  // here or the entry is gone afterwards. Both mean: use another name.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !same_entry(fd, path)) {
    close(fd);
    return EAGAIN;
  }
  fd_ = fd;
  return 0;
}

int OwnedTemporary::create_folder(const fs::path& path) { return create(path, true); }

int OwnedTemporary::create_file(const fs::path& path) { return create(path, false); }

void OwnedTemporary::release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::string temporary_clock_count() { return std::to_string(clock_now()); }

void remove_abandoned_temporaries(const fs::path& mods_root, const std::string& prefix, const std::string& suffix) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(mods_root.c_str())) {
    while (dirent* e = readdir(dir)) {
      int64_t count = name_count(e->d_name, prefix, suffix);
      if (count >= 0 && count < program_start) names.push_back(e->d_name);
    }
    closedir(dir);
  }
  for (const std::string& name : names) {
    const fs::path path = mods_root / name;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // The lock is held while the entry is removed, so its owner (had it been about
    // to take the lock) finds it gone and takes another name.
    if (fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        same_entry(fd, path)) {
      std::error_code ec;
      if (S_ISDIR(st.st_mode)) fs::remove_all(path, ec);
      else fs::remove(path, ec);
    }
    close(fd);
  }
}
