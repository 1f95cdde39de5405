/*
 * Records the pad input with machine checkpoints into numbered segments, or plays one such file
 * back and checks the machine against it as it runs. replay_frame_begin writes or reads the input,
 * replay_frame_end handles the region hashes and replay_render_record the render line; the host
 * has to call them in that order, as pending flags carry the work from one to the next. They share
 * g_r and do nothing until replay_register_feature has given it options. A step that fails calls
 * replay_fail, which prints the reason, sets failed and closes the segment.
 */
#include "lumenforge/saves/replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "lumenforge/audio/audio_output.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/base/program_paths.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/saves/replay_writer.h"
#include "lumenforge/saves/runahead.h"
#include "lumenforge/saves/saves_host.h"
#include "lumenforge/state/save_state.h"

namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint32_t kSegmentExecutions = 600;
// 360 segments of 600 executions make 216,000, which is an hour at 60 a second.
constexpr uint32_t kSegmentsKept = 360;
// load_checkpoint accepts slices that end within the same 16 MiB, so a larger segment could be
// written but not played.
constexpr uint64_t kSegmentBudget = 16 * kMiB;

// The recorder's handle: the writer's handle and a sticky text of its own.
struct ReplayRecorderHandle {
  ReplayWriterHandle* writer = nullptr;
  const char* sticky = nullptr;
};

struct ReplayState {
  const ReplayOptions* options = nullptr;
  int record_setting = -2;  // -2 unread, -1 not given, 0 off, 1 on
  bool feature_on = false;
  std::string feature_name;
  std::string base;
  std::string current;
  std::string config_path = "config.ini";
  bool dir_ok = false;
  bool dir_tried = false;
  ReplayRecorderHandle handle;
  std::vector<uint8_t> checkpoint;
  uint32_t rom_hash = 0;
  uint64_t state_loads = 0, seen_resets = 0, seen_loads = 0;
  // The value g_frame must have at the next input; another value is a discontinuity and needs a
  // checkpoint first.
  uint32_t next_frame = 0;
  uint32_t newest = 0, oldest = 1;
  uint64_t segment_bytes = 0, history_bytes = 0;
  // Checkpoint bytes of each kept segment, at its number modulo 360; history_bytes is their sum.
  // Code that changes one has to change the other.
  uint64_t ring[kSegmentsKept] = {};
  uint32_t executions = 0;
  bool wanted_last = false, failed = false, segment_open = false, execution_pending = false;
  bool render_pending = false, render_incomplete = false, suspension_said = false, first_segment_said = false;
  bool playing = false, header_checked = false, completed = false;
  uint32_t matched = 0;
  FILE* play_file = nullptr;
  FILE* play_sidecar = nullptr;
  int64_t history_mib = -1;
};
// One replay per process: the host records or plays one input file.
ReplayState g_r;

const char* tag() { return g_r.options && g_r.options->log_tag ? g_r.options->log_tag : "snes"; }
const char* env_prefix() { return g_r.options && g_r.options->env_prefix ? g_r.options->env_prefix : "LUMENFORGE"; }
uint64_t max_checkpoint() {
  return g_r.options && g_r.options->max_checkpoint_bytes ? g_r.options->max_checkpoint_bytes : 8 * kMiB;
}

const char* setting(const char* name) {
  char key[96];
  snprintf(key, sizeof key, "%s_REPLAY_%s", env_prefix(), name);
  return getenv(key);
}

// Read once and kept. A missing, malformed or out-of-range value leaves 256: "64" gives 64 MiB,
// while "1", "300" and "+64" give 256.
uint64_t history_limit() {
  if (g_r.history_mib < 0) {
    g_r.history_mib = 256;
    const char* v = setting("HISTORY_MIB");
    // Digits only: no blanks, no sign (a too long number saturates past 256).
    const size_t len = v ? strspn(v, "0123456789") : 0;
    if (len > 0 && v[len] == 0) {
      const long n = strtol(v, nullptr, 10);
      if (n >= 2 && n <= 256) g_r.history_mib = n;
    }
  }
  return (uint64_t)g_r.history_mib * kMiB;
}

const char* mod_set_text() {
  const SavesHost& h = saves_host();
  const char* t = h.effective_mod_set ? h.effective_mod_set(h.user) : nullptr;
  return t ? t : "";
}

