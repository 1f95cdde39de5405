// Temporary entries that an install makes in a mods root: the ".staging-<count>"
// folder an archive is extracted into and the ".incoming-<count>.snesmod" file that
// received bytes are written to (<count>: nanoseconds since 1970 by the system
// clock). The process that makes one holds an advisory lock (flock) on the entry
// itself until it lets it go; the kernel drops that lock when the process dies. So
// the leftover of a killed install is an entry whose lock anyone can take, and the
// live entry of another running copy is one whose lock is held.
#pragma once
#include <filesystem>
#include <string>

class OwnedTemporary {
 public:
  OwnedTemporary() = default;
  ~OwnedTemporary() { release(); }
  OwnedTemporary(const OwnedTemporary&) = delete;
  OwnedTemporary& operator=(const OwnedTemporary&) = delete;

  // Makes the folder with one mkdir and takes its lock. 0, or the errno of the
  // refusal (EEXIST for a name in use; EAGAIN when a cleaner of another process got
  // the new folder first and is removing it: take another name).
  int create_folder(const std::filesystem::path& path);
  // The same for a new file (never an existing one, never through a link); fd() is
  // open for writing.
  int create_file(const std::filesystem::path& path);
  int fd() const { return fd_; }
  // Lets the lock go; the entry stays where it is.
  void release();

 private:
  int create(const std::filesystem::path& path, bool folder);
  int fd_ = -1;
};

// The clock count of a new temporary name.
std::string temporary_clock_count();

// Removes the leftovers in `mods_root` named `prefix`, a decimal count and `suffix`:
// each one whose count is older than this program's start and whose lock no process
// holds (a folder with everything in it, or a file). Links, other names and entries
// of live installs are left alone; errors are ignored.
void remove_abandoned_temporaries(const std::filesystem::path& mods_root, const std::string& prefix,
                                  const std::string& suffix);
