// Audio pipeline statistics: counters, the port-traffic event ring, the
// once-per-second statistics line and the host's measurement windows.
#include "lumenforge/audio/audio_stats.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "lumenforge/audio/apu.h"
#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/base/machine_mutex.h"

namespace {

// The last values start at 0 like the flags: a first access of value 0
// changes nothing to record.
struct PortTrack {
  // Set while a non-zero value from audio_stats_latch_set has not been read by the SPC700; another
  // latch write in that state counts as an overwrite.
  uint8_t latch_unread;
  // Set by a latch write of any value, zero included, so the next SPC700 read is recorded as an
  // event even when the value is the same as before.
  uint8_t latch_set_since_spc_read;
  // Does the same for the other direction: it makes the next CPU read an event, even if the SPC700
  // wrote the value already there.
  uint8_t spc_written_since_cpu_read;
  uint8_t last_cpu_read, last_spc_read, last_spc_write;
};

// ---- Statistics line ----
struct LineState {
  // True once the environment has been looked at, whether or not a file came of it; file alone
  // cannot tell "off" from "not looked yet".
  bool read = false;
  FILE* file = nullptr;
  bool header = false;
  uint64_t last_ms = 0;
  bool have_last = false;
};

// ---- Measurement windows ----
struct Window {
  bool open = false;
  // Set by a final report. audio_window_mark then answers 0 until a call with enable false clears
  // it.
  bool final_done = false;
  uint32_t number = 0;
  uint64_t epoch = 0;
  // Only the pointer is kept, so the text has to outlive the window; string literals are used
  // here.
  const char* reason = "start";
  AudioWindowSample last = {0, 0, 0, 0};
  double start_seconds = 0;
  uint32_t frames = 0;
  double gap_ms_max = 0;
  double guest_ms_max = 0;
  bool have_prev = false;
  AudioStats prev = {};
};

// Each member has a constant initializer, which constinit demands of s_audio. The counters are
// therefore usable before any dynamic initialization runs, and a member needing a run-time
// constructor would not compile.
struct AudioStatsState {
  AudioStats stats = {};
  int producer = 0;
  bool drop_run = false;
  // The value of stats.events when the current run began, not a time or a frame number.
  uint64_t drop_run_start = 0;
  uint32_t largest_consume = 0;
  AudioStatsTagHook tag_hook = nullptr;
  AudioEvent events[AUDIO_EVENT_RING] = {};  // the port-traffic ring
  uint64_t event_seq = 0;
  PortTrack ports[4] = {};
  LineState line;
  Window window;
  void (*window_sink)(const char*) = nullptr;
};
// One set of statistics per process: they measure the host's audio pipeline.
constinit AudioStatsState s_audio;

// Reads LUMENFORGE_AUDIO_STATS on the first call only: unset, empty or "0" gives null, "1" gives
// stderr, and other text is a path to append to.
FILE* line_file() {
  if (!s_audio.line.read) {
    // Set before the open, so a path that fails is not tried again at every frame.
    s_audio.line.read = true;
    const char* v = env_raw("LUMENFORGE_AUDIO_STATS");
    if (v && *v && std::strcmp(v, "0") != 0) {
      if (std::strcmp(v, "1") == 0)
        s_audio.line.file = stderr;
      else
        s_audio.line.file = output_file_open(v, FILE_OUTPUT_APPEND);  // off in silence when it cannot be
    }
  }
  return s_audio.line.file;
}

// Called for each produced frame, so it limits itself: the first call writes at once, later ones
// only when 1000 ms have passed since the last line. With a line at 5000, a call at 5999 returns
// and one at 6000 writes.
void maybe_write_line() {
  FILE* f = line_file();
  if (!f) return;
  uint64_t now = audio_clock_ms();
  if (s_audio.line.have_last && now - s_audio.line.last_ms < 1000) return;
  s_audio.line.have_last = true;
  s_audio.line.last_ms = now;
  if (!s_audio.line.header) {
    s_audio.line.header = true;
    std::fprintf(f,
                 "# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy hiwater "
                 "prod_cpu prod_audio missing_frames priming\n");
  }
  const AudioStats& s = s_audio.stats;
  std::fprintf(f, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n", (unsigned long long)now,
               (unsigned long long)s.produced, (unsigned long long)s.consumed, (unsigned long long)s.dropped,
               (unsigned long long)s.dropped_audible, (unsigned long long)s.drop_runs,
               (unsigned long long)s.underflows, (unsigned long long)s.consume_calls, s.occupancy, s.hiwater,
               (unsigned long long)s.prod_cpu, (unsigned long long)s.prod_audio, (unsigned long long)s.missing_frames,
               (unsigned long long)s.priming);
  // Flushed per line so that the file can be followed while running and keeps its last line after
  // an abrupt exit.
  std::fflush(f);
}

// Writes into the slot event_seq % AUDIO_EVENT_RING, so event 65536 replaces event 0. Readers find
// events by sequence number, which is why the slot is filled before event_seq moves on.
void push_event(uint8_t kind, int port, uint8_t value) {
  AudioEvent& e = s_audio.events[s_audio.event_seq % AUDIO_EVENT_RING];
  // Slots are reused: clearing the whole record keeps an older event's tags from showing through
  // when no tag hook is set.
  std::memset(&e, 0, sizeof e);
  e.produced = s_audio.stats.produced;
  e.frame = int32_t(apu_frame_number());
  if (s_audio.tag_hook) s_audio.tag_hook(&e.tag_a, &e.tag_b);
  e.kind = kind;
  e.port = uint8_t(port & 3);
  e.value = value;
  s_audio.event_seq++;
  s_audio.stats.events++;
}

inline void end_drop_run() { s_audio.drop_run = false; }

// Stores the current ring fill and raises the high-water mark, which nothing but
// audio_stats_reset_all lowers.
void occupancy(uint32_t occ) {
  s_audio.stats.occupancy = occ;
  if (occ > s_audio.stats.hiwater) s_audio.stats.hiwater = occ;
}

}  // namespace

