// Host log ring, JSON escaping, post-mortem report, crash copies and the crash drill.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "desktop_test_util.h"
#include "support/child_process.h"
#include "support/json_lite.h"
#include "support/special_files.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/diag/post_mortem.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/machine_record.h"

using namespace desktoptest;

TEST(HostLog, RingKeepsLast160AndCutsAt191) {
  testing::internal::CaptureStderr();
  uint32_t base = host_log_write_index();
  for (int i = 1; i <= 200; i++) host_log("line %d", i);
  std::string longer(250, 'z');
  host_log("%s", longer.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(host_log_write_index(), base + 201);
  char text[256];
  uint32_t t;
  ASSERT_TRUE(host_log_entry(0, &t, text, sizeof text));
  EXPECT_STREQ(text, "line 42");
  ASSERT_TRUE(host_log_entry(158, &t, text, sizeof text));
  EXPECT_STREQ(text, "line 200");
  ASSERT_TRUE(host_log_entry(159, &t, text, sizeof text));
  EXPECT_EQ(strlen(text), 191u);
  EXPECT_FALSE(host_log_entry(160, &t, text, sizeof text));
  EXPECT_NE(err.find("] line 7\n"), std::string::npos);
  EXPECT_EQ(err.rfind("[host +", 0), 0u);
}

// The report's identity: each call keeps what it was not given.
TEST(HostLog, IdentityKeepsWhatACallLeavesOut) {
  auto build_line = []() {
    char* text = nullptr;
    size_t n = 0;
    FILE* f = open_memstream(&text, &n);
    crash_report_blocks(f);
    fclose(f);
    std::string all(text, n);
    free(text);
    return all.substr(0, all.find('\n'));
  };
  testing::internal::CaptureStderr();
  host_report_identity("Starward", "1.2");
  host_report_identity(nullptr, "2.0");
  const std::string first = build_line();
  host_report_identity("Saga", nullptr);
  const std::string second = build_line();
  host_report_identity("unknown", "dev");  // as a process starts
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, "  \"build\": {\"game\": \"Starward\", \"version\": \"2.0\", \"pe_timestamp\": 0},");
  EXPECT_EQ(second, "  \"build\": {\"game\": \"Saga\", \"version\": \"2.0\", \"pe_timestamp\": 0},");
  EXPECT_NE(err.find("] host_report: Starward 2.0\n"), std::string::npos) << err;
}

TEST(HostLog, JsonEscape) {
  struct Case {
    const char* in;
    size_t size;
    const char* want;
  } cases[] = {
      {"a\tb\x01", 64, "a\\tb\\u0001"},
      {"q\"\\\n\r", 64, "q\\\"\\\\\\n\\r"},
      {"abcdefgh", 8, "ab"},
      {nullptr, 8, ""},
      // 0x7F and every byte from 0x80 up are copied as they are, one by one,
      // whether they make UTF-8 or not, and cut like any other byte.
      {"caf\xc3\xa9", 64, "caf\xc3\xa9"},
      {"bad\xff\xc3(", 64, "bad\xff\xc3("},
      {"\xed\xa0\x80", 64, "\xed\xa0\x80"},
      {"\x7f", 64, "\x7f"},
      {"ab\xc3\xa9", 9, "ab\xc3"},
  };
  // The report's own escaper and the host's are one rule.
  for (auto escape : {json_escape, post_mortem_json_escape}) {
    for (const Case& c : cases) {
      char out[64];
      memset(out, 'X', sizeof out);
      escape(c.in, out, c.size);
      EXPECT_STREQ(out, c.want) << (c.in ? c.in : "(null)");
    }
    char untouched = 'X';
    escape("abc", &untouched, 0);
    EXPECT_EQ(untouched, 'X');
  }
}

TEST(HostLog, EscapeBoundsOfTheReport) {
  std::string plain(200, 'r');
  char out[128];
  json_escape(plain.c_str(), out, sizeof out);
  EXPECT_EQ(strlen(out), 122u);
  std::string controls(40, '\x02');
  json_escape(controls.c_str(), out, sizeof out);
  EXPECT_EQ(strlen(out), 126u);  // 21 escapes
  char name[256];
  std::string longname(300, 'n');
  json_escape(longname.c_str(), name, sizeof name);
  EXPECT_EQ(strlen(name), 250u);
}

