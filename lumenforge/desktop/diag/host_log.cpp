// Host event log ring, fatal-error path, JSON escaping, crash report blocks and
// crash-signal handling.
#include "lumenforge/desktop/diag/host_log.h"

#include <cpuid.h>
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "lumenforge/desktop/diag/post_mortem.h"
#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/desktop/session/desktop_env.h"

namespace {
// The breadcrumbs of the reports: the last lines logged, with the fatal message.
// One per process; everything in it is read and written under its mutex.
struct HostLogRing {
  // Fixed-size storage, so logging a line allocates nothing; the extra byte in text holds the
  // terminating NUL.
  struct Entry {
    uint32_t t_ms;  // since the first line
    char text[HOST_LOG_LINE_MAX + 1];
  };
  std::mutex mutex;
  Entry entries[HOST_LOG_RING_LINES];
  uint32_t write_idx = 0;  // only grows; a line's entry is write_idx % HOST_LOG_RING_LINES
  uint64_t time_base_ms = 0;
  bool time_base_set = false;
  // Kept apart from the entries so that 160 later lines can't push the fatal message out, and so
  // that it may run longer than one log line.
  char fatal[HOST_FATAL_MAX + 1];
  bool fatal_recorded = false;
};
HostLogRing g_log;

// Who the reports are about: set once at start-up.
struct ReportIdentity {
  // These defaults stand in the report when a run ends before host_report_identity() has been
  // called.
  char game[64] = "unknown";
  char version[64] = "dev";
};
ReportIdentity g_identity;

// Set by the crash handler on the crashing thread: its report only tries the
// log's lock.
thread_local bool t_crashing = false;

char g_report_dir[512] = ".";
HostSdlInfo g_sdl_info = {0, 0, 0, 0, nullptr, nullptr};
void (*g_fatal_box)(const char*) = nullptr;
CrashGuestInfo g_guest = {nullptr, nullptr, nullptr};

// The monotonic clock isn't moved by changes to the system date, so the differences host_log()
// takes from its first reading can't go negative.
uint64_t monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

// Cuts src to cap - 1 bytes and terminates dst; a null src gives an empty string. src goes through
// "%s", so percent signs in it are copied as text.
void copy_cut(char* dst, size_t cap, const char* src) {
  snprintf(dst, cap, "%s", src ? src : "");
}

}  // namespace

// Decodes the code point while checking the bytes. E2 82 AC starts with cp 2, then becomes 0x82
// and 0x20AC, so the result is 3. A NUL fails the continuation test, which stops the loop before
// it reads past the end of a cut string. The terminator itself counts as a one-byte sequence, so a
// caller walking a string has to test for the end first.
int utf8_sequence_length(const unsigned char* p) {
  unsigned c = p[0];
  if (c < 0x80) return 1;
  int len;
  unsigned min;
  unsigned cp;
  if ((c & 0xE0) == 0xC0) {
    len = 2, min = 0x80, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, min = 0x800, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  for (int k = 1; k < len; k++) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[k] & 0x3F);
  }
  // min rejects overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte sequence must reach.
  // Surrogates and values above 0x10FFFF are no valid characters either.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Formats into a local buffer before taking the lock, so the mutex covers just the timestamp and
// the copy into the ring. Text beyond HOST_LOG_LINE_MAX bytes is cut, both in the ring and on
// stderr.
void host_log(const char* format, ...) {
  char text[HOST_LOG_LINE_MAX + 1];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  uint32_t t;
  {
    std::lock_guard<std::mutex> lock(g_log.mutex);
    // Read under the lock so that the order of the entries and the order of their times agree.
    uint64_t now = monotonic_ms();
    if (!g_log.time_base_set) {
      g_log.time_base_ms = now;
      g_log.time_base_set = true;
    }
    t = (uint32_t)(now - g_log.time_base_ms);
    HostLogRing::Entry& e = g_log.entries[g_log.write_idx % HOST_LOG_RING_LINES];
    e.t_ms = t;
    memcpy(e.text, text, sizeof text);
    g_log.write_idx++;
  }
  // Printed after the lock is released, so lines from two threads can reach stderr in another
  // order than the ring holds. A t of 12345 prints as "+12.345s".
  fprintf(stderr, "[host +%u.%03us] %s\n", t / 1000u, t % 1000u, text);
  fflush(stdout);
  fflush(stderr);
}