// ---- the recorder's handle ----
bool handle_check(bool ok) {
  // The first such text stays, and it hides the writer's own error in handle_error and
  // handle_close.
  if (!ok && !g_r.handle.sticky) g_r.handle.sticky = "invalid or oversized replay write";
  return ok;
}
const char* handle_error() {
  if (g_r.handle.sticky) return g_r.handle.sticky;
  return g_r.handle.writer ? replay_writer_error(g_r.handle.writer) : nullptr;
}
const char* handle_close() {
  const char* own = g_r.handle.sticky;
  const char* text = g_r.handle.writer ? replay_writer_close(g_r.handle.writer) : nullptr;
  g_r.handle = ReplayRecorderHandle{};
  return own ? own : text;
}

void replay_close_segment() {
  if (g_r.segment_open) {
    if (!g_r.handle.sticky && g_r.handle.writer && !replay_writer_end_file(g_r.handle.writer)) g_r.failed = true;
    g_r.segment_open = false;
  }
  if (g_r.play_file && fclose(g_r.play_file) != 0) g_r.failed = true;
  if (g_r.play_sidecar && fclose(g_r.play_sidecar) != 0) g_r.failed = true;
  g_r.play_file = g_r.play_sidecar = nullptr;
  // Dropping the pending flags keeps a later replay_frame_end or replay_render_record from writing
  // into a segment that is closed.
  g_r.render_pending = g_r.execution_pending = false;
  g_r.executions = 0;
}

void replay_fail(const char* reason) {
  fprintf(stderr, "[%s-replay] %s: %s\n", tag(), g_r.current.empty() ? "(no segment)" : g_r.current.c_str(),
          reason ? reason : "recording stopped");
  g_r.failed = true;
  replay_close_segment();
  fflush(stderr);
}

bool fail_writer(const char* fallback = nullptr) {
  const char* t = handle_error();
  replay_fail(t ? t : fallback);
  return false;
}

// Proves the folder writable by creating and removing a file in it. The result of mkdir is not
// needed, as fopen fails when the folder is not there. The process id keeps two running copies
// from using the same file name.
bool replay_dir_probe(const std::string& folder) {
  mkdir(folder.c_str(), 0755);
  char name[1200];
  int n = snprintf(name, sizeof name, "%s/.%s-replay-%ld", folder.c_str(), tag(), (long)getpid());
  if (n < 0 || (size_t)n >= sizeof name) return false;
  FILE* f = fopen(name, "wb");
  if (!f) return false;
  bool ok = fclose(f) == 0;
  remove(name);
  return ok;
}

// A folder under the shared temporary directory, made with mode 0755 or kept
// when it is there. Another user's folder or a link planted under its name
// would decide where the recorder writes and what it prunes: only a real
// folder of this user's own is taken.
bool own_folder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

// Exit handlers run in reverse order of registration, and g_r was constructed before prepare_dir
// registers this one, so the state still exists when it runs.
void stop_at_exit() { replay_capture_stop(); }

// Takes the first folder that works: the DIR setting, then "logs" next to the program, then one
// under the temporary directory. A DIR that is set but fails ends the search, so the recordings do
// not land in a folder the user did not name.
bool prepare_dir() {
  std::string folder;
  const char* env = setting("DIR");
  if (env && *env) {
    if (strlen(env) >= 1024 || !replay_dir_probe(env)) return false;
    folder = env;
  } else {
    char next[1024];
    const SavesHost& h = saves_host();
    if (h.path_next_to_app && h.path_next_to_app(h.user, "logs", next, sizeof next) && replay_dir_probe(next)) {
      folder = next;
    } else {
      const char* tmp = getenv("TEMP");
      if (!tmp || !*tmp) tmp = getenv("TMPDIR");
      if (!tmp || !*tmp) tmp = ".";
      const char* name = g_r.options && g_r.options->temp_folder_name ? g_r.options->temp_folder_name : "LumenForge";
      std::string top = std::string(tmp) + "/" + name;
      // The top folder is made first; "/logs" and its terminator must then
      // fit the 1,024-byte folder name: more than 5 bytes must remain.
      if (top.size() >= 1024 || !own_folder(top) || top.size() > 1024 - 6) return false;
      std::string logs = top + "/logs";
      if (!own_folder(logs) || !replay_dir_probe(logs)) return false;
      folder = logs;
    }
  }
  char abs[1024];
  // Made absolute so that a later change of the working directory does not move the segments.
  if (!path_make_absolute(folder.c_str(), abs, sizeof abs)) return false;
  char stamp[32];
  time_t now = time(nullptr);
  struct tm tm;
  if (!localtime_r(&now, &tm) || !strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm)) snprintf(stamp, sizeof stamp, "session");
  char base[1200];
  int n = snprintf(base, sizeof base, "%s/%s-replay-%s-%ld", abs, tag(), stamp, (long)getpid());
  if (n < 0 || (size_t)n >= sizeof base) return false;
  g_r.base = base;
  atexit(stop_at_exit);
  return true;
}

