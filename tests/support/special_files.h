// The files that a reader of the program's files must refuse rather than
// wait on or read without end: a FIFO nobody writes to, /dev/zero, and a
// sparse file of 1 GiB (no disk space used).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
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

}  // namespace testsupport