// The inner block releases the mutex before host_log() locks it again; std::mutex isn't recursive,
// so calling it from inside the block would deadlock. A later fatal message replaces an earlier
// one.
void host_log_fatal(const char* message) {
  {
    std::lock_guard<std::mutex> lock(g_log.mutex);
    copy_cut(g_log.fatal, sizeof g_log.fatal, message ? message : "(null)");
    g_log.fatal_recorded = true;
  }
  host_log("FATAL: %s", message ? message : "(null)");
}

bool host_fatal_recorded(void) {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  return g_log.fatal_recorded;
}

// A null argument leaves that field as it was, so the two can be set in separate calls.
void host_report_identity(const char* game, const char* version) {
  if (game) copy_cut(g_identity.game, sizeof g_identity.game, game);
  if (version) copy_cut(g_identity.version, sizeof g_identity.version, version);
  host_log("host_report: %s %s", g_identity.game, g_identity.version);
}

uint32_t host_log_write_index(void) {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  return g_log.write_idx;
}

bool host_log_entry(uint32_t k, uint32_t* t_ms, char* text, size_t size) {
  std::lock_guard<std::mutex> lock(g_log.mutex);
  uint32_t kept = g_log.write_idx < (uint32_t)HOST_LOG_RING_LINES ? g_log.write_idx : (uint32_t)HOST_LOG_RING_LINES;
  if (k >= kept) return false;
  // With write_idx 200, kept is 160: k = 0 reads slot 40, the oldest line, and k = 159 reads slot
  // 199 % 160 = 39, the newest. Once the ring is full, each new line shifts what a given k refers
  // to between two calls.
  const HostLogRing::Entry& e = g_log.entries[(g_log.write_idx - kept + k) % HOST_LOG_RING_LINES];
  if (t_ms) *t_ms = e.t_ms;
  if (text && size) copy_cut(text, size, e.text);
  return true;
}

void json_escape(const char* in, char* out, size_t size) {
  if (!out || size == 0) return;
  size_t pos = 0;
  out[0] = 0;
  if (!in) return;
  const unsigned char* p = (const unsigned char*)in;
  // The longest escape takes 6 bytes and the terminator one more. With size 8 the loop stops at
  // pos 2, so "abcdef" comes out as "ab"; a size below 7 gives an empty string.
  while (*p && pos + 6 < size) {
    unsigned c = *p;
    if (c == '\\' || c == '"') {
      out[pos++] = '\\';
      out[pos++] = (char)c;
      p++;
    } else if (c == '\n') {
      out[pos++] = '\\', out[pos++] = 'n', p++;
    } else if (c == '\r') {
      out[pos++] = '\\', out[pos++] = 'r', p++;
    } else if (c == '\t') {
      out[pos++] = '\\', out[pos++] = 't', p++;
    } else if (c < 0x20) {
      snprintf(out + pos, size - pos, "\\u%04x", c);
      pos += 6;
      p++;
    } else {
      out[pos++] = (char)c;
      p++;
    }
  }
  out[pos] = 0;
}

namespace {
struct ModuleWalk {
  FILE* f;
  bool first;
};
// Called by dl_iterate_phdr() once per loaded object; the main program is reported there with an
// empty name.
int module_cb(struct dl_phdr_info* info, size_t, void* data) {
  ModuleWalk* w = (ModuleWalk*)data;
  char path[1024];
  const char* name = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : "(main)";
  json_escape(name, path, sizeof path);
  fprintf(w->f, "%s\n    {\"base\": %llu, \"path\": \"%s\"}", w->first ? "" : ",",
          (unsigned long long)info->dlpi_addr, path);
  w->first = false;
  // A nonzero result would end the walk and cut the module list short.
  return 0;
}

void cpu_brand(char* out, size_t size) {
  out[0] = 0;
  unsigned a, b, c, d;
  // Leaf 0x80000000 returns the highest extended leaf in a. The brand string needs leaves up to
  // 0x80000004; without them out stays empty.
  if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a <= 0x80000003u) return;
  unsigned regs[12];
  for (unsigned leaf = 0; leaf < 3; leaf++)
    __get_cpuid(0x80000002u + leaf, &regs[leaf * 4], &regs[leaf * 4 + 1], &regs[leaf * 4 + 2],
                &regs[leaf * 4 + 3]);
  // Three leaves of four 4-byte registers make 48 bytes, and the last byte guarantees a
  // terminator.
  char brand[49];
  memcpy(brand, regs, 48);
  brand[48] = 0;
  copy_cut(out, size, brand);
}
}  // namespace