// Removes the oldest segment with its sidecars and takes its checkpoint bytes off the history. The
// counters change after the last removal call has succeeded, so a failure leaves them as they
// were.
bool replay_prune_oldest() {
  static const char* const kSuffixes[] = {"", ".sav", ".config.ini", ".mods.toml", ".mods.txt"};
  for (const char* sfx : kSuffixes) {
    char path[1400];
    snprintf(path, sizeof path, "%s-%06u.replay%s", g_r.base.c_str(), g_r.oldest, sfx);
    if (!handle_check(strlen(path) < 1400) || !replay_writer_remove_file(g_r.handle.writer, path)) return false;
  }
  g_r.history_bytes -= g_r.ring[g_r.oldest % kSegmentsKept];
  g_r.ring[g_r.oldest % kSegmentsKept] = 0;
  ++g_r.oldest;
  return true;
}

// Closes the current segment and opens the next number. The writer is created here on first use,
// so a run that records nothing starts none.
bool replay_begin_segment() {
  replay_close_segment();
  if (g_r.failed) return false;
  if (!replay_prepare_dir()) return replay_fail("cannot create replay directory"), false;
  if (!g_r.handle.writer) {
    g_r.handle.writer = replay_writer_create(2, 16 * kMiB);
    if (!g_r.handle.writer) return replay_fail("cannot start replay worker"), false;
  }
  ++g_r.newest;
  // With oldest at 1, segment 361 gives 361 - 1 = 360, more than 359, so number 1 goes first. That
  // keeps 360 segments and empties ring slot 1, which 361 then uses.
  while (g_r.newest - g_r.oldest > kSegmentsKept - 1)
    if (!replay_prune_oldest()) return fail_writer();
  g_r.segment_bytes = 0;
  char path[1280];
  snprintf(path, sizeof path, "%s-%06u.replay", g_r.base.c_str(), g_r.newest);
  g_r.current = path;
  char header[512];
  if (!replay_build_header(header, sizeof header)) return replay_fail("replay header too large"), false;
  std::string mods = mod_set_text();
  if (mods.size() > 16383) return replay_fail("cannot save the active mod selection"), false;
  if (mods.empty()) mods = "(none)\n";
  char selection[1200];
  if (!path_make_absolute("mods/preloaded/state.toml", selection, sizeof selection)) selection[0] = 0;
  if (!handle_check(g_r.current.size() < 1280 && g_r.config_path.size() < 1200) ||
      !replay_writer_begin(g_r.handle.writer, path, header, g_r.config_path.c_str(), selection, mods.c_str()))
    return fail_writer();
  g_r.segment_open = true;
  if (!g_r.first_segment_said) {
    g_r.first_segment_said = true;
    fprintf(stderr,
            "[%s-replay] recording %s (Gameplay Diagnostics; background writer; up to one hour / %u MiB "
            "checkpoints; attach every segment and sidecar of the session)\n",
            tag(), path, (unsigned)(history_limit() / kMiB));
  }
  return true;
}

// The checkpoint buffer holds at least size bytes; false when it cannot grow.
bool grow_checkpoint(uint64_t size) {
  if (g_r.checkpoint.size() >= size) return true;
  try {
    g_r.checkpoint.resize(size);
  } catch (...) {
    return false;
  }
  return true;
}

// Asks for the size first, then serializes into the reused buffer and expects the same size back.
// A state over the host's limit or over the segment's remaining room stops the recording.
bool take_checkpoint() {
  const uint64_t size = save_state_serialize(nullptr, 0);
  bool ok = size > 0 && size <= max_checkpoint() && kSegmentBudget - g_r.segment_bytes >= size &&
            grow_checkpoint(size);
  if (!ok || save_state_serialize(g_r.checkpoint.data(), size) != size)
    return replay_fail("cannot serialize machine checkpoint"), false;
  // Makes room in the history by dropping older segments. The one being written is kept even when
  // it alone is over the limit, since its inputs need their checkpoint.
  while (g_r.oldest < g_r.newest && history_limit() < size + g_r.history_bytes)
    if (!replay_prune_oldest()) return fail_writer();
  if (!handle_check(size < kSegmentBudget) || !replay_writer_blob(g_r.handle.writer, g_r.checkpoint.data(), size))
    return fail_writer();
  g_r.segment_bytes += size;
  g_r.history_bytes += size;
  g_r.ring[g_r.newest % kSegmentsKept] += size;
  return true;
}