namespace {
const uint8_t* fake_wram() {
  static uint8_t ram[0x20000];
  ram[0x100] = 7;
  ram[0x18000] = 0xAB;
  ram[0x1FFFF] = 9;
  return ram;
}
int fake_depth() { return 2; }
const char* fake_name(int i) { return i == 0 ? "bank_00_8000_M1X1" : "odd\"name\x01"; }
const char* fake_fn() { return "bank_00_9C1D_M1X0"; }
bool fake_cpu(unsigned r[11]) {
  for (int i = 0; i < 11; i++) r[i] = (unsigned)i * 3;
  return true;
}

testsupport::Json parse_file(const std::string& path) {
  testsupport::Json j;
  std::string err;
  std::string text = read_text(path);
  EXPECT_TRUE(testsupport::json_parse(text, &j, &err)) << err << "\n" << text;
  return j;
}

std::string crash_copy_in(const std::string& dir) {
  std::string cmd = "ls '" + dir + "' | grep '^crash_report_.*\\.json$' | head -1";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[256] = "";
  if (p) {
    if (!fgets(buf, sizeof buf, p)) buf[0] = 0;
    pclose(p);
  }
  std::string s = buf;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}
}  // namespace

TEST(PostMortem, ReportLayoutAndValues) {
  TempDir dir;
  ScopedChdir in(dir.path());
  PostMortemSource src{};
  src.wram = fake_wram;
  src.stack_depth = fake_depth;
  src.stack_name = fake_name;
  src.current_function = fake_fn;
  src.cpu = fake_cpu;
  post_mortem_set_source(&src);
  testing::internal::CaptureStderr();
  host_report_identity("Starward \"Saga\"", nullptr);
  host_log("bad byte \xff here");
  post_mortem_write("atexit");
  testing::internal::GetCapturedStderr();
  post_mortem_set_source(nullptr);
  std::string text = read_text("last_run_report.json");
  testsupport::Json j = parse_file("last_run_report.json");
  ASSERT_EQ(j.kind, testsupport::Json::Object);
  const char* order[] = {"reason", "timestamp", "build", "os", "sdl", "modules", "breadcrumbs", "seh",
                         "status", "cpu", "wram", "recomp_stack", "stack_balance", "stack_balance_disabled",
                         "unresolved_abandons", "dispatch_log", "ppu_frames", "wram_probes", "dma_events",
                         "execution_share", "trace_recent", "dbpb_recent", "scoped_tripwire", "px_tripwire",
                         "threads"};
  ASSERT_EQ(j.fields.size(), sizeof order / sizeof order[0]);
  for (size_t i = 0; i < j.fields.size(); i++) EXPECT_EQ(j.fields[i].first, order[i]);
  EXPECT_EQ(j.get("reason")->str, "atexit");
  const std::string& ts = j.get("timestamp")->str;
  EXPECT_EQ(ts.size(), 20u);
  EXPECT_EQ(ts.back(), 'Z');
  EXPECT_EQ(j.get("build")->get("game")->str, "Starward \"Saga\"");
  EXPECT_EQ(j.get("build")->get("version")->str, "dev");
  EXPECT_EQ(j.get("cpu")->int_of("Y"), 6);
  EXPECT_EQ(j.get("cpu")->int_of("emulation"), 30);
  const testsupport::Json* w = j.get("wram");
  EXPECT_EQ(w->get("GameMode_0100")->size(), 16u);
  EXPECT_EQ((*w->get("GameMode_0100"))[0].i, 7);
  EXPECT_EQ((*w->get("init_sig_7F8000"))[0].i, 0xAB);
  const testsupport::Json* rs = j.get("recomp_stack");
  EXPECT_EQ(rs->int_of("top"), 2);
  EXPECT_EQ(rs->get("last_func")->str, "bank_00_9C1D_M1X0");
  ASSERT_EQ(rs->get("frames")->size(), 2u);
  EXPECT_EQ((*rs->get("frames"))[0].str, "odd\"name\x01");
  EXPECT_NE(text.find("\"odd\\\"name\\u0001\""), std::string::npos);
  EXPECT_NE(text.find("\"msg\": \"bad byte \xff here\""), std::string::npos);
  EXPECT_NE(text.find("\"main_cycles\": 0,\n"), std::string::npos);
  EXPECT_NE(text.find("\"threads\": []\n}\n"), std::string::npos);
  EXPECT_NE(text.find("\"modules\": [\n    {\"base\": "), std::string::npos);
  EXPECT_NE(text.find("\"path\": \"(main)\""), std::string::npos);
  EXPECT_EQ(crash_copy_in(dir.path()), "");  // a normal exit keeps no crash copy
}

// The writer gives its caller nothing to check: what it did is in the file and
// on standard error.
static_assert(std::is_void_v<decltype(post_mortem_write(nullptr))>);

