/*
 * Gives the save tests surroundings of their own by changing state of the whole process: the
 * working directory and descriptor 2. Relative save paths such as "saves" then land in a temporary
 * folder, and printed messages in a temporary file. Destructors undo both, so nested captures must
 * end in the reverse order of their start. The forked lock holder has no such owner and runs until
 * its caller ends it.
 */
#include "saves_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "lumenforge/saves/battery_save.h"
#include "lumenforge/saves/save_folder_lock.h"
#include "lumenforge/saves/save_fs.h"
#include "lumenforge/saves/save_paths.h"

namespace savetest {

namespace {
// lstat does not follow links, so a link is unlinked and its target left alone. Children go first
// because rmdir removes only an empty folder.
void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const std::string& n : list_dir(path)) remove_tree(path + "/" + n);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}
}  // namespace

ScratchDir::ScratchDir() {
  char tmpl[] = "/tmp/lf-saves-XXXXXX";
  path_ = mkdtemp(tmpl);
  char cwd[4096];
  old_cwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
  // Going on from the wrong directory would let the tests write into the caller's own folders.
  if (chdir(path_.c_str()) != 0) abort();
  save_paths_reset();
  battery_save_reset_run();
  save_fs_set_ops(nullptr);
}

ScratchDir::~ScratchDir() {
  save_fs_set_ops(nullptr);
  save_paths_reset();
  battery_save_reset_run();
  if (chdir(old_cwd_.c_str()) != 0) abort();
  remove_tree(path_);
}

bool read_bytes(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  return names;
}

std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& n : list_dir(dir))
    if (n.find(".tmp") != std::string::npos) out.push_back(n);
  return out;
}

pid_t another_copy_holds_the_folder() {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  // Output still buffered at the fork would be copied into the child and could appear twice.
  fflush(nullptr);
  const pid_t copy = fork();
  if (copy == 0) {
    save_folder_lock_take();
    // The byte goes out only after the call that takes the lock, so the parent's blocking read
    // cannot succeed too early.
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c = 0;
  const bool holds = copy > 0 && read(ready[0], &c, 1) == 1;
  close(ready[0]);
  close(ready[1]);
  if (copy > 0 && !holds) another_copy_ends(copy);
  return holds ? copy : -1;
}

void another_copy_ends(pid_t copy) {
  kill(copy, SIGKILL);
  waitpid(copy, nullptr, 0);
}

StderrCapture::StderrCapture() {
  fflush(stderr);
  char tmpl[] = "/tmp/lf-stderr-XXXXXX";
  int fd = mkstemp(tmpl);
  file_ = tmpl;
  saved_ = dup(2);
  dup2(fd, 2);
  close(fd);
}

std::string StderrCapture::text() {
  if (!done_) {
    // Flushed while descriptor 2 still leads to the file; after the switch back, buffered text
    // would miss the capture.
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    std::ifstream f(file_);
    text_.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    unlink(file_.c_str());
    done_ = true;
  }
  return text_;
}

StderrCapture::~StderrCapture() { text(); }

}  // namespace savetest