// Writes members into a JSON object the caller has already opened. Each block ends with a comma,
// so the caller must write another member afterwards, as post_mortem_write() does with "seh".
void crash_report_blocks(FILE* f) {
  char game[128], version[128];
  json_escape(g_identity.game, game, sizeof game);
  json_escape(g_identity.version, version, sizeof version);
  fprintf(f, "  \"build\": {\"game\": \"%s\", \"version\": \"%s\", \"pe_timestamp\": %u},\n", game,
          version, 0u);

  char brand_raw[64], brand[128];
  cpu_brand(brand_raw, sizeof brand_raw);
  json_escape(brand_raw, brand, sizeof brand);
  struct utsname u;
  if (uname(&u) != 0) {
    fprintf(f, "  \"os\": {\"platform\": \"posix\", \"cpu_brand\": \"%s\"},\n", brand);
  } else {
    char sys[128], rel[128], mach[128];
    json_escape(u.sysname, sys, sizeof sys);
    json_escape(u.release, rel, sizeof rel);
    json_escape(u.machine, mach, sizeof mach);
    fprintf(f,
            "  \"os\": {\"platform\": \"%s\", \"version\": \"%s\", \"arch\": \"%s\", "
            "\"cpu_brand\": \"%s\"},\n",
            sys, rel, mach, brand);
  }

  // Either callback may be unset or may return null; both cases are reported as "(none)".
  const char* vd = g_sdl_info.video_driver ? g_sdl_info.video_driver() : nullptr;
  const char* ad = g_sdl_info.audio_driver ? g_sdl_info.audio_driver() : nullptr;
  char vde[64], ade[64];
  json_escape(vd ? vd : "(none)", vde, sizeof vde);
  json_escape(ad ? ad : "(none)", ade, sizeof ade);
  // Packed in decimal: 2030005 unpacks to 2.30.5.
  int v = g_sdl_info.linked_version;
  fprintf(f,
          "  \"sdl\": {\"compiled\": \"%u.%u.%u\", \"linked\": \"%u.%u.%u\", \"video_driver\": "
          "\"%s\", \"audio_driver\": \"%s\"},\n",
          g_sdl_info.compiled_major, g_sdl_info.compiled_minor, g_sdl_info.compiled_patch,
          (unsigned)(v / 1000000), (unsigned)((v / 1000) % 1000), (unsigned)(v % 1000), vde, ade);

  fprintf(f, "  \"modules\": [");
  ModuleWalk walk = {f, true};
  dl_iterate_phdr(module_cb, &walk);
  fprintf(f, "\n  ],\n");

  // The exit report waits for a line being logged; a crash report only tries
  // the lock, as the crash may have come while this thread held it.
  std::unique_lock<std::mutex> lock(g_log.mutex, std::defer_lock);
  if (t_crashing)
    (void)lock.try_lock();
  else
    lock.lock();
  // A lock taken above is held until the function returns, so nothing from here on may call
  // host_log().
  fprintf(f, "  \"breadcrumbs\": {\"write_idx\": %u, \"events\": [", g_log.write_idx);
  uint32_t kept = g_log.write_idx < (uint32_t)HOST_LOG_RING_LINES ? g_log.write_idx : (uint32_t)HOST_LOG_RING_LINES;
  for (uint32_t k = 0; k < kept; k++) {
    const HostLogRing::Entry& e = g_log.entries[(g_log.write_idx - kept + k) % HOST_LOG_RING_LINES];
    char msg[384];
    json_escape(e.text, msg, sizeof msg);
    fprintf(f, "%s\n    {\"t_ms\": %u, \"msg\": \"%s\"}", k ? "," : "", e.t_ms, msg);
  }
  fprintf(f, "\n  ]},\n");
  if (g_log.fatal_recorded) {
    char fe[1024];
    json_escape(g_log.fatal, fe, sizeof fe);
    fprintf(f, "  \"fatal\": \"%s\",\n", fe);
  }
}

// The name carries UTC time to the second, so two copies made within the same second share one
// file name.
const char* crash_report_preserve(const char* report_path) {
  static char path[768];
  char stamp[32] = "unknown";
  time_t now = time(nullptr);
  struct tm tmv;
  if (gmtime_r(&now, &tmv)) strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tmv);
  char name[64];
  snprintf(name, sizeof name, "crash_report_%s.json", stamp);
  // A path that doesn't fit is given up, since a cut one would name a different file.
  if ((size_t)snprintf(path, sizeof path, "%s/%s", g_report_dir, name) >= sizeof path) return nullptr;
  FILE* in = file_open_checked_stream(report_path, UINT64_MAX, nullptr);
  if (!in) return nullptr;
  // Opened for writing as the report is: a link at the name is followed, a
  // FIFO or a device refused (a FIFO nobody reads would hang the crash handler).
  FILE* out = output_file_open(path, FILE_OUTPUT_FILE_ONLY);
  if (!out) {
    fclose(in);
    return nullptr;
  }
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, in)) > 0;) fwrite(chunk, 1, n, out);
  fclose(in);
  fclose(out);
  return path;
}