bool write_input(uint32_t pad) {
  g_r.seen_resets = machine_reset_count();
  g_r.seen_loads = g_r.state_loads;
  // At most 479 characters of settings, so the whole line stays within 502 and read_line can take
  // it back.
  char settings[480] = "";
  if (g_r.options->encode_settings && !g_r.options->encode_settings(settings, sizeof settings))
    return replay_fail("cannot encode replay settings"), false;
  char line[512];
  snprintf(line, sizeof line, "I %u %08x%s%s\n", g_frame, pad, settings[0] ? " " : "", settings);
  if (!replay_writer_line(g_r.handle.writer, line)) return fail_writer();
  g_r.next_frame = g_frame + 1;
  g_r.execution_pending = true;
  return true;
}

void replay_record_frame(uint32_t pad) {
  const bool wanted = replay_recording_wanted();
  if (!wanted) {
    g_r.wanted_last = false;
    if (g_r.segment_open) replay_close_segment();
    return;
  }
  // A failure stays until recording is switched off and on again; then the old writer is closed,
  // its error goes with it, and a new one can start.
  if (!g_r.wanted_last && g_r.failed) {
    replay_close_segment();
    handle_close();
    g_r.failed = false;
  }
  g_r.wanted_last = true;
  if (g_r.failed) {
    if (g_r.segment_open) replay_close_segment();
    return;
  }
  // The writer works in the background, so the failure of an earlier write may show up only now.
  if (g_r.handle.writer && handle_error()) return (void)fail_writer();
  const char* reason = nullptr;
  if (runahead_active() || audio_suppressed()) reason = "run-ahead or speculative rendering is active";
  else if (g_r.options->suspend_reason) reason = g_r.options->suspend_reason();
  // These frames are not written, so the segment ends here; the first frame after the suspension
  // opens a new one with its own checkpoint.
  if (reason) {
    if (!g_r.suspension_said) fprintf(stderr, "[%s-replay] capture suspended: %s\n", tag(), reason);
    g_r.suspension_said = true;
    replay_close_segment();
    return;
  }
  // The recorded inputs lead to this frame only if its number follows the last one and no reset or
  // state load came between.
  const bool discontinuity =
      g_frame != g_r.next_frame || machine_reset_count() != g_r.seen_resets || g_r.state_loads != g_r.seen_loads;
  const uint64_t budget = history_limit() < kSegmentBudget ? history_limit() : kSegmentBudget;
  bool checkpoint = false;
  if (g_r.segment_open && g_r.executions < kSegmentExecutions) {
    if (discontinuity) {
      // The coming checkpoint may take up to max_checkpoint() bytes. With the default of 8 MiB and
      // a budget of 16 MiB, a segment that holds 9 MiB has 7 left, so a new one is begun.
      if ((budget < g_r.segment_bytes || budget - g_r.segment_bytes < max_checkpoint()) && !replay_begin_segment()) return;
      checkpoint = true;
    }
  } else if (!replay_begin_segment()) {
    return;
  }
  // A segment's first input needs a checkpoint too, because playback has no earlier segment to
  // start from.
  if (checkpoint || g_r.executions == 0 || discontinuity) {
    if (!take_checkpoint()) return;
  }
  write_input(pad);
}

void region_hashes(ReplayRegion regions[4]) {
  memset(regions, 0, sizeof(ReplayRegion) * 4);
  if (g_r.options->hash_regions) g_r.options->hash_regions(regions);
}

// Writes what the machine looks like after the frame: the four regions go to the writer with
// g_frame, which playback expects to be the input's number plus one, and the optional execution
// line follows. replay_check_execution reads them back in this order.
void replay_record_execution() {
  ReplayRegion regions[4];
  region_hashes(regions);
  ReplayFramePart parts[4];
  bool sizes_ok = true;
  for (int i = 0; i < 4; ++i) {
    parts[i] = {regions[i].data, regions[i].data ? regions[i].length : 0, false};
    sizes_ok &= regions[i].length <= 16777215;
  }
  if (!handle_check(sizes_ok) || !replay_writer_frame_parts(g_r.handle.writer, g_frame, parts, 4))
    return (void)fail_writer();
  if (g_r.options->execution_record_letter) {
    char text[480] = "";
    char line[512];
    bool ok = !g_r.options->write_execution_record || g_r.options->write_execution_record(text, sizeof text);
    snprintf(line, sizeof line, "%c %u %s\n", g_r.options->execution_record_letter, g_frame, text);
    if (!ok || !replay_writer_line(g_r.handle.writer, line))
      return (void)fail_writer("cannot write per-execution record");
  }
  ++g_r.executions;
  if (g_r.options->render_record_letter) g_r.render_pending = true;
}

