// The SuperFX (GSU): a 16-bit RISC processor on the cartridge that draws into
// a bitmap in the game-pak RAM, reads data through a one-byte ROM buffer and
// runs its program from ROM, RAM or a 512-byte instruction cache.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateStream;
struct GsuState;

using GsuPcHookFn = void (*)(GsuState* gsu, uint32_t pc24, void* user);
using GsuStartFn = int (*)(void* user, GsuState* gsu);
using GsuDoneFn = void (*)(void* user, GsuState* shadow);

struct GsuPcHook {
  uint32_t pc24;
  GsuPcHookFn callback;
  void* user;
};

struct GsuRunRecord {
  uint64_t start;
  uint64_t stop;  // 0 while running
  uint32_t pc24;
};

struct GsuReg {
  uint16_t value;
  uint8_t written;
  uint8_t reserved;
};

struct GsuPixelCache {
  uint16_t tag;
  uint8_t mask;
  uint8_t pixels[8];
};

constexpr uint16_t GSU_SFR_Z = 0x0002;
constexpr uint16_t GSU_SFR_CY = 0x0004;
constexpr uint16_t GSU_SFR_S = 0x0008;
constexpr uint16_t GSU_SFR_OV = 0x0010;
constexpr uint16_t GSU_SFR_GO = 0x0020;
constexpr uint16_t GSU_SFR_R = 0x0040;
constexpr uint16_t GSU_SFR_ALT1 = 0x0100;
constexpr uint16_t GSU_SFR_ALT2 = 0x0200;
constexpr uint16_t GSU_SFR_B = 0x1000;
constexpr uint16_t GSU_SFR_IRQ = 0x8000;
constexpr int GSU_WIDE_W = 800, GSU_WIDE_H = 192;
constexpr size_t GSU_STATE_BYTES = 696;
constexpr int GSU_RUN_LOG = 4096;

struct GsuState {
  // ---- The job: what a replay or a shadow run copies (through `wide`). ----
  uint8_t* rom;
  uint32_t rom_size, rom_mask;
  uint8_t* ram;
  uint32_t ram_size, ram_mask;
  GsuReg r[16];
  uint16_t sfr;
  uint8_t pbr, rombr, rambr, reserved0;
  uint16_t cbr;
  uint8_t scbr, scmr, colr, por, bramr, vcr, cfgr, clsr;
  uint8_t pipeline, reserved1;
  uint16_t latch;
  uint8_t sreg, dreg;
  uint32_t rom_countdown;
  uint8_t rom_buffer;
  uint32_t store_countdown;
  uint16_t store_address;
  uint8_t store_byte;
  uint8_t cache[512];
  uint8_t line_valid[32];
  GsuPixelCache pixel[2];  // primary, secondary
  uint64_t last_master;
  int64_t debt;
  uint8_t irq;
  int32_t last_fetch;
  GsuPcHook* hooks;
  uint16_t hook_count, hook_capacity;
  uint8_t redirect;
  uint16_t redirect_address;
  // Widescreen and replay.
  uint32_t mode;  // 0 off, 1 widescreen replay, 2 shadow run
  uint8_t* back_colour;
  uint8_t* back_coverage;
  uint8_t* front_colour;
  uint8_t* front_coverage;
  GsuState* state_snapshot;
  uint8_t* ram_snapshot;
  uint16_t replay_width, extra_width;
  uint8_t height;
  uint8_t armed, pending, running, front_ready, back_ready;
  uint8_t clear_count;
  uint16_t clear_list[8];
  uint16_t word1, word2;
  uint16_t start_r15, trigger_r15;
  uint16_t address1, address2;
  uint8_t trigger_pbr;
  GsuState* shadow;
  // ---- end of the job ----
  // Shadow copy fields.
  uint8_t* shadow_ram;
  uint8_t shadow_trigger_pbr;
  uint16_t shadow_trigger_r15;
  uint8_t start_result;
  uint8_t run_request;
  GsuStartFn start_callback;
  GsuDoneFn done_callback;
  void* shadow_user;
};

// Bytes of a record that a copy takes over (the job).
constexpr size_t GSU_JOB_BYTES = offsetof(GsuState, shadow) + sizeof(GsuState*);