void crash_report_set_dir(const char* dir) { copy_cut(g_report_dir, sizeof g_report_dir, dir && *dir ? dir : "."); }

// post_mortem_write() calls this before it opens a crash report, and ignores the result.
int crash_report_dump_hook(void*) { return 0; }

// The struct is copied, but its function pointers are called when a report is written, so they
// must stay callable until the process ends.
void host_set_sdl_info(const HostSdlInfo* info) {
  if (info) g_sdl_info = *info;
}

void desktop_set_fatal_box(void (*show)(const char*)) { g_fatal_box = show; }

// The message is recorded first, so host_fatal_recorded() is already true when exit() runs the
// exit handlers, and a report written there is also preserved as a copy.
void desktop_fatal(const char* message) {
  host_log_fatal(message);
  if (g_fatal_box) g_fatal_box(message ? message : "(null)");
  fprintf(stderr, "Error: %s\n", message ? message : "(null)");
  exit(1);
}

void crash_set_guest_info(const CrashGuestInfo* info) {
  if (info) g_guest = *info;
}

void desktop_crash_signal(int sig) {
  const char* fn = g_guest.current_function ? g_guest.current_function() : nullptr;
  // The short summary is printed and flushed before the report is attempted, so it is out even if
  // writing the report fails.
  fprintf(stderr, "\n*** CRASH (signal %d) in recomp func: %s ***\n", sig, fn ? fn : "(unknown)");
  unsigned a = 0, x = 0, y = 0, s = 0, d = 0, db = 0, pb = 0, p = 0, m = 0, xf = 0, e = 0;
  if (g_guest.cpu) g_guest.cpu(&a, &x, &y, &s, &d, &db, &pb, &p, &m, &xf, &e);
  fprintf(stderr,
          "  CpuState: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X m=%u x=%u e=%u\n", a,
          x, y, s, d, db, pb, p, m, xf, e);
  if (g_guest.print_stack) g_guest.print_stack(stderr);
  fflush(stderr);
  // Must precede the report: crash_report_blocks() would otherwise wait for a mutex this very
  // thread may hold.
  t_crashing = true;
  // post_mortem_write() compares this exact reason to pick its crash path, which tries its own
  // lock instead of waiting and preserves a copy.
  post_mortem_write("signal", nullptr);
  fflush(stdout);
  fflush(stderr);
  // Skips the exit handlers, so an "atexit" report can't overwrite this one. SIGSEGV (11) gives
  // status 139.
  _exit(128 + sig);
}

void crash_exit_hook(void) { post_mortem_write("atexit", nullptr); }

namespace {
// Hangup and quit end the run the way terminate does (SDL turns it into the
// quit event), so the battery RAM is stored on the way out.
void end_as_terminate(int) { kill(getpid(), SIGTERM); }
}  // namespace

void crash_handlers_install(void) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = desktop_crash_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;  // a second fault inside the handler ends the process
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGABRT, &sa, nullptr);
  struct sigaction end;
  memset(&end, 0, sizeof end);
  end.sa_handler = end_as_terminate;
  sigemptyset(&end.sa_mask);
  // Blocking calls interrupted by these signals are resumed where the system supports it, instead
  // of failing with EINTR.
  end.sa_flags = SA_RESTART;
  for (int sig : {SIGHUP, SIGQUIT}) {
    struct sigaction was;
    // A signal the program was started to ignore (nohup) stays ignored.
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaction(sig, &end, nullptr);
  }
}

// The environment is read on the first call. When armed, the drill fires once, on the 120th call:
// "die" takes the fatal-error path, and other values raise SIGSEGV. The static state has no lock,
// so calls should come from one thread.
void crash_drill_tick(void) {
  static int state = -1;  // -1 unread, 0 off, 1 armed
  static char* mode = nullptr;
  static int calls = 0;
  if (state == -1) {
    const char* v = getenv("LUMENFORGE_CRASH_TEST");
    // Copied because the string getenv() returns may change with a later change to the
    // environment.
    mode = v && *v ? strdup(v) : nullptr;
    state = mode ? 1 : 0;
  }
  if (state != 1) return;
  if (++calls != 120) return;
  host_log("LUMENFORGE_CRASH_TEST firing (mode=%s)", mode);
  if (strcmp(mode, "die") == 0) desktop_fatal("LUMENFORGE_CRASH_TEST=die drill");
  raise(SIGSEGV);
}