// ---- playback ----
// One line of at most 511 characters, the "\n" it ends in included (removed
// with a "\r" before it); out holds 512 bytes. 0 ok, 1 end of file, 2 read
// error, 3 too long or unterminated.
int read_line(char* out) {
  if (!g_r.play_file) return 2;
  if (!fgets(out, 512, g_r.play_file)) return ferror(g_r.play_file) ? 2 : 1;
  size_t n = strlen(out);
  if (n == 0 || out[n - 1] != '\n') return 3;
  out[--n] = 0;
  if (n && out[n - 1] == '\r') out[--n] = 0;
  return 0;
}

// Compares the recording line by line with the header this run would write, so the first line that
// differs names the cause. The texts follow the line order of replay_build_header; from the sixth
// line on, the lines come from the host's settings text.
bool check_header() {
  char header[512];
  if (!replay_build_header(header, sizeof header)) return replay_fail("replay header too large"), false;
  static const char* const kTexts[] = {
      "different replay format; use the recording's exact release",
      "different runtime build or target; use the recording's exact release and platform",
      "different source ROM",
      "different gameplay mods; enable the recording's set (its .mods.txt sidecar)",
      "different replay record layout"};
  const char* p = header;
  for (int index = 0; *p; ++index) {
    const char* nl = strchr(p, '\n');
    std::string want(p, nl ? (size_t)(nl - p) : strlen(p));
    p = nl ? nl + 1 : p + strlen(p);
    char got[520];
    if (read_line(got) != 0) return replay_fail("invalid or truncated replay header"), false;
    if (want != got) return replay_fail(index < 5 ? kTexts[index] : "different execution mode in replay header"), false;
  }
  if (runahead_active()) return replay_fail("replay requires run-ahead disabled"), false;
  if (g_r.options->suspend_reason) {
    const char* r = g_r.options->suspend_reason();
    if (r) return replay_fail(r), false;
  }
  char side[1400];
  snprintf(side, sizeof side, "%s.sav", g_r.current.c_str());
  g_r.play_sidecar = fopen(side, "rb");
  if (!g_r.play_sidecar) return replay_fail("missing machine checkpoint sidecar"), false;
  g_r.header_checked = true;
  return true;
}

// Reads "S offset length hash", takes that slice of the ".sav" sidecar and loads it into the
// machine. The hash is checked before the load, so bytes that do not match it are not handed to
// the state loader.
bool load_checkpoint(const char* line) {
  unsigned offset = 0, length = 0, hash = 0;
  char extra;
  // extra catches text after the hash: sscanf then returns 4 and the line is refused.
  const int n = sscanf(line, "S %u %u %x %c", &offset, &length, &hash, &extra);
  bool ok = n == 3 && offset <= 16777216u && length <= 16777216u - offset && length > 0 &&
            length <= max_checkpoint() && grow_checkpoint(length);
  ok = ok && fseek(g_r.play_sidecar, (long)offset, SEEK_SET) == 0 &&
       fread(g_r.checkpoint.data(), 1, length, g_r.play_sidecar) == length &&
       fnv1a32(g_r.checkpoint.data(), length) == hash && save_state_deserialize(g_r.checkpoint.data(), length);
  if (!ok) return replay_fail("missing, damaged or incompatible machine checkpoint"), false;
  g_r.next_frame = g_frame;
  return true;
}

// Reads one frame's input, loading a checkpoint first when the file has one here. False means the
// frame must not run: on a failure, but also at the end of the file once executions have matched,
// which is the success case.
bool replay_play_frame(uint32_t* pad) {
  if (!g_r.header_checked && !check_header()) return false;
  char line[520];
  int r = read_line(line);
  if (r != 0) {
    if (r == 2) replay_fail("input read failed");
    else if (r == 3) replay_fail("truncated or oversized replay record");
    else if (g_r.matched) {
      replay_close_segment();
      g_r.completed = true;
      fprintf(stderr, "[%s-replay] all recorded checkpoints matched (%u executions)\n", tag(), g_r.matched);
    } else {
      replay_fail("replay has no completed executions");
    }
    return false;
  }
  if (line[0] == 'S') {
    if (!load_checkpoint(line)) return false;
    if (read_line(line) != 0) return replay_fail("missing, damaged or incompatible machine checkpoint"), false;
  } else if (g_r.matched == 0) {
    return replay_fail("first input has no machine checkpoint"), false;
  }
  unsigned frame = 0, word = 0;
  int used = 0;
  // The %n is not counted in the result, so two fields are expected; used is where the settings
  // text begins.
  if (sscanf(line, "I %u %x%n", &frame, &word, &used) != 2 || frame != g_r.next_frame)
    return replay_fail("invalid input record or discontinuity without checkpoint"), false;
  const char* rest = line + used;
  while (*rest == ' ') ++rest;
  if (g_r.options->apply_settings) {
    const char* err = g_r.options->apply_settings(rest);
    if (err) return replay_fail(err), false;
  } else if (*rest) {
    return replay_fail("unexpected settings"), false;
  }
  *pad = word;
  g_r.next_frame = frame + 1;
  g_r.execution_pending = true;
  return true;
}

