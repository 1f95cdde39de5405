// The files that a reader of the program's files must refuse rather than
// wait on or read without end: a FIFO nobody writes to, /dev/zero, and a
// sparse file of 1 GiB (no disk space used).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct SpecialFile {
  const char* kind;
  std::string path;
  const char* reason;  // what the refusal says about it
};

// Makes the three under dir, named name (a FIFO), name (a link to /dev/zero)
// and name (the sparse file), each in a folder of its kind ("fifo/", "zero/",
// "sparse/"), so that a reader looking for a fixed name can be pointed at each.
inline std::vector<SpecialFile> make_special_files(const std::string& dir, const std::string& name) {
  std::vector<SpecialFile> out = {
      {"fifo", dir + "/fifo/" + name, "it is a FIFO, not a regular file"},
      {"zero", dir + "/zero/" + name, "it is a character device, not a regular file"},
      {"sparse", dir + "/sparse/" + name, "it is 1073741824 bytes, more than the "},
  };
  for (const SpecialFile& f : out) mkdir(f.path.substr(0, f.path.rfind('/')).c_str(), 0755);
  bool ok = mkfifo(out[0].path.c_str(), 0644) == 0 && symlink("/dev/zero", out[1].path.c_str()) == 0;
  int fd = open(out[2].path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ok = ok && fd >= 0 && ftruncate(fd, 1ll << 30) == 0;
  if (fd >= 0) close(fd);
  if (!ok) out.clear();
  return out;
}

// The victim's text behind the planted link of make_output_targets.
inline constexpr const char kVictimText[] = "the user's own file\n";

// The reason a refused output names for each kind of make_output_targets.
inline const char* output_target_reason(const std::string& kind) {
  return kind == "fifo" ? "it is a FIFO, not a regular file" : "it is a character device, not a regular file";
}

// One kind of make_output_targets planted at a name of the caller's choice:
// "fifo" (nobody reads it), "reader" (a FIFO for a FifoReader to read),
// "link" (to victim) or "device" (a node of the full device, which needs the
// right to make one). False when it cannot be made.
inline bool plant_output_target(const std::string& kind, const std::string& path, const std::string& victim) {
  if (kind == "fifo" || kind == "reader") return mkfifo(path.c_str(), 0644) == 0;
  if (kind == "link") return symlink(victim.c_str(), path.c_str()) == 0;
  return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
}

// Reads what is there on fd (waiting up to wait_ms for it) onto data; false
// when nothing came (a writer gone leaves a FIFO readable at its end: a short
// wait then, so that a drainer does not spin).
inline bool drain_into(int fd, std::string& data, int wait_ms) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return false;
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    data.append(buf, size_t(n));
    return true;
  }
  if (wait_ms > 0) usleep(useconds_t(wait_ms) * 1000);
  return false;
}

// A reader of a planted FIFO (made by plant_output_target's "reader"), held
// open and read on its own thread, so that a writer neither waits for a
// reader nor for room, whatever it writes. No-op for a path that is not a
// FIFO.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd_ >= 0)
      reader_ = std::thread([this] {
        while (!stop_) drain_into(fd_, data_, 50);
      });
  }
  ~FifoReader() {
    finish();
    if (fd_ >= 0) close(fd_);
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  // Everything written into the FIFO, once its writer is done.
  const std::string& written() {
    finish();
    return data_;
  }

 private:
  void finish() {
    if (!reader_.joinable()) return;
    stop_ = true;
    reader_.join();
    while (drain_into(fd_, data_, 0)) {
    }
  }
  int fd_ = -1;
  std::string data_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// A writer of a new FIFO at path, in a process of its own (so that no child
// of the test holds its write end): first is in the FIFO when this returns,
// rest follows once a reader has taken first and waits for more (or after 30
// seconds), and then the writer closes it. The writer's pid (to wait for), or
// -1 when it cannot be made.
inline pid_t fifo_writer(const std::string& path, const std::string& first, const std::string& rest) {
  int ready[2];
  if (mkfifo(path.c_str(), 0644) != 0 || pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    // Read and write: opening it does not wait for a reader.
    const int fd = open(path.c_str(), O_RDWR);
    const bool ok = fd >= 0 && write(fd, first.data(), first.size()) == ssize_t(first.size());
    if (write(ready[1], ok ? "1" : "0", 1) != 1 || !ok) _exit(1);
    int left = 1;
    for (int k = 0; k < 3000 && ioctl(fd, FIONREAD, &left) == 0 && left > 0; k++) usleep(10000);
    usleep(100000);
    _exit(write(fd, rest.data(), rest.size()) == ssize_t(rest.size()) ? 0 : 1);
  }
  close(ready[1]);
  char c = '0';
  const bool ok = pid > 0 && read(ready[0], &c, 1) == 1 && c == '1';
  close(ready[0]);
  return ok ? pid : -1;
}

// The file type a planted kind still has when it was left alone.
inline mode_t output_target_type(const std::string& kind) {
  return kind == "fifo" || kind == "reader" ? S_IFIFO : kind == "link" ? S_IFLNK : S_IFCHR;
}

// What a file a diagnostic writes may find at its name besides a file, under
// dir: a FIFO nobody reads ("fifo", refused), a FIFO for a FifoReader to read
// ("reader") and a link to the user's own file ("link" to "victim", holding
// kVictimText), the last two written through. Empty when they cannot be made.
inline std::vector<SpecialFile> make_output_targets(const std::string& dir) {
  std::vector<SpecialFile> out = {
      {"fifo", dir + "/fifo", output_target_reason("fifo")},
      {"reader", dir + "/reader", ""},
      {"link", dir + "/link", ""},
  };
  int fd = open((dir + "/victim").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = fd >= 0 && write(fd, kVictimText, sizeof kVictimText - 1) == ssize_t(sizeof kVictimText - 1);
  if (fd >= 0) close(fd);
  for (const SpecialFile& t : out) ok = ok && plant_output_target(t.kind, t.path, dir + "/victim");
  if (!ok) out.clear();
  return out;
}

// A character device whose writes can be read back: the far end of a
// pseudo-terminal in raw mode (bytes pass unchanged), drained as they come so
// that a writer never waits on it. path() is the device to name.
class PtyDevice {
 public:
  PtyDevice() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    const char* name = master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0 ? ptsname(master_) : nullptr;
    if (!name) return;
    path_ = name;
    // Held open here, so that the device stays up between the writer's opens.
    far_ = open(name, O_RDWR | O_NOCTTY);
    termios t;
    if (far_ < 0 || tcgetattr(far_, &t) != 0) return;
    cfmakeraw(&t);
    if (tcsetattr(far_, TCSANOW, &t) != 0) return;
    reader_ = std::thread([this] {
      while (!stop_) drain(50);
    });
  }
  ~PtyDevice() {
    finish();
    if (far_ >= 0) close(far_);
    if (master_ >= 0) close(master_);
  }
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;
  bool ok() const { return reader_.joinable() || stopped_; }
  const std::string& path() const { return path_; }
  // Everything written to the device, once its writer is done.
  const std::string& written() {
    finish();
    return data_;
  }

 private:
  void drain(int wait_ms) { drain_into(master_, data_, wait_ms); }
  void finish() {
    if (!reader_.joinable()) return;
    stop_ = true;
    reader_.join();
    stopped_ = true;
    for (size_t before = ~size_t(0); before != data_.size();) before = data_.size(), drain(20);
  }
  int master_ = -1, far_ = -1;
  std::string path_, data_;
  std::atomic<bool> stop_{false};
  bool stopped_ = false;
  std::thread reader_;
};

}  // namespace testsupport