// Tag 1 credits later frames to prod_cpu and tag 2 to prod_audio; with other tags they count in
// produced alone.
void audio_stats_set_producer(int tag) { s_audio.producer = tag; }
int audio_stats_producer() { return s_audio.producer; }
int audio_stats_swap_producer(int tag) {
  const int was = s_audio.producer;
  s_audio.producer = tag;
  return was;
}

// Counts one frame the DSP made, whether the ring took it or not: dropped frames are part of
// produced as well.
void audio_stats_produce(int16_t left, int16_t right, bool dropped, uint32_t occ) {
  if (dropped) {
    // Consecutive drops form one run. A run still going after more than 524288 port events counts
    // as a new one, so a very long loss does not stay a single run.
    if (!s_audio.drop_run || s_audio.stats.events - s_audio.drop_run_start > 524288) {
      s_audio.drop_run = true;
      s_audio.drop_run_start = s_audio.stats.events;
      s_audio.stats.drop_runs++;
    }
    s_audio.stats.dropped++;
    // Audible means that either channel lies beyond 256 in magnitude: 256 does not count, 257 and
    // -257 do.
    if (left < -256 || left > 256 || right < -256 || right > 256) s_audio.stats.dropped_audible++;
  } else {
    end_drop_run();
  }
  s_audio.stats.produced++;
  if (s_audio.producer == 1) s_audio.stats.prod_cpu++;
  if (s_audio.producer == 2) s_audio.stats.prod_audio++;
  occupancy(occ);
  // With the line switched off this costs two tests per frame; the first frame also goes in, to
  // have the environment read.
  if (__builtin_expect(!s_audio.line.read || s_audio.line.file != nullptr, 0)) maybe_write_line();
}

namespace {
// Frame by frame, for the statistics line, which looks at the clock at every frame.
__attribute__((noinline)) uint64_t produce_silence_each(uint32_t queued, uint64_t dropped, uint32_t occ) {
  const uint64_t before = s_audio.stats.produced;
  // Rebuilds the fill each frame saw: for queued 3 and occ 10 the calls pass 8, 9 and 10.
  for (uint32_t k = 0; k < queued; k++) audio_stats_produce(0, 0, false, occ - queued + 1 + k);
  for (uint64_t k = 0; k < dropped; k++) audio_stats_produce(0, 0, true, occ);
  return before;
}
}  // namespace