// "<letter> <number> rest": the rest after the number, or null. The number's
// digits follow the one blank at once (no second blank, no sign).
const char* replay_parse_tagged(const char* line, char letter, uint32_t number) {
  // For letter 'E' and number 12, "E 12 ok" gives "ok", while "E 13 ok" and "E -12 ok" give null.
  if (line[0] != letter || line[1] != ' ' || line[2] < '0' || line[2] > '9') return nullptr;
  char* end = nullptr;
  unsigned long n = strtoul(line + 2, &end, 10);
  if (n != number) return nullptr;
  while (*end == ' ') ++end;
  return end;
}

// Compares the machine after the frame with the recorded lines in the order they were written: the
// H line with four hashes, the execution line, then the render line. The first mismatch ends the
// playback, as later frames would build on a state that already differs.
void replay_check_execution() {
  ReplayRegion regions[4];
  region_hashes(regions);
  const void* data[4];
  uint64_t length[4];
  for (int i = 0; i < 4; ++i) data[i] = regions[i].data, length[i] = regions[i].length;
  uint32_t live[4];
  fnv1a32_each(4, data, length, live);
  char line[520];
  unsigned number = 0, rec[4];
  char extra;
  if (read_line(line) != 0 || sscanf(line, "H %u %x %x %x %x %c", &number, &rec[0], &rec[1], &rec[2], &rec[3], &extra) != 5 ||
      number != g_r.next_frame)
    return replay_fail("incomplete checkpoint after input (the original frame may have hung/crashed)");
  if (number != g_frame || live[0] != rec[0] || live[1] != rec[1] || live[2] != rec[2] || live[3] != rec[3]) {
    // number - 1 is the frame whose input led here, since the H line carries the number after it.
    // In each pair the live hash comes first and the recorded one second.
    fprintf(stderr,
            "[%s-replay] FIRST DIVERGENCE execution=%u frame=%u WRAM=%08x/%08x part1=%08x/%08x part2=%08x/%08x "
            "VRAM=%08x/%08x\n",
            tag(), g_r.matched, number - 1, live[0], rec[0], live[1], rec[1], live[2], rec[2], live[3], rec[3]);
    if (save_state_write_file("replay-divergence.sav")) fprintf(stderr, "[%s-replay] saved replay-divergence.sav\n", tag());
    return replay_fail("checkpoint mismatch");
  }
  if (g_r.options->execution_record_letter) {
    if (read_line(line) != 0)
      return replay_fail("incomplete per-execution record (the original frame may have hung/crashed)");
    const char* rest = replay_parse_tagged(line, g_r.options->execution_record_letter, g_r.next_frame);
    if (!rest) return replay_fail("invalid per-execution record");
    if (g_r.options->check_execution_record) {
      const char* err = g_r.options->check_execution_record(rest);
      if (err) return replay_fail(err);
    }
  }
  if (!g_r.options->render_record_letter) {
    // Without render lines the execution is complete here; otherwise replay_render_record counts
    // it.
    ++g_r.matched;
    return;
  }
  g_r.render_incomplete = false;
  if (read_line(line) != 0) {
    // Not a failure yet: playback goes on into the raster where the recording broke off, and
    // replay_render_record fails it afterwards.
    g_r.render_incomplete = true;
    g_r.render_pending = true;
    return;
  }
  const char* rest = replay_parse_tagged(line, g_r.options->render_record_letter, g_r.next_frame);
  if (!rest) return replay_fail("invalid render record");
  if (g_r.options->check_render_record) {
    const char* err = g_r.options->check_render_record(rest);
    if (err) return replay_fail(err);
  }
  g_r.render_pending = true;
}

}  // namespace

// Installs the host's options, which are kept by pointer and so must stay valid while replay is
// used. The RECORD setting is read again because the prefix may differ, and a feature name that is
// already held is not registered twice.
void replay_register_feature(const ReplayOptions* options) {
  g_r.options = options;
  g_r.record_setting = -2;
  if (!options || !options->feature_name || g_r.feature_name == options->feature_name) return;
  g_r.feature_name = options->feature_name;
  const SavesHost& h = saves_host();
  bool ok = h.register_feature &&
            h.register_feature(h.user, options->feature_name, [] { g_r.feature_on = false; }, [] { g_r.feature_on = true; });
  if (!ok) {
    fprintf(stderr, "[replay] unable to register Gameplay Diagnostics feature\n");
    g_r.feature_on = false;
  }
}