// A sample reads the work RAM of the installed source, 0 for a byte past its
// 128 KiB and for every byte without a source.
TEST(PostMortem, WramSampleReadsTheInstalledWorkRam) {
  struct Case {
    bool source;
    unsigned offset, count;
    const char* want;
  } cases[] = {
      {true, 0x0100, 2, "[7,0]"},
      {true, 0x17FFF, 3, "[0,171,0]"},
      {true, 0x1FFFF, 3, "[9,0,0]"},
      {false, 0x0100, 2, "[0,0]"},
      {true, 0x0100, 0, "[]"},
  };
  PostMortemSource src{};
  src.wram = fake_wram;
  for (const Case& c : cases) {
    post_mortem_set_source(c.source ? &src : nullptr);
    char* text = nullptr;
    size_t n = 0;
    FILE* f = open_memstream(&text, &n);
    post_mortem_write_wram_sample(f, c.offset, c.count);
    fclose(f);
    EXPECT_EQ(std::string(text, n), c.want) << c.offset;
    free(text);
  }
  post_mortem_set_source(nullptr);
}

namespace {
// A report written in a child (in dir, as the unprivileged user 65534 when
// as_user is set and the tests run as root, with every file it writes bounded
// to fsize bytes when fsize is given): what it printed.
std::string report_in_child(const std::string& dir, const char* reason, bool as_user, rlim_t fsize = 0) {
  const std::vector<std::string> blocks = child_process::run([&]() -> std::vector<std::string> {
    if (chdir(dir.c_str()) != 0) return {"no folder"};
    if (as_user && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      return {"no user"};
    if (fsize) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the bound fails with EFBIG instead
      const struct rlimit rl = {fsize, fsize};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    testing::internal::CaptureStderr();
    post_mortem_write(reason);
    return {testing::internal::GetCapturedStderr()};
  });
  return blocks.size() == 1 ? blocks[0] : "no answer";
}
}  // namespace

TEST(PostMortem, EmptyStackAndUnwritableReport) {
  TempDir dir;
  {
    ScopedChdir in(dir.path());
    post_mortem_set_source(nullptr);
    testing::internal::CaptureStderr();
    post_mortem_write(nullptr);
    testing::internal::GetCapturedStderr();
    std::string text = read_text("last_run_report.json");
    EXPECT_NE(text.find("\"reason\": \"unknown\""), std::string::npos);
    EXPECT_NE(text.find("\"top\": 0,\n    \"last_func\": \"(none)\",\n    \"frames\": []\n"), std::string::npos);
    parse_file("last_run_report.json");
  }
  // A folder the user may not write, a report of the run before that the user
  // may not write in a folder they may, and a folder or a socket at the name:
  // the open fails, the system's error is told and what was there stays as it
  // was. A FIFO at the name is refused before the open could wait for a reader.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string before = "{\"reason\": \"the run before\"}\n";
  struct Case {
    const char* folder;
    mode_t folder_mode;
    std::string at_name;  // what stands at last_run_report.json: "", "report", "folder", "socket", "fifo"
    mode_t type;
    std::string why;
  } cases[] = {
      {"ro-folder", 0555, "", 0, "Permission denied"},
      {"ro-report", 0777, "report", S_IFREG, "Permission denied"},
      {"folder", 0777, "folder", S_IFDIR, "Is a directory"},
      {"socket", 0777, "socket", S_IFSOCK, "No such device or address"},
      {"fifo", 0777, "fifo", S_IFIFO, "it is a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = dir.file(c.folder);
    const std::string name = folder + "/last_run_report.json";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    if (c.at_name == "report") {
      write_text(name, before);
      ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    } else if (c.at_name == "folder") {
      ASSERT_EQ(mkdir(name.c_str(), 0777), 0);
    } else if (c.at_name == "socket") {
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      ASSERT_LT(name.size(), sizeof addr.sun_path);
      memcpy(addr.sun_path, name.c_str(), name.size());
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
      close(fd);
      ASSERT_EQ(chmod(name.c_str(), 0666), 0);
    } else if (c.at_name == "fifo") {
      ASSERT_EQ(mkfifo(name.c_str(), 0666), 0);
    }
    ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
    EXPECT_EQ(report_in_child(folder, "atexit", true), "[post_mortem] cannot write last_run_report.json: " + c.why + "\n");
    const std::vector<std::string> left =
        c.at_name.empty() ? std::vector<std::string>{} : std::vector<std::string>{"last_run_report.json"};
    EXPECT_EQ(folder_names(folder), left);
    struct stat st;
    if (!c.at_name.empty()) {
      ASSERT_EQ(lstat(name.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    }
    if (c.at_name == "report") {
      EXPECT_EQ(read_text(name), before);
    }
  }
}

// A disk that fills while the report is written: the report is cut where the
// writes stopped, nothing is said about it, and a crash still keeps its copy
// of what was written.
TEST(PostMortem, WriteErrorsGoUnsaidAndACrashKeepsItsCopy) {
  TempDir dir;
  write_text(dir.file("last_run_report.json"), "{\"reason\": \"the run before\"}\n");
  const std::string err = report_in_child(dir.path(), "signal", false, 300);
  const std::string copy = crash_copy_in(dir.path());
  ASSERT_NE(copy, "") << err;
  EXPECT_EQ(err, "[post_mortem] crash report preserved: ./" + copy + "\n");
  const std::string text = read_text(dir.file("last_run_report.json"));
  EXPECT_EQ(text.size(), 300u);
  EXPECT_EQ(text.rfind("{\n  \"reason\": \"signal\",\n", 0), 0u) << text;
  EXPECT_EQ(read_text(dir.file(copy)), text);
}

// The report and its crash copy are opened for writing as they stand: a link
// at either name is followed and the file it leads to written, the link left
// a link; a FIFO at the copy's name is refused (no copy, nothing waits on it).
TEST(PostMortem, LinksAtTheReportsNamesAreFollowedAndFifosRefused) {
  for (const std::string kind : {"link", "fifo"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    ScopedChdir in(dir.path());
    write_text("mine-report", "keep me\n");
    write_text("mine-copy", "keep me\n");
    ASSERT_EQ(symlink(dir.file("mine-report").c_str(), "last_run_report.json"), 0);
    // The crash copy is named by the second it is made in: plant the next few.
    std::vector<std::string> names;
    time_t now = time(nullptr);
    for (int s = 0; s < 5; s++) {
      time_t t = now + s;
      struct tm tmv;
      char name[64];
      strftime(name, sizeof name, "crash_report_%Y%m%d_%H%M%S.json", gmtime_r(&t, &tmv));
      names.push_back(name);
      ASSERT_TRUE(testsupport::plant_output_target(kind, name, dir.file("mine-copy"))) << name;
    }
    testing::internal::CaptureStderr();
    post_mortem_write("atexit");
    const char* copy = crash_report_preserve("last_run_report.json");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    struct stat st;
    ASSERT_EQ(lstat("last_run_report.json", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    parse_file("mine-report");
    for (const std::string& name : names) {
      ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & S_IFMT, testsupport::output_target_type(kind)) << name;
    }
    if (kind == "link") {
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(read_text("mine-copy"), read_text("mine-report"));
    } else {
      EXPECT_EQ(copy, nullptr);
      EXPECT_EQ(read_text("mine-copy"), "keep me\n");
    }
  }
}

// The host blocks of an exit report take the log's lines as they stand while
// another thread goes on logging: the last 160 lines, one after the other,
// ending with the line before the count they give.
TEST(PostMortem, ExitReportTakesTheLogAsItStandsWhileAnotherThreadLogs) {
  fflush(stderr);
  const int saved_stderr = dup(2);
  const int null_fd = open("/dev/null", O_WRONLY);
  ASSERT_GE(saved_stderr, 0);
  ASSERT_GE(null_fd, 0);
  dup2(null_fd, 2);
  const uint32_t base = host_log_write_index();
  std::atomic<uint32_t> written{0};
  for (; written < HOST_LOG_RING_LINES; ++written) host_log("seq %u", written.load());
  std::atomic<bool> stop{false};
  std::thread logger([&] {
    while (!stop) host_log("seq %u", written++);
  });
  std::string problem;
  for (int round = 0; round < 3000 && problem.empty(); round++) {
    char* report = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&report, &size);
    crash_report_blocks(f);
    fclose(f);
    const std::string text(report, size);
    free(report);
    unsigned count = 0;
    size_t at = text.find("\"breadcrumbs\": {\"write_idx\": ");
    if (at == std::string::npos || sscanf(text.c_str() + at, "\"breadcrumbs\": {\"write_idx\": %u", &count) != 1) {
      problem = "no breadcrumbs";
      break;
    }
    const std::string events = text.substr(at, text.find("]},\n", at) - at);
    unsigned k = 0;
    for (size_t p = events.find("\"msg\": \""); p != std::string::npos; p = events.find("\"msg\": \"", p + 1), k++) {
      unsigned seq = 0;
      const unsigned want = count - HOST_LOG_RING_LINES + k - base;
      if (sscanf(events.c_str() + p, "\"msg\": \"seq %u\"", &seq) != 1 || seq != want) {
        problem = "round " + std::to_string(round) + ": event " + std::to_string(k) + " of write_idx " +
                  std::to_string(count) + " is " + events.substr(p + 8, events.find('"', p + 8) - p - 8) +
                  ", not seq " + std::to_string(want);
        break;
      }
    }
    if (problem.empty() && k != HOST_LOG_RING_LINES) problem = std::to_string(k) + " events";
  }
  stop = true;
  logger.join();
  fflush(stderr);
  dup2(saved_stderr, 2);
  close(saved_stderr);
  close(null_fd);
  EXPECT_EQ(problem, "");
}

// Whole-process drills: each runs in a child so that its exit status can be seen.
namespace {
int run_child(const std::string& dir, void (*body)()) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(99);
    freopen("/dev/null", "w", stderr);
    freopen("/dev/null", "w", stdout);
    crash_handlers_install();
    atexit(crash_exit_hook);
    body();
    exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}
void drill_loop() {
  for (int i = 0; i < 200; i++) crash_drill_tick();
}
void drill_segv() {
  setenv("LUMENFORGE_CRASH_TEST", "segv", 1);
  drill_loop();
}
void drill_die() {
  setenv("LUMENFORGE_CRASH_TEST", "die", 1);
  drill_loop();
}
void drill_off() {
  setenv("LUMENFORGE_CRASH_TEST", "", 1);
  drill_loop();
}
void drill_abort() { abort(); }
}  // namespace

TEST(CrashDrill, SegvExitsWith139AndLeavesReports) {
  TempDir dir;
  EXPECT_EQ(run_child(dir.path(), drill_segv), 128 + SIGSEGV);
  testsupport::Json j = parse_file(dir.file("last_run_report.json"));
  EXPECT_EQ(j.get("reason")->str, "signal");
  std::string copy = crash_copy_in(dir.path());
  ASSERT_NE(copy, "");
  EXPECT_EQ(read_text(dir.file(copy)), read_text(dir.file("last_run_report.json")));
  bool found = false;
  for (const auto& e : j.get("breadcrumbs")->get("events")->items)
    if (e.get("msg")->str == "LUMENFORGE_CRASH_TEST firing (mode=segv)") found = true;
  EXPECT_TRUE(found);
}

// The reports show the status byte the flag bytes hold: compiled code packs P
// only where an instruction uses it, and a crash may come between. Their
// "main_cycles" is the paced bus's I/O access count, not the machine's clock.
void drill_segv_in_compiled_code() {
  install_report_sources();
  g_io_counters.io_accesses = 7 * 256;
  g_cpu.n = 1;
  g_cpu.z = 0;
  g_cpu.c = 1;
  g_cpu.m = 1;
  g_cpu.x = 0;
  g_cpu.i = 1;
  g_cpu.v = g_cpu.d = 0;
  g_cpu.P = 0x02;  // behind the bytes
  drill_segv();
}

TEST(CrashDrill, ReportsShowTheStatusByteOfTheFlags) {
  TempDir dir;
  EXPECT_EQ(run_child(dir.path(), drill_segv_in_compiled_code), 128 + SIGSEGV);
  testsupport::Json j = parse_file(dir.file("last_run_report.json"));
  ASSERT_NE(j.get("cpu"), nullptr);
  EXPECT_EQ(j.get("cpu")->int_of("P"), 0xA5);
  ASSERT_NE(j.get("status"), nullptr);
  EXPECT_EQ(j.get("status")->int_of("main_cycles"), 7 * 256);
}

TEST(CrashDrill, AbortExitsWith134) {
  TempDir dir;
  EXPECT_EQ(run_child(dir.path(), drill_abort), 128 + SIGABRT);
  parse_file(dir.file("last_run_report.json"));
}

TEST(CrashDrill, DieTakesTheFatalPath) {
  TempDir dir;
  EXPECT_EQ(run_child(dir.path(), drill_die), 1);
  testsupport::Json j = parse_file(dir.file("last_run_report.json"));
  EXPECT_EQ(j.get("reason")->str, "atexit");
  ASSERT_NE(j.get("fatal"), nullptr);
  EXPECT_EQ(j.get("fatal")->str, "LUMENFORGE_CRASH_TEST=die drill");
  EXPECT_NE(crash_copy_in(dir.path()), "");
}

TEST(CrashDrill, EmptyValueLeavesItOff) {
  TempDir dir;
  EXPECT_EQ(run_child(dir.path(), drill_off), 0);
  testsupport::Json j = parse_file(dir.file("last_run_report.json"));
  EXPECT_EQ(j.get("reason")->str, "atexit");
  EXPECT_EQ(j.get("fatal"), nullptr);
  EXPECT_EQ(crash_copy_in(dir.path()), "");
}
