// posix_spawnp with pipes, in the program's own environment.
#include "lumenforge/desktop/rebuild/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Runs outside programs with posix_spawnp and turns their wait status into an exit code. Both
// entry points copy the arguments into strings they own, lay a null-ended pointer list over them
// and spawn with environ, so earlier changes to the process environment reach the child. One
// simply waits; the other polls a pipe, cuts the bytes into lines for the sink, watches for
// cancellation and reaps the child last.
extern char** environ;

namespace {

// The pointers aim into the strings of items, so that vector must stay alive and unchanged until
// the spawn has returned. The closing null is the end mark the spawn call needs.
std::vector<char*> pointers(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (std::string& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 1;  // a signal
}

// A wait interrupted by a signal handler is started again; after another failure errno still holds
// the reason, which run_tool_lines puts into its message.
bool wait_child(pid_t pid, int* status) {
  for (;;) {
    if (waitpid(pid, status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

bool run_command(const char* program, const std::vector<std::string>& args, int* exit_code, bool quiet) {
  if (!program || !*program) return false;
  std::vector<std::string> argv_s = {program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argv_s);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid;
  int err = posix_spawnp(&pid, program, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (err != 0) return false;
  int status = 0;
  if (!wait_child(pid, &status)) return false;
  if (exit_code) *exit_code = status_code(status);
  return true;
}

ToolRunResult run_tool_lines(const std::vector<std::string>& argv_in, bool both_streams, const ToolLines& sink,
                             int* exit_code, std::string* error) {
  if (argv_in.empty() || argv_in[0].empty()) {
    if (error) *error = strerror(ENOENT);
    return TOOL_NOT_STARTED;
  }
  int fds[2];
  // O_CLOEXEC keeps the two original descriptors out of the tool; the copies made by dup2 on 1 and
  // 2 do not carry the flag and stay open there.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = strerror(errno);
    return TOOL_PIPE_FAILED;
  }
  std::vector<std::string> argv_s = argv_in;
  std::vector<char*> argv = pointers(argv_s);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  if (both_streams) posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  // The tool stays in the program's process group: a Ctrl-C at the terminal
  // that started the program reaches the tool as well (in a group of its own,
  // a build would go on running after the program it builds for was ended).
  pid_t pid;
  int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The program's own write end has to go before the reading starts: while it is open, read never
  // reports the end of the output.
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    if (error) *error = strerror(err);
    return TOOL_NOT_STARTED;
  }
  bool cancelled = false;
  std::string pending;
  char buf[4096];
  for (;;) {
    if (sink.cancelled && sink.cancelled(sink.user)) {
      cancelled = true;
      break;
    }
    pollfd p = {fds[0], POLLIN, 0};
    // The 100 ms limit brings the loop back to the cancellation question even when the tool prints
    // nothing.
    int r = poll(&p, 1, 100);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, (size_t)n);
    size_t nl;
    // A line goes out at its newline, or in pieces when none comes: 1,500 bytes without a newline
    // give one line of 1,023 and leave 477 pending.
    while ((nl = pending.find('\n')) != std::string::npos || pending.size() >= 1023) {
      size_t take = nl != std::string::npos && nl < 1023 ? nl : 1023;
      std::string line = pending.substr(0, take);
      pending.erase(0, nl != std::string::npos && nl < 1023 ? take + 1 : take);
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      if (!line.empty() && sink.line && !cancelled) sink.line(sink.user, line.c_str());
    }
  }
  close(fds[0]);
  while (!pending.empty() && (pending.back() == '\r' || pending.back() == '\n')) pending.pop_back();
  // Output that ends without a newline is still waiting in pending and is delivered here as the
  // last line.
  if (!pending.empty() && sink.line && !cancelled) sink.line(sink.user, pending.c_str());
  int status = 0;
  bool reaped = false;
  if (cancelled) {
    // The tool is asked to stop, then ended about 2 s later; what it started
    // ends when it next writes to the closed pipe.
    kill(pid, SIGTERM);
    for (int polls = 0; polls < 20 && !reaped; polls++) {
      reaped = waitpid(pid, &status, WNOHANG) == pid;
      if (!reaped) usleep(100000);
    }
    if (!reaped) kill(pid, SIGKILL);
  }
  // This also collects a tool ended by SIGKILL. It is skipped when the polling above has reaped
  // the child, since a second wait for the same process would fail.
  if (!reaped && !wait_child(pid, &status)) {
    if (error) *error = strerror(errno);
    return TOOL_WAIT_FAILED;
  }
  // A cancelled tool reports a code as well: 1 when the signal ended it, its own when it caught
  // SIGTERM and exited.
  if (exit_code) *exit_code = status_code(status);
  return cancelled ? TOOL_CANCELLED : TOOL_EXITED;
}