// The RECORD setting wins over the host's hook, and the hook over the feature switch. A value that
// starts with "0" is off, another text such as "1" or "yes" is on, and an empty one counts as not
// given.
bool replay_recording_wanted() {
  if (!g_r.options) return false;
  if (g_r.record_setting == -2) {
    const char* v = setting("RECORD");
    g_r.record_setting = !v || !*v ? -1 : v[0] == '0' ? 0 : 1;
  }
  if (g_r.record_setting >= 0) return g_r.record_setting == 1;
  if (g_r.options->recording_wanted) return g_r.options->recording_wanted();
  return g_r.options->feature_name ? g_r.feature_on : false;
}

// Takes --replay-diagnostic and its path out of the arguments and remembers the --config path,
// which stays in place for the host. False is returned when the replay cannot be opened or is
// combined with an option that sets another start.
bool replay_parse_args(int* argc, char** argv) {
  for (int i = 1; i < *argc;) {
    if (strcmp(argv[i], "--config") == 0 && i + 1 < *argc) {
      char abs[1200];
      if (path_make_absolute(argv[i + 1], abs, sizeof abs)) g_r.config_path = abs;
      else fprintf(stderr, "[%s-replay] cannot resolve configuration path %s\n", tag(), argv[i + 1]);
      i += 2;  // the path is the option's value, never an option of its own (as the host's parser takes it)
      continue;
    }
    if (strcmp(argv[i], "--replay-diagnostic") == 0) {
      if (i + 1 >= *argc || !replay_open(argv[i + 1])) return false;
      // With a count of 4 and the option at 1, argv[3] moves to 1 and the closing null at argv[4]
      // to 2, and the count becomes 2.
      for (int k = i; k + 2 <= *argc; ++k) argv[k] = argv[k + 2];
      *argc -= 2;
      continue;
    }
    ++i;
  }
  if (g_r.playing) {
    for (int i = 1; i < *argc; ++i)
      if (strcmp(argv[i], "--resume-state") == 0 || strcmp(argv[i], "--script") == 0) {
        fprintf(stderr, "Replay playback cannot be combined with --resume-state or --script.\n");
        replay_capture_stop();
        return false;
      }
    return true;
  }
  if (g_r.options) {
    // Called for its side effect of reading the RECORD setting, which the next line needs.
    replay_recording_wanted();
    if (g_r.record_setting != 0) replay_prepare_dir();
  }
  return true;
}

// Ends a recording first, then sets playing before the checks, so that a replay that fails to open
// still gives exit status 2. The header is compared at the first frame instead of here, because it
// depends on the ROM checksum, which may not be set yet.
bool replay_open(const char* path) {
  replay_capture_stop();
  g_r.playing = true;
  // Cleared after the stop above, which may itself set failed.
  g_r.header_checked = g_r.failed = g_r.completed = false;
  g_r.matched = 0;
  if (!g_r.options) return replay_fail("this build has no Gameplay Diagnostics replay"), false;
  char abs[1280];
  if (!path_make_absolute(path, abs, sizeof abs)) return replay_fail("invalid replay path"), false;
  g_r.current = abs;
  g_r.play_file = fopen(abs, "rb");
  if (!g_r.play_file) return replay_fail("cannot open replay"), false;
  return true;
}

bool replay_is_playing() { return g_r.playing; }
bool replay_completed() { return g_r.completed; }
bool replay_failed() { return g_r.failed; }
bool replay_recording_active() { return !g_r.playing && !g_r.failed && replay_recording_wanted(); }

// The segment is closed before the writer, because ending its file still needs the writer. A
// second call finds nothing open, so the exit handler may follow an explicit stop.
void replay_capture_stop() {
  replay_close_segment();
  const char* t = handle_close();
  if (t) {
    fprintf(stderr, "[%s-replay] %s; capture stopped\n", tag(), t);
    g_r.failed = true;
  }
  std::vector<uint8_t>().swap(g_r.checkpoint);
}

// A playback that stopped before its end counts as a failure: a status of 0 becomes 2 unless
// completed is set.
int replay_exit_status(int status) {
  if (!g_r.playing) return status;
  if (g_r.failed) return 2;
  return g_r.completed ? status : 2;
}

const ReplayOptions* replay_options() { return g_r.options; }
const char* replay_current_path() { return g_r.current.c_str(); }