// Adds the whole batch in one step. Its totals must stay equal to those of the per-frame path, so
// a change to audio_stats_produce belongs here too.
uint64_t audio_stats_produce_silence(uint32_t queued, uint64_t dropped, uint32_t occ) {
  if (__builtin_expect(!s_audio.line.read || s_audio.line.file != nullptr, 0))
    return produce_silence_each(queued, dropped, occ);
  const uint64_t before = s_audio.stats.produced;
  const uint64_t n = queued + dropped;
  if (n == 0) return before;
  // The queued frames come before the dropped ones and end an older run. With a run open, queued 2
  // and dropped 5 give one new run, 5 more dropped and 7 more produced.
  if (queued) end_drop_run();
  // Nothing pushes an event in between, so only the first dropped frame can
  // start a run; silence is never audible.
  if (dropped) {
    if (!s_audio.drop_run || s_audio.stats.events - s_audio.drop_run_start > 524288) {
      s_audio.drop_run = true;
      s_audio.drop_run_start = s_audio.stats.events;
      s_audio.stats.drop_runs++;
    }
    s_audio.stats.dropped += dropped;
  }
  s_audio.stats.produced = before + n;
  if (s_audio.producer == 1) s_audio.stats.prod_cpu += n;
  if (s_audio.producer == 2) s_audio.stats.prod_audio += n;
  occupancy(occ);
  return before;
}

// A drain ends the current drop run, so drops after it count as a separate run.
void audio_stats_consume(uint32_t count, uint32_t occupancy_after) {
  s_audio.stats.consumed += count;
  s_audio.stats.consume_calls++;
  occupancy(occupancy_after);
  if (count > s_audio.largest_consume) s_audio.largest_consume = count;
  end_drop_run();
}

void audio_stats_underflow(uint32_t occ, uint32_t missing) {
  s_audio.stats.underflows++;
  s_audio.stats.missing_frames += missing;
  occupancy(occ);
}

void audio_stats_priming(uint32_t occ) {
  s_audio.stats.priming++;
  occupancy(occ);
}

void audio_stats_trimmed(uint32_t count, uint32_t occ) {
  s_audio.stats.trimmed += count;
  occupancy(occ);
}

void audio_stats_dsp_write(uint8_t address, uint8_t value) {
  s_audio.stats.dsp_writes++;
  // 0x4C is the S-DSP's key-on register; writing 0 there starts no voice and is left out of
  // kon_writes.
  if (address == 0x4C && value != 0) s_audio.stats.kon_writes++;
  end_drop_run();
}

void audio_stats_stall_credit(bool alive, uint64_t cycles) {
  s_audio.stats.stall_checks++;
  s_audio.stats.stall_credit += cycles;
  // Holds the latest answer only, while the two counters above add up.
  s_audio.stats.consumer_alive = alive ? 1 : 0;
}

void audio_stats_add_apu_cycles(bool frame_sync, uint64_t cycles) {
  if (frame_sync)
    s_audio.stats.frame_sync_cycles += cycles;
  else
    s_audio.stats.port_sync_cycles += cycles;
}

void audio_stats_port_write(int port, uint8_t value) {
  s_audio.stats.cpu_port_writes++;
  push_event(AUDIO_EV_CPU_PORT_WRITE, port, value);
}

void audio_stats_latch_set(int port, uint8_t value) {
  PortTrack& t = s_audio.ports[port & 3];
  // Tested before the new value is noted. Writing 5 and then 7 with no read between counts one
  // overwrite; 0 and then 7 counts none, since a zero is not held as unread.
  if (t.latch_unread) s_audio.stats.latch_overwrites[port & 3]++;
  t.latch_unread = value != 0;
  t.latch_set_since_spc_read = 1;
  push_event(AUDIO_EV_LATCH_SET, port, value);
}

// Counts each read but records only those that bring something new. Polling an unchanged port 1000
// times adds 1000 to spc_port_reads and at most one event.
void audio_stats_spc_port_read(int port, uint8_t value) {
  PortTrack& t = s_audio.ports[port & 3];
  s_audio.stats.spc_port_reads++;
  t.latch_unread = 0;
  if (t.latch_set_since_spc_read || value != t.last_spc_read) {
    t.latch_set_since_spc_read = 0;
    t.last_spc_read = value;
    s_audio.stats.spc_read_events++;
    push_event(AUDIO_EV_SPC_PORT_READ, port, value);
  }
}

bool audio_stats_spc_port_read_quiet(int port, uint8_t value) {
  const PortTrack& t = s_audio.ports[port & 3];
  // Mirrors the writes audio_stats_spc_port_read would make to the tracking; a field added there
  // needs its test here, or batched reads lose updates.
  return !t.latch_set_since_spc_read && value == t.last_spc_read && !t.latch_unread;
}

