// Content preparation: fork and exec with the log as standard output and error,
// then wait while watching the log for the marker.
#include "lumenforge/mods/content_preparation.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>


void content_log_watcher_poll(ContentLogWatcher* w, const std::string& log_path) {
  if (!w || !w->callback || w->fired) return;
  FILE* f = std::fopen(log_path.c_str(), "rb");
  if (!f) return;
  if (fseeko(f, off_t(w->read_offset), SEEK_SET) != 0) {
    std::fclose(f);
    return;
  }
  const size_t marker = std::strlen(kContentWorkStarted);
  char block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    w->read_offset += n;
    w->tail.append(block, n);
    if (w->tail.find(kContentWorkStarted) != std::string::npos) {
      w->fired = true;
      std::fclose(f);
      w->callback();
      return;
    }
    if (w->tail.size() > marker) w->tail.erase(0, w->tail.size() - marker);
  }
  std::fclose(f);
}

int run_content_preparation(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& working_directory, const std::string& log_path, void (*callback)()) {
  // Everything the child needs is built before the fork: after it, the child only
  // duplicates descriptors, changes directory, executes and exits.
  std::vector<std::string> texts;
  texts.push_back(program);
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  const char* path = program.c_str();
  const char* cwd = working_directory.c_str();
  int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) throw std::runtime_error("Cannot create the content preparation log.");
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::dup2(log, 1) < 0 || ::dup2(log, 2) < 0 || ::chdir(cwd) != 0) ::_exit(127);
    ::execv(path, argv.data());
    ::_exit(127);
  }
  ::close(log);
  if (pid < 0) throw std::runtime_error("Cannot start content preparation.");
  ContentLogWatcher watcher;
  watcher.callback = callback;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, callback ? WNOHANG : 0);
    // The wait's own error, before the log poll and the callback can change errno.
    const bool interrupted = r < 0 && errno == EINTR;
    if (callback) content_log_watcher_poll(&watcher, log_path);
    if (r == pid) return WIFSIGNALED(status) ? 1 : WEXITSTATUS(status);
    if (r < 0) {
      if (interrupted) continue;
      throw std::runtime_error("Unable to wait for content preparation.");
    }
    timespec rest{0, 100000000};
    while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
  }
}