void replay_set_rom_checksum(const uint8_t* rom, size_t length) {
  g_r.rom_hash = g_r.options && rom ? fnv1a32(rom, length) : 0;
}

// The next recorded frame compares this count with seen_loads and, when they differ, takes a fresh
// checkpoint.
void replay_note_state_load() { ++g_r.state_loads; }

namespace {
// A recording does not stop the game: true is returned even when the write failed. Playback
// returns false once it is completed or failed.
bool frame_begin(uint32_t* pad) {
  if (!g_r.options) return true;
  if (g_r.playing) return g_r.completed || g_r.failed ? false : replay_play_frame(pad);
  replay_record_frame(*pad);
  return true;
}

void frame_end() {
  // Without a pending input nothing was written or read for this frame, so there is nothing to
  // record or compare.
  if (!g_r.options || !g_r.execution_pending || g_r.failed || g_r.completed) return;
  g_r.execution_pending = false;
  if (g_r.playing) replay_check_execution();
  else replay_record_execution();
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// During a netplay session the time each of the two took goes to the
// session's statistics.
bool replay_frame_begin(uint32_t* pad) {
  if (!saves_netplay_active()) return frame_begin(pad);
  const double start = now_ms();
  const bool result = frame_begin(pad);
  // Adding 0.5 rounds to the nearest millisecond: 1.6 gives 2 and 1.4 gives 1.
  saves_netplay_note_timing("replay_begin", (int)(now_ms() - start + 0.5));
  return result;
}

void replay_frame_end() {
  if (!saves_netplay_active()) return frame_end();
  const double start = now_ms();
  frame_end();
  saves_netplay_note_timing("replay_end", (int)(now_ms() - start + 0.5));
}

// In playback the host's check comes before the test for a missing line, so a difference in the
// raster is told first. The match is counted here because this is the execution's last step.
void replay_render_record(const void* data, size_t length) {
  if (!g_r.options || !g_r.render_pending || g_r.failed || g_r.completed) return;
  g_r.render_pending = false;
  if (g_r.playing) {
    if (g_r.options->check_render) {
      const char* err = g_r.options->check_render(data, length);
      if (err) return replay_fail(err);
    }
    if (g_r.render_incomplete)
      return replay_fail("incomplete render record (the original raster may have hung/crashed)");
    ++g_r.matched;
    return;
  }
  char text[480] = "";
  char line[512];
  bool ok = !g_r.options->write_render_record || g_r.options->write_render_record(text, sizeof text);
  snprintf(line, sizeof line, "%c %u %s\n", g_r.options->render_record_letter, g_frame, text);
  if (!ok) return replay_fail("cannot write render record");
  if (!replay_writer_line(g_r.handle.writer, line)) fail_writer("cannot write render record");
}

// Builds the lines that tie a recording to its build, ROM, mod set and record layout; the recorder
// writes them and check_header compares them. False when there are no options or the text does not
// fit.
bool replay_build_header(char* out, size_t size) {
  const ReplayOptions* o = g_r.options;
  if (!o || !out) return false;
  const char* mods = mod_set_text();
  const size_t mods_len = strlen(mods);
  // No mods give 0; a list of 16,384 characters or more gives 0xFFFFFFFF without hashing, and
  // replay_begin_segment refuses to record with it.
  const uint32_t mods_hash = mods_len == 0 ? 0 : mods_len >= 16384 ? 0xFFFFFFFFu : fnv1a32(mods, mods_len);
  char letters[3] = {0, 0, 0};
  int k = 0;
  if (o->execution_record_letter) letters[k++] = o->execution_record_letter;
  if (o->render_record_letter) letters[k++] = o->render_record_letter;
  if (!k) letters[0] = '-';
  int n = snprintf(out, size, "%s %u\nBUILD %s\nROM %08x\nMODS %08x\nRECORDS %s\n%s", o->format_name ? o->format_name : "",
                   o->format_version, o->build_id ? o->build_id : "dev", g_r.rom_hash, mods_hash, letters,
                   o->settings_text ? o->settings_text : "");
  return n >= 0 && (size_t)n < size && n < 512;
}

bool replay_prepare_dir() {
  // Chosen once per process: a folder that could not be prepared is not
  // tried again, and one that was stays.
  if (!g_r.dir_tried) {
    g_r.dir_tried = true;
    g_r.dir_ok = prepare_dir();
  }
  return g_r.dir_ok;
}

const char* replay_session_base() { return g_r.base.c_str(); }

void replay_reset_for_test() {
  // The stop closes the files and the writer, whose handles the assignment below would otherwise
  // lose.
  replay_capture_stop();
  g_r = ReplayState{};
}
