#include "program_runs.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "saves_support.h"

namespace savetest {

std::string test_rom(const char* name) { return std::string(STARWARD_TEST_ROM_DIR) + "/" + name + ".sfc"; }
std::string counter_rom() { return test_rom("saves_sram_counter"); }

ProgramRun start_program(const std::string& dir, const std::string& rom, int exit_frame, const Env& env,
                         bool preload, uid_t uid, const std::vector<std::string>& extra) {
  ProgramRun run;
#ifdef STARWARD_EXE
  run.log = dir + "/out-" + std::to_string(getpid()) + "-" + std::to_string(rand()) + ".log";
  std::vector<std::string> args = {STARWARD_EXE, "--no-launcher", "--config", dir + "/config.ini",
                                   "--capture-out", dir + "/cap", "--capture-from", "100000000",
                                   "--exit-at-frame", std::to_string(exit_frame)};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(rom);
  fflush(nullptr);
  run.pid = fork();
  if (run.pid == 0) {
    int fd = open(run.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(96);
    if (chdir(dir.c_str()) != 0) _exit(97);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("LUMENFORGE_LOG_CONSOLE", "1", 1);
    unsetenv("LUMENFORGE_CRASH_TEST");
    setenv("HOME", dir.c_str(), 1);
    for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
#ifdef SAVES_KILL_SHIM
    if (preload) setenv("LD_PRELOAD", SAVES_KILL_SHIM, 1);
#endif
    if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(98);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(STARWARD_EXE, argv.data());
    _exit(95);
  }
#else
  (void)dir, (void)rom, (void)exit_frame, (void)env, (void)preload, (void)uid, (void)extra;
#endif
  return run;
}

int finish_program(ProgramRun* run, int timeout_ms) {
  if (run->pid <= 0) return -1;
  int st = 0;
  for (int waited = 0;; waited += 5) {
    pid_t r = waitpid(run->pid, &st, WNOHANG);
    if (r == run->pid) break;
    if (waited >= timeout_ms) {
      kill(run->pid, SIGKILL);
      waitpid(run->pid, &st, 0);
      break;
    }
    struct timespec ts = {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  run->pid = -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string program_output(const ProgramRun& run) {
  std::vector<uint8_t> b;
  read_bytes(run.log, &b);
  return std::string(b.begin(), b.end());
}

int run_program(const std::string& dir, const std::string& rom, int exit_frame, const Env& env, std::string* output,
                uid_t uid, const std::vector<std::string>& extra) {
  ProgramRun run = start_program(dir, rom, exit_frame, env, false, uid, extra);
  int status = finish_program(&run);
  if (output) *output = program_output(run);
  unlink(run.log.c_str());
  return status;
}

namespace {
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
}  // namespace

CounterFile read_counter(const std::string& path) {
  CounterFile c;
  std::vector<uint8_t> b;
  c.present = read_bytes(path, &b);
  c.size = b.size();
  if (!c.present || b.size() != 8192) return c;
  c.value = u32(b, 0);
  c.whole = u32(b, 4) == ~c.value && u32(b, 8184) == c.value && u32(b, 8188) == ~c.value;
  return c;
}

std::vector<uint8_t> counter_bytes(uint32_t value) {
  std::vector<uint8_t> b(8192, 0);
  for (size_t at : {size_t(0), size_t(8184)})
    for (int i = 0; i < 4; ++i) {
      b[at + i] = uint8_t(value >> (8 * i));
      b[at + 4 + i] = uint8_t(~value >> (8 * i));
    }
  return b;
}

uid_t ordinary_user() {
  if (geteuid() != 0) return geteuid();
  // Whether a child can become nobody here (a container may refuse it).
  pid_t pid = fork();
  if (pid == 0) _exit(setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0 ? 0 : 1);
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 65534 : 0;
}

void give_to(const std::string& dir, uid_t uid) {
  if (geteuid() != 0) return;
  if (chown(dir.c_str(), uid, uid) != 0) return;
  for (const std::string& n : list_dir(dir)) {
    std::string p = dir + "/" + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) give_to(p, uid);
    else if (lchown(p.c_str(), uid, uid) != 0) continue;
  }
}

}  // namespace savetest
