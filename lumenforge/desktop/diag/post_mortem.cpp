// last_run_report.json: written at every exit and from the crash-signal handler.
#include "lumenforge/desktop/diag/post_mortem.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/desktop/diag/host_log.h"

namespace {
std::mutex g_pm_mutex;
PostMortemSource g_src = {};
void (*g_extra)(FILE*) = nullptr;

const char* kReport = "last_run_report.json";

struct WramSample {
  const char* key;
  unsigned offset;
  unsigned count;
};
const WramSample kSamples[] = {
    {"GameMode_0100", 0x0100, 16},     {"DP_0080", 0x0080, 32},
    {"DP_low_0000", 0x0000, 32},       {"sprite_type_009E", 0x009E, 12},
    {"sprite_status_14C8", 0x14C8, 12}, {"player_state_1925", 0x1925, 32},
    {"init_sig_7F8000", 0x18000, 4},
};
}  // namespace

void post_mortem_set_source(const PostMortemSource* source) {
  if (source)
    g_src = *source;
  else
    g_src = PostMortemSource{};
}

void post_mortem_set_extra_writer(void (*fn)(FILE*)) { g_extra = fn; }

void post_mortem_write_wram_sample(FILE* f, unsigned offset, unsigned count) {
  const uint8_t* wram = g_src.wram ? g_src.wram() : nullptr;
  fputc('[', f);
  for (unsigned k = 0; k < count; k++)
    fprintf(f, "%s%u", k ? "," : "", wram && offset + k < 0x20000 ? wram[offset + k] : 0u);
  fputc(']', f);
}

void post_mortem_write(const char* reason, void* context) {
  bool crash = reason && strcmp(reason, "signal") == 0;
  std::unique_lock<std::mutex> lock(g_pm_mutex, std::defer_lock);
  if (crash) {
    // The crashing thread may already hold the lock (a crash inside the exit
    // report): never wait for ourselves.
    if (!lock.try_lock()) return;
  } else {
    lock.lock();
  }
  if (crash) crash_report_dump_hook(context);
  // Opened for writing as it stands (a link at the name followed, the file
  // made or emptied), except that a FIFO or a device is refused: opening a FIFO
  // nobody reads, or writing a device that is not ready, would hang the exit
  // and the crash handler. That refusal says what is there; any other open
  // that fails (a folder, a socket, no right to write) gives the system's error.
  FileReadCheck check;
  FILE* f = output_file_open(kReport, FILE_OUTPUT_FILE_ONLY, &check);
  if (!f) {
    char why_not[300];
    const uint32_t kind = check.status == FILE_READ_NOT_REGULAR ? check.kind : 0;
    const bool refused = kind == S_IFIFO || kind == S_IFCHR || kind == S_IFBLK;
    fprintf(stderr, "[post_mortem] cannot write %s: %s\n", kReport,
            refused ? file_read_reason(&check, why_not, sizeof why_not) : strerror(check.err));
    return;
  }
  char stamp[64] = "?";
  time_t now = time(nullptr);
  struct tm tmv;
  if (gmtime_r(&now, &tmv)) strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tmv);
  char why[128];
  post_mortem_json_escape(reason ? reason : "unknown", why, sizeof why);
  fprintf(f, "{\n  \"reason\": \"%s\",\n  \"timestamp\": \"%s\",\n", why, stamp);
  crash_report_blocks(f);
  fprintf(f, "  \"seh\": null,\n");

  long long frame = g_src.frame ? (long long)g_src.frame() : 0;
  unsigned long long cycles = g_src.main_cycles ? (unsigned long long)g_src.main_cycles() : 0;
  fprintf(f,
          "  \"status\": {\n    \"frame\": %lld,\n    \"main_cycles\": %llu,\n    "
          "\"trace_write_idx\": 0,\n    \"dbpb_write_idx\": 0\n  },\n",
          frame, cycles);

  unsigned r[11] = {0};
  if (g_src.cpu) g_src.cpu(r);
  fprintf(f,
          "  \"cpu\": {\n    \"A\": %u, \"X\": %u, \"Y\": %u, \"S\": %u, \"D\": %u,\n    \"DB\": %u, "
          "\"PB\": %u, \"P\": %u,\n    \"m_flag\": %u, \"x_flag\": %u, \"emulation\": %u\n  },\n",
          r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10]);

  fprintf(f, "  \"wram\": {\n");
  size_t ns = sizeof kSamples / sizeof kSamples[0];
  for (size_t k = 0; k < ns; k++) {
    fprintf(f, "    \"%s\": ", kSamples[k].key);
    post_mortem_write_wram_sample(f, kSamples[k].offset, kSamples[k].count);
    fprintf(f, "%s\n", k + 1 < ns ? "," : "");
  }
  fprintf(f, "  },\n");

  int depth = g_src.stack_depth ? g_src.stack_depth() : 0;
  const char* last = g_src.current_function ? g_src.current_function() : nullptr;
  char last_e[256];
  // The function name is a C identifier of the runtime; escape it all the same so
  // that the report stays valid JSON whatever it holds.
  json_escape(last ? last : "(none)", last_e, sizeof last_e);
  fprintf(f, "  \"recomp_stack\": {\n    \"top\": %d,\n    \"last_func\": \"%s\",\n    \"frames\": [",
          depth, last_e);
  int n = depth < 0 ? 0 : (depth > 64 ? 64 : depth);
  for (int i = n - 1; i >= 0; i--) {
    const char* name = g_src.stack_name ? g_src.stack_name(i) : nullptr;
    char e[256];
    post_mortem_json_escape(name ? name : "?", e, sizeof e);
    fprintf(f, "%s\"%s\"", i == n - 1 ? "" : ",", e);
  }
  fprintf(f, "]\n  },\n");

  if (g_extra) g_extra(f);

  if (g_src.stack_balance_write_json)
    g_src.stack_balance_write_json(f);
  else
    fprintf(f, "  \"stack_balance\": [],\n  \"stack_balance_disabled\": true,\n");
  if (g_src.unresolved_abandons_write_json)
    g_src.unresolved_abandons_write_json(f);
  else
    fprintf(f,
            "  \"unresolved_abandons\": {\n    \"total_hits\": 0,\n    \"distinct_sites\": 0,\n    "
            "\"overflowed_hits\": 0,\n    \"sites\": [\n    ]\n  },\n");
  if (g_src.dispatch_log_write_json)
    g_src.dispatch_log_write_json(f);
  else
    fprintf(f, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
  if (g_src.diag_disabled_write_json)
    g_src.diag_disabled_write_json(f);
  else
    fprintf(f,
            "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n  \"wram_probes\": "
            "{\"disabled\":true},\n  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
  if (g_src.execution_share_write_json)
    g_src.execution_share_write_json(f);
  else
    fprintf(f,
            "  \"execution_share\": {\"frame\": %lld, \"interp_insns\": 0, \"interp_cycles\": 0, "
            "\"cpu_cycles\": 0, \"master_cycles\": 0, \"interp_cycle_pct\": 0.0000, "
            "\"aot_cycle_pct\": 0.0000},\n",
            frame);
  fprintf(f,
          "  \"trace_recent\": {\"disabled\": true},\n  \"dbpb_recent\": {\"disabled\": true},\n"
          "  \"scoped_tripwire\": {\"disabled\": true},\n  \"px_tripwire\": {\"disabled\": true},\n"
          "  \"threads\": []\n}\n");
  fclose(f);

  if (crash || host_fatal_recorded()) {
    const char* copy = crash_report_preserve(kReport);
    if (copy) fprintf(stderr, "[post_mortem] crash report preserved: %s\n", copy);
  }
}
