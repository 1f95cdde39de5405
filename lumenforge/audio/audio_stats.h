// Audio pipeline statistics: process-wide counters and an event ring that
// describe the path from the S-DSP to the host device (frames produced,
// consumed, dropped, underflows, ring occupancy, CPU<->APU port traffic and
// the APU cycles spent in each kind of catch-up).
#pragma once
#include <cstddef>
#include <cstdint>

struct AudioStats {
  uint64_t produced;
  uint64_t prod_cpu;
  uint64_t prod_audio;
  uint64_t dropped;
  uint64_t drop_runs;
  uint64_t dropped_audible;
  uint64_t consumed;
  uint64_t trimmed;
  uint64_t underflows;
  uint64_t priming;
  uint64_t missing_frames;
  uint64_t consume_calls;
  uint64_t dsp_writes;
  uint64_t kon_writes;
  uint32_t hiwater;
  uint32_t occupancy;
  uint64_t events;
  uint8_t reserved[8];
  uint64_t stall_credit;
  uint64_t stall_checks;
  int32_t consumer_alive;
  uint8_t zero0[4];
  uint64_t frame_sync_cycles;
  uint64_t port_sync_cycles;
  uint64_t cpu_port_writes;
  uint64_t spc_port_reads;
  uint64_t spc_read_events;
  uint64_t spc_port_writes;
  uint64_t cpu_read_events;
  uint64_t latch_overwrites[4];
  uint8_t comparison[120];
};
static_assert(sizeof(AudioStats) == 368, "AudioStats is 368 bytes");
static_assert(offsetof(AudioStats, stall_credit) == 136, "layout");
static_assert(offsetof(AudioStats, latch_overwrites) == 216, "layout");

enum AudioEventKind : uint8_t {
  AUDIO_EV_CPU_PORT_WRITE = 4,
  AUDIO_EV_SPC_PORT_READ = 5,
  AUDIO_EV_SPC_PORT_WRITE = 6,
  AUDIO_EV_CPU_PORT_READ = 7,
  AUDIO_EV_LATCH_SET = 8,
};

struct AudioEvent {
  uint64_t produced;
  int32_t frame;
  int16_t tag_a;
  uint16_t tag_b;
  uint8_t kind;
  uint8_t port;
  uint8_t value;
  uint8_t zero[3];
};
static_assert(sizeof(AudioEvent) == 24, "AudioEvent is 24 bytes");

constexpr uint32_t AUDIO_EVENT_RING = 65536;

// ---- Recording ----
void audio_stats_set_producer(int tag);
int audio_stats_producer();
// Sets the producer tag and answers the one it replaces.
int audio_stats_swap_producer(int tag);
void audio_stats_produce(int16_t left, int16_t right, bool dropped, uint32_t occupancy);
// queued silent frames that took the ring to occupancy, then dropped ones
// that found it full: the same as that many calls of the above. Returns the
// produced count before them.
uint64_t audio_stats_produce_silence(uint32_t queued, uint64_t dropped, uint32_t occupancy);
void audio_stats_consume(uint32_t count, uint32_t occupancy_after);
void audio_stats_underflow(uint32_t occupancy, uint32_t missing);
void audio_stats_priming(uint32_t occupancy);
void audio_stats_trimmed(uint32_t count, uint32_t occupancy);
void audio_stats_dsp_write(uint8_t address, uint8_t value);
void audio_stats_stall_credit(bool alive, uint64_t cycles);
void audio_stats_add_apu_cycles(bool frame_sync, uint64_t cycles);
void audio_stats_port_write(int port, uint8_t value);
void audio_stats_latch_set(int port, uint8_t value);
void audio_stats_spc_port_read(int port, uint8_t value);
// count reads of the same value in a row: the same as count calls of the above.
void audio_stats_spc_port_reads(int port, uint8_t value, uint64_t count);
// True when an SPC700 read of value from the port would only be counted (it
// is the value read last and no CPU write came since).
bool audio_stats_spc_port_read_quiet(int port, uint8_t value);
// When those reads would only be counted, counts count of them (as
// audio_stats_spc_port_reads) and answers true; else changes nothing.
bool audio_stats_spc_port_reads_quiet(int port, uint8_t value, uint64_t count);
void audio_stats_spc_port_write(int port, uint8_t value);
void audio_stats_cpu_port_read(int port, uint8_t value);
// True when a CPU read of value from the port would change nothing (it is
// the value read last and the SPC700 wrote the port no more since).
bool audio_stats_cpu_port_read_quiet(int port, uint8_t value);
typedef void (*AudioStatsTagHook)(int16_t* tag_a, uint16_t* tag_b);
void audio_stats_set_tag_hook(AudioStatsTagHook hook);

// ---- Queries ----
void audio_stats_snapshot(AudioStats* out);
uint32_t audio_stats_events(uint64_t from_seq, uint32_t n, AudioEvent* out, uint64_t* oldest, uint64_t* next);
uint64_t audio_stats_produced();  // produced count (unlocked read)
uint64_t audio_clock_ms();
uint64_t audio_clock_ns();
uint64_t audio_stats_event_count();
void audio_stats_produced_consumed(uint64_t* produced, uint64_t* consumed);
uint32_t audio_stats_largest_consume();
int audio_stats_no_data(AudioStats* out);
// Clears every counter, the event ring and the per-port tracking (tests, tools).
void audio_stats_reset_all();

// ---- Measurement windows ----
struct AudioWindowSample {
  uint32_t frames;
  double seconds;
  double guest_seconds;
  int32_t hz;
};
struct AudioBackendInfo {
  const char* video_driver;
  const char* audio_driver;
  const char* requested_renderer;
  const char* actual_renderer;
  const char* audio_device;
};
int audio_window_mark(bool enable, const AudioWindowSample* sample, uint64_t epoch, bool final_report);
void audio_window_report(const AudioStats* stats, const AudioBackendInfo* backend);
// The line sink of the window report: the desktop host installs the host log;
// stderr without one.
void audio_window_set_sink(void (*sink)(const char* line));