bool audio_stats_spc_port_reads_quiet(int port, uint8_t value, uint64_t count) {
  if (!audio_stats_spc_port_read_quiet(port, value)) return false;
  s_audio.stats.spc_port_reads += count;
  return true;
}

void audio_stats_spc_port_reads(int port, uint8_t value, uint64_t count) {
  if (count == 0) return;
  // After the first read the value is the last one read and no latch write
  // came between: the others only count.
  audio_stats_spc_port_read(port, value);
  s_audio.stats.spc_port_reads += count - 1;
}

void audio_stats_spc_port_write(int port, uint8_t value) {
  PortTrack& t = s_audio.ports[port & 3];
  s_audio.stats.spc_port_writes++;
  // Set even when the value is unchanged and no event is pushed below, so the CPU's next read
  // still shows as one.
  t.spc_written_since_cpu_read = 1;
  if (value != t.last_spc_write) {
    t.last_spc_write = value;
    push_event(AUDIO_EV_SPC_PORT_WRITE, port, value);
  }
}

// Has no counter for plain reads, so a repeated read leaves no trace at all; a caller may skip it
// when audio_stats_cpu_port_read_quiet is true.
void audio_stats_cpu_port_read(int port, uint8_t value) {
  PortTrack& t = s_audio.ports[port & 3];
  if (t.spc_written_since_cpu_read || value != t.last_cpu_read) {
    t.spc_written_since_cpu_read = 0;
    t.last_cpu_read = value;
    s_audio.stats.cpu_read_events++;
    push_event(AUDIO_EV_CPU_PORT_READ, port, value);
  }
}

bool audio_stats_cpu_port_read_quiet(int port, uint8_t value) {
  const PortTrack& t = s_audio.ports[port & 3];
  return !t.spc_written_since_cpu_read && value == t.last_cpu_read;
}

void audio_stats_set_tag_hook(AudioStatsTagHook hook) { s_audio.tag_hook = hook; }

void audio_stats_snapshot(AudioStats* out) {
  if (!out) return;
  // The lock keeps the counters in one copy consistent with each other, provided the recording
  // side runs under the machine mutex.
  machine_lock();
  std::memcpy(out, &s_audio.stats, sizeof s_audio.stats);
  machine_unlock();
}

uint32_t audio_stats_events(uint64_t from_seq, uint32_t n, AudioEvent* out, uint64_t* oldest, uint64_t* next) {
  machine_lock();
  uint64_t nx = s_audio.event_seq;
  // Oldest event still held: after 70000 events it is 4464, and a request from 0 starts there.
  uint64_t old = nx > AUDIO_EVENT_RING ? nx - AUDIO_EVENT_RING : 0;
  if (oldest) *oldest = old;
  // This is the end of the ring's sequence, not of the copied part. When n cuts the copy short,
  // continuing from next would skip events; the copy ends at the larger of from_seq and oldest,
  // plus the returned count.
  if (next) *next = nx;
  uint64_t from = from_seq > old ? from_seq : old;
  uint32_t count = 0;
  for (uint64_t q = from; q < nx && count < n && out; q++) out[count++] = s_audio.events[q % AUDIO_EVENT_RING];
  machine_unlock();
  return count;
}

uint64_t audio_stats_produced() { return s_audio.stats.produced; }

