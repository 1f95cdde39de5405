/*
 * Forks an Xvfb child, reads the display number it reports through a pipe, and points this
 * process's environment at that display. File-level state keeps the outcome, so later calls repeat
 * the first success or failure without forking again.
 */
#include "xvfb_display.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hostav {
namespace {
pid_t g_pid = -1;
bool g_started = false;
std::string g_error;

void stop_server() {
  if (g_pid > 0) {
    kill(g_pid, SIGTERM);
    waitpid(g_pid, nullptr, 0);
    g_pid = -1;
  }
}
}  // namespace

bool xvfb_start(std::string* why) {
  if (g_started) return true;
  if (!g_error.empty()) {
    if (why) *why = g_error;
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    g_error = "pipe failed";
    if (why) *why = g_error;
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    char fd_text[16];
    snprintf(fd_text, sizeof fd_text, "%d", fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd_text, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
           (char*)nullptr);
    // Reached only when exec fails; _exit skips the exit handlers and stdio buffers inherited from
    // the parent.
    _exit(127);
  }
  // With this copy left open, read() would never see end of file after a failed exec.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    g_error = "fork failed";
    if (why) *why = g_error;
    return false;
  }
  char buf[32] = {};
  size_t got = 0;
  // The number may arrive in pieces, so reading goes on to the newline: "99\n" ends up as ":99".
  while (got < sizeof buf - 1) {
    ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
    if (n <= 0) break;
    got += (size_t)n;
    if (memchr(buf, '\n', got)) break;
  }
  close(fds[0]);
  int display = atoi(buf);
  if (got == 0 || buf[0] < '0' || buf[0] > '9') {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    g_error = "Xvfb did not report a display (is Xvfb installed?)";
    if (why) *why = g_error;
    return false;
  }
  g_pid = pid;
  atexit(stop_server);
  char d[32];
  snprintf(d, sizeof d, ":%d", display);
  setenv("DISPLAY", d, 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  unsetenv("WAYLAND_DISPLAY");
  g_started = true;
  return true;
}
}  // namespace hostav