// Core (gsu_core.cpp).
void gsu_run(GsuState* gsu);
// gsu_run_to's loop over a busy GSU from iteration `counter` on: one gsu_run
// per iteration, until the replay needs serving, the debt is paid (at most 5
// left), the iteration limit is passed or the GSU is idle. Returns the last
// iteration run; the caller goes on from its service and stop tests.
int64_t gsu_run_busy(GsuState* gsu, int64_t counter);
// The same loop for a running chip without PC hooks, outside a replay copy,
// when the debt runs out before the iteration limit (gsu_busy.cpp).
bool gsu_run_busy_fits(const GsuState* gsu, int64_t counter);
int64_t gsu_run_busy_unhooked(GsuState* gsu, int64_t counter);
uint16_t gsu_get_register(GsuState* gsu, int n);
void gsu_set_register(GsuState* gsu, int n, uint16_t value);
uint8_t gsu_peek_ram(GsuState* gsu, uint16_t offset);
bool gsu_running(GsuState* gsu);
uint8_t gsu_bus_read(GsuState* gsu, uint32_t address24);
void gsu_step_clock(GsuState* gsu, uint32_t cycles);
void gsu_cache_flush(GsuState* gsu);
void gsu_flush_pixel_cache(GsuState* gsu, GsuPixelCache* cache);
uint32_t gsu_plot_address(GsuState* gsu, uint8_t x, uint8_t y);
uint8_t gsu_read_pixel(GsuState* gsu, uint8_t x, uint8_t y);
void gsu_start_rom_fetch(GsuState* gsu);
// Called at STOP (gsu_host.cpp).
void gsu_stop_bookkeeping(GsuState* gsu);

// Host (gsu_host.cpp).
GsuState* gsu_new(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);
void gsu_free(GsuState* gsu);
void gsu_reset(GsuState* gsu);
void gsu_run_to(GsuState* gsu, uint64_t master_cycle);
uint8_t gsu_read_register(GsuState* gsu, uint16_t offset);
void gsu_write_register(GsuState* gsu, uint16_t offset, uint8_t value);
uint8_t gsu_rom_read(GsuState* gsu, uint32_t offset);
uint8_t gsu_ram_read(GsuState* gsu, uint32_t offset, uint8_t fallback);
void gsu_ram_write(GsuState* gsu, uint32_t offset, uint8_t value);
bool gsu_irq_line(GsuState* gsu);
void gsu_transfer_state(GsuState* gsu, StateStream* stream);
// True when the last catch-up's time (loaded from a state) lies further than
// slack behind the CPU's master clock, or the owed time beyond slack.
bool gsu_clock_outside(GsuState* gsu, uint64_t cpu_master, uint64_t slack);
int gsu_recent_runs(GsuRunRecord* out, int max);
int gsu_set_pc_hook(GsuState* gsu, uint32_t pc24, GsuPcHookFn callback, void* user);
void gsu_clear_pc_hooks(GsuState* gsu);
void gsu_hook_redirect(GsuState* gsu, uint16_t pc16);

// Widescreen replay and shadow run (gsu_replay.cpp).
void gsu_set_widescreen_mode(GsuState* gsu, uint32_t mode);
uint32_t gsu_widescreen_mode(GsuState* gsu);
int gsu_configure_widescreen(GsuState* gsu, uint16_t extra_width, uint8_t pbr, uint16_t r15, uint16_t address1,
                             uint16_t address2, uint8_t height);
void gsu_set_widescreen_clear_list(GsuState* gsu, const uint16_t* addresses, int count);
void gsu_widescreen_present(GsuState* gsu);
int gsu_widescreen_frame(GsuState* gsu, const uint8_t** colour, const uint8_t** coverage, uint32_t* width,
                         uint32_t* height);
int gsu_widescreen_replay(GsuState* gsu);
int gsu_set_shadow_trigger(GsuState* gsu, uint8_t pbr, uint16_t r15, GsuStartFn start, GsuDoneFn done, void* user);
int gsu_run_copy_hooked(GsuState* source, uint8_t* ram, GsuState* target, const GsuPcHook* hooks, int count);
int gsu_run_copy(GsuState* source, uint8_t* ram, GsuState* target);
// At a start of the GSU (from the $301F write).
void gsu_replay_on_start(GsuState* gsu);
void gsu_replay_free(GsuState* gsu);
// Runs the shadow copy and the pending replay from the catch-up loop.
void gsu_replay_service(GsuState* gsu);
bool gsu_replay_busy(const GsuState* gsu);
