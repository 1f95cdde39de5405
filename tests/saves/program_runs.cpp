/*
 * Runs the program as a child process and turns what it leaves behind into values a test can
 * compare. Both the headless and the windowed entry points go through start, which forks, prepares
 * the child and executes the program with its output sent to a log. finish_program then reaps the
 * child, and the log is read before it is unlinked. The rest builds and checks the counter ROM's
 * battery file, and probes whether root can really give up its file rights.
 */
#include "program_runs.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "desktop/desktop_test_util.h"
#include "saves_support.h"

namespace savetest {

std::string test_rom(const char* name) { return std::string(STARWARD_TEST_ROM_DIR) + "/" + name + ".sfc"; }
std::string counter_rom() { return test_rom("saves_sram_counter"); }

namespace {
// Root without the rights to pass over file permissions, for this process and
// what it executes.
bool drop_override_rights() {
  if (geteuid() != 0) return true;
  // Dropping from the bounding set leaves the rights this process already holds; they go at the
  // next execv, so the call belongs just before it.
  return prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0 &&
         prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) == 0;
}
}  // namespace

namespace {
ProgramRun start(const std::string& dir, const std::string& rom, int exit_frame, const Env& env, bool preload,
                 bool ordinary, const std::vector<std::string>& extra, bool headless) {
  ProgramRun run;
#ifdef STARWARD_EXE
  // The pid separates test processes that share a folder, the random number the runs within one
  // process.
  run.log = dir + "/out-" + std::to_string(getpid()) + "-" + std::to_string(rand()) + ".log";
  std::vector<std::string> args = {STARWARD_EXE, "--no-launcher", "--config", dir + "/config.ini"};
  if (headless) args.insert(args.end(), {"--capture-out", dir + "/cap", "--capture-from", "100000000"});
  // A headless run without settings of its own presents through SDL's
  // software renderer, which the dummy video driver runs (OpenGL, the
  // program's default, it has not).
  if (headless && access((dir + "/config.ini").c_str(), F_OK) != 0) {
    if (FILE* f = fopen((dir + "/config.ini").c_str(), "w")) {
      fputs(desktoptest::kSoftwarePresenter, f);
      fclose(f);
    }
  }
  args.insert(args.end(), {"--exit-at-frame", std::to_string(exit_frame)});
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(rom);
  fflush(nullptr);
  run.pid = fork();
  if (run.pid == 0) {
    int fd = open(run.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Statuses 95 to 98 tell which setup step failed: 95 execv, 96 the log, 97 chdir, 98 the
    // rights. finish_program returns them like the program's own.
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(96);
    if (chdir(dir.c_str()) != 0) _exit(97);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("LUMENFORGE_LOG_CONSOLE", "1", 1);
    unsetenv("LUMENFORGE_CRASH_TEST");
    setenv("HOME", dir.c_str(), 1);
    // Applied after the defaults above, so a caller can replace HOME or the SDL drivers, but
    // before LD_PRELOAD, which preload overrides.
    for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
#ifdef SAVES_KILL_SHIM
    if (preload) setenv("LD_PRELOAD", SAVES_KILL_SHIM, 1);
#endif
    if (ordinary && !drop_override_rights()) _exit(98);
    // The pointers borrow from args, which must not change before execv.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(STARWARD_EXE, argv.data());
    _exit(95);
  }
#else
  (void)dir, (void)rom, (void)exit_frame, (void)env, (void)preload, (void)ordinary, (void)extra, (void)headless;
#endif
  // The pid is still -1 here when no program was built in or fork failed; finish_program answers
  // both with -1.
  return run;
}
}  // namespace

ProgramRun start_program(const std::string& dir, const std::string& rom, int exit_frame, const Env& env,
                         bool preload, bool ordinary, const std::vector<std::string>& extra) {
  return start(dir, rom, exit_frame, env, preload, ordinary, extra, true);
}

int run_windowed(const std::string& dir, const std::string& rom, int exit_frame, const Env& env, bool preload,
                 std::string* output, const std::vector<std::string>& extra) {
  ProgramRun run = start(dir, rom, exit_frame, env, preload, false, extra, false);
  int status = finish_program(&run);
  if (output) *output = program_output(run);
  unlink(run.log.c_str());
  return status;
}

int finish_program(ProgramRun* run, int timeout_ms) {
  // A pid of -1 would make waitpid take any child and kill signal every process it may.
  if (run->pid <= 0) return -1;
  int st = 0;
  // Counts the 5 ms sleeps, not real time, so the limit is approximate. The first poll comes
  // before any sleep.
  for (int waited = 0;; waited += 5) {
    pid_t r = waitpid(run->pid, &st, WNOHANG);
    if (r == run->pid) break;
    if (waited >= timeout_ms) {
      kill(run->pid, SIGKILL);
      // This blocking wait reaps the killed child; the status is then normally 128 + 9 = 137.
      waitpid(run->pid, &st, 0);
      break;
    }
    struct timespec ts = {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  // Makes a second call return -1 instead of waiting on a pid the system may have given away.
  run->pid = -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

std::string program_output(const ProgramRun& run) {
  std::vector<uint8_t> b;
  read_bytes(run.log, &b);
  return std::string(b.begin(), b.end());
}

int run_program(const std::string& dir, const std::string& rom, int exit_frame, const Env& env, std::string* output,
                bool ordinary, const std::vector<std::string>& extra) {
  ProgramRun run = start_program(dir, rom, exit_frame, env, false, ordinary, extra);
  int status = finish_program(&run);
  if (output) *output = program_output(run);
  unlink(run.log.c_str());
  return status;
}

namespace {
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  // Little-endian: 78 56 34 12 reads as 0x12345678. The top byte is widened first, as shifting it
  // as an int could reach the sign bit. The caller checks that at + 3 is inside b.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
}  // namespace

CounterFile read_counter(const std::string& path) {
  CounterFile c;
  std::vector<uint8_t> b;
  c.present = read_bytes(path, &b);
  c.size = b.size();
  // A file of another size still reports present and size, with value 0 and whole false.
  if (!c.present || b.size() != 8192) return c;
  c.value = u32(b, 0);
  // An all-zero file is not whole, since the complement of 0 is FF FF FF FF.
  c.whole = u32(b, 4) == ~c.value && u32(b, 8184) == c.value && u32(b, 8188) == ~c.value;
  return c;
}

std::vector<uint8_t> counter_bytes(uint32_t value) {
  std::vector<uint8_t> b(8192, 0);
  for (size_t at : {size_t(0), size_t(8184)})
    for (int i = 0; i < 4; ++i) {
      b[at + i] = uint8_t(value >> (8 * i));
      // For 0x102 the value's bytes are 02 01 00 00 and the complement's FD FE FF FF.
      b[at + 4 + i] = uint8_t(~value >> (8 * i));
    }
  return b;
}

bool ordinary_rights(std::string* why) {
  if (geteuid() != 0) return true;
  // A child drops the rights and must then be refused a file of mode 000.
  char name[] = "/tmp/lf-saves-mode0-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return *why = "no temporary file", false;
  close(fd);
  chmod(name, 0);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The rights leave with the next program executed: cat must fail.
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(3);
    if (!drop_override_rights()) _exit(4);
    execl("/bin/cat", "cat", name, (char*)nullptr);
    _exit(5);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  unlink(name);
  const int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  // cat exits with 1 when it cannot open the file, the refusal wanted here; 0 means it was read.
  if (code == 1) return true;
  *why = code == 4 ? "the tests run as root, and root cannot drop its right to pass over file permissions here"
                   : "the tests run as root, and a mode 000 file stays readable without that right here";
  return false;
}

}  // namespace savetest
