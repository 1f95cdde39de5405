/*
 * Starts a child with a merged environment and follows it by process id. wait_exit reaps the
 * child, while wait_for_file only peeks at it, so the second may be called before the first on the
 * same id.
 */
#include "modcore/child_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace modtest {

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args, vars;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (char** e = environ; *e; e++) {
    // A name given here replaces the inherited one.
    bool replaced = false;
    // Compares up to and including '=', so "PATH=x" replaces PATH but not PATHEXT. Each entry must
    // contain '='.
    for (const std::string& v : env)
      replaced = replaced || std::strncmp(*e, v.c_str(), v.find('=') + 1) == 0;
    if (!replaced) vars.push_back(*e);
  }
  for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  pid_t pid;
  // args[0] is used as a path without a PATH search, so argv must not be empty.
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), vars.data()) != 0) return -1;
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // A child ended by SIGKILL (9) gives 137.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

bool wait_for_file(const std::filesystem::path& file, pid_t pid, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return true;
    // An ended process is looked at without reaping it, for wait_exit.
    siginfo_t info{};
    // With WNOHANG, waitid also returns 0 when nothing has ended, hence the zeroed info and the
    // si_pid test. The file is checked once more because it may have appeared just before the end.
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return std::filesystem::exists(file, ec);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace modtest