uint64_t audio_clock_ns() {
  timespec ts;
  // The monotonic clock does not jump when the wall clock is set, which the interval test in
  // maybe_write_line relies on.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}
uint64_t audio_clock_ms() { return audio_clock_ns() / 1000000ull; }
uint64_t audio_stats_event_count() { return s_audio.event_seq; }
void audio_stats_produced_consumed(uint64_t* produced, uint64_t* consumed) {
  if (produced) *produced = s_audio.stats.produced;
  if (consumed) *consumed = s_audio.stats.consumed;
}
// Never answers less than 534, also before the first drain; a largest drain of 800 gives 800.
uint32_t audio_stats_largest_consume() { return s_audio.largest_consume > 534 ? s_audio.largest_consume : 534; }
// Clears the caller's record, so it holds zeros rather than old data beside the -1.
int audio_stats_no_data(AudioStats* out) {
  if (out) std::memset(out, 0, sizeof *out);
  return -1;
}

// Leaves the statistics line, the measurement window, the tag hook and the sink as they are. An
// open window notices counters that fell and restarts at its next report.
void audio_stats_reset_all() {
  std::memset(&s_audio.stats, 0, sizeof s_audio.stats);
  std::memset(s_audio.ports, 0, sizeof s_audio.ports);
  // The old records stay in the array but are out of reach, as readers stop at event_seq.
  s_audio.event_seq = 0;
  s_audio.drop_run = false;
  s_audio.largest_consume = 0;
  s_audio.producer = 0;
}

// ---- Measurement windows ----
namespace {

// s may refer to window.last itself, so nothing here may change that sample before it has been
// read.
void window_start(const AudioWindowSample& s, uint64_t epoch, const char* reason) {
  s_audio.window.open = true;
  s_audio.window.number++;
  s_audio.window.epoch = epoch;
  s_audio.window.reason = reason;
  s_audio.window.last = s;
  s_audio.window.start_seconds = s.seconds;
  s_audio.window.frames = 0;
  s_audio.window.gap_ms_max = 0;
  // The guest time the window starts with counts among its frames' times.
  const double guest = s.guest_seconds * 1000.0;
  // The comparison also turns a NaN or negative guest time into 0.
  s_audio.window.guest_ms_max = guest > 0 ? guest : 0;
  // Counters from before the restart are no basis for a difference, so the next report prints
  // valid=0.
  s_audio.window.have_prev = false;
}

void emit(const char* line) {
  if (s_audio.window_sink)
    s_audio.window_sink(line);
  else
    std::fprintf(stderr, "%s\n", line);
}

// Copies at most max bytes of text without splitting a UTF-8 sequence.
void cut_utf8(char* dst, const char* src, size_t max) {
  // dst must have room for max + 1 bytes, the last for the terminator.
  if (!src || !*src) src = "unavailable";
  size_t n = std::strlen(src);
  // The cut moves back while the first byte left out is a continuation byte. With max 16 and a
  // two-byte character at bytes 15 and 16, n goes from 16 to 15 and the character is dropped
  // whole.
  if (n > max) {
    n = max;
    while (n > 0 && (uint8_t(src[n]) & 0xC0) == 0x80) n--;
  }
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

void audio_window_set_sink(void (*sink)(const char* line)) { s_audio.window_sink = sink; }

// Feeds one sample into the window and answers what is due: 3 for a window just started or a final
// report, 1 when two seconds have gathered, else 0. It prints nothing itself; audio_window_report
// does.
int audio_window_mark(bool enable, const AudioWindowSample* sample, uint64_t epoch, bool final_report) {
  if (!enable) {
    s_audio.window.open = false;
    // Disabling is what makes marks work again after a final report; the window number goes on
    // counting.
    s_audio.window.final_done = false;
    return 0;
  }
  if (s_audio.window.final_done) return 0;
  int bits = 0;
  if (sample) {
    // A bad time is turned away before any state changes, and before final_report is looked at.
    if (!std::isfinite(sample->seconds) || sample->seconds < 0) return 0;
    if (!s_audio.window.open) {
      window_start(*sample, epoch, "start");
      bits = 3;
    } else if (s_audio.window.epoch != epoch) {
      window_start(*sample, epoch, "state-reset");
      // Frames or time running backwards restart the window as well; the unsigned frame difference
      // below would otherwise wrap.
      bits = 3;
    } else if (sample->frames < s_audio.window.last.frames || sample->seconds < s_audio.window.last.seconds) {
      window_start(*sample, epoch, "state-reset");
      bits = 3;
    } else {
      s_audio.window.frames += sample->frames - s_audio.window.last.frames;
      double gap = (sample->seconds - s_audio.window.last.seconds) * 1000.0;
      if (gap > s_audio.window.gap_ms_max) s_audio.window.gap_ms_max = gap;
      double guest = sample->guest_seconds * 1000.0;
      if (guest > s_audio.window.guest_ms_max) s_audio.window.guest_ms_max = guest;
      s_audio.window.last = *sample;
    }
  } else {
    if (!s_audio.window.open) {
      AudioWindowSample zero = {0, 0, 0, 0};
      window_start(zero, epoch, "start");
      bits = 3;
    } else if (s_audio.window.epoch != epoch) {
      window_start(s_audio.window.last, epoch, "state-reset");
      bits = 3;
    }
  }
  if (final_report) {
    s_audio.window.final_done = true;
    s_audio.window.reason = "final";
    return 3;
  }
  if (bits) return bits;
  // start_seconds moves only in a report or a restart, so each later mark answers 1 until the
  // report is made. Starting at 10.0, a sample at 11.9 gives 0 and one at 12.0 gives 1.
  if (s_audio.window.last.seconds - s_audio.window.start_seconds >= 2.0) {
    s_audio.window.reason = "window";
    bits |= 1;
  }
  return bits;
}

void audio_window_report(const AudioStats* s, const AudioBackendInfo* backend) {
  if (!s_audio.window.open || !s) return;
  // A counter below its previous value means the statistics were cleared. Restarting drops prev,
  // so the unsigned differences further down cannot wrap.
  if (s_audio.window.have_prev &&
      (s->produced < s_audio.window.prev.produced || s->underflows < s_audio.window.prev.underflows ||
       s->missing_frames < s_audio.window.prev.missing_frames || s->dropped < s_audio.window.prev.dropped ||
       s->consumed < s_audio.window.prev.consumed)) {
    AudioWindowSample last = s_audio.window.last;
    window_start(last, s_audio.window.epoch, "counter-reset");
  }
  char line[512];
  // Read after the possible restart, so that all the lines carry the new number.
  unsigned e = s_audio.window.number;
  std::snprintf(line, sizeof line, "audio totals e=%u f=%u p=%llu c=%llu fill=%u hz=%d", e, s_audio.window.last.frames,
                (unsigned long long)s->produced, (unsigned long long)s->consumed, s->occupancy, s_audio.window.last.hz);
  emit(line);
  std::snprintf(line, sizeof line, "audio losses e=%u uf=%llu miss=%llu drop=%llu", e,
                (unsigned long long)s->underflows, (unsigned long long)s->missing_frames,
                (unsigned long long)s->dropped);
  emit(line);
  double secs = s_audio.window.last.seconds - s_audio.window.start_seconds;
  // 120 frames over 2.0 seconds give 60; a window of no length gives 0 instead of a division by
  // zero.
  double fps = secs > 0 ? s_audio.window.frames / secs : 0;
  std::snprintf(line, sizeof line,
                "audio window e=%u reason=%s seconds=%.6g frames=%u fps=%.6g guest_ms=%.6g gap_ms=%.6g (includes "
                "pauses)",
                e, s_audio.window.reason, secs, s_audio.window.frames, fps, s_audio.window.guest_ms_max,
                s_audio.window.gap_ms_max);
  emit(line);
  if (s_audio.window.have_prev) {
    std::snprintf(line, sizeof line, "audio delta e=%u valid=1 uf=%llu miss=%llu drop=%llu", e,
                  (unsigned long long)(s->underflows - s_audio.window.prev.underflows),
                  (unsigned long long)(s->missing_frames - s_audio.window.prev.missing_frames),
                  (unsigned long long)(s->dropped - s_audio.window.prev.dropped));
  } else {
    std::snprintf(line, sizeof line, "audio delta e=%u valid=0 uf=0 miss=0 drop=0", e);
  }
  emit(line);
  if (backend) {
    char req[32], act[32], vid[24], aud[24], dev[104];
    cut_utf8(req, backend->requested_renderer, 24);
    cut_utf8(act, backend->actual_renderer, 24);
    cut_utf8(vid, backend->video_driver, 16);
    cut_utf8(aud, backend->audio_driver, 16);
    cut_utf8(dev, backend->audio_device, 96);
    std::snprintf(line, sizeof line, "audio backend requested=%s actual=%s video=%s audio=%s", req, act, vid, aud);
    emit(line);
    std::snprintf(line, sizeof line, "audio output device=%s rate=%d", dev, s_audio.window.last.hz);
    emit(line);
  }
  std::memcpy(&s_audio.window.prev, s, sizeof *s);
  s_audio.window.have_prev = true;
  // The next window begins at the sample where this one ended, so no time falls between reports;
  // the number e stays the same.
  s_audio.window.start_seconds = s_audio.window.last.seconds;
  s_audio.window.frames = 0;
  s_audio.window.gap_ms_max = 0;
  s_audio.window.guest_ms_max = 0;
  s_audio.window.reason = "window";
}
