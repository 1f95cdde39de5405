// The emulated console: one `Snes` record that owns the CPU register file, APU,
// PPU, DMA controller and cartridge, points at work RAM, and keeps the
// console's time: a 64-bit master clock and the beam position (H in master
// clocks within the line, V line). The machine's clock lags behind the CPU's
// (`CpuState.master`) and is caught up before every timed access.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/machine/machine_record.h"

struct Apu;
struct Ppu;
struct Dma;
struct Cart;
struct StateStream;

constexpr uint32_t SNES_CLOCKS_PER_LINE = 1364;
constexpr uint32_t SNES_CLOCKS_SHORT_LINE = 1360;
constexpr uint32_t SNES_LINES_PER_FRAME = 262;
constexpr uint32_t SNES_PICTURE_LINES = 225;    // V-blank from line 225
constexpr uint64_t SNES_CLOCKS_PER_FRAME = 357368;  // 262 lines of 1364 master clocks
constexpr uint64_t SNES_MASTER_CLOCK_HZ = 21477270;
// The simulation rate: guest fields per second of emulated time, as the host
// paces them.
constexpr double SNES_FIELDS_PER_SECOND = 60.098811862;
constexpr uint32_t SNES_WRAM_SIZE = 131072;

// The machine's own 65816 register file (24 bytes as stored).
struct CpuRegisters {
  uint16_t a, x, y, s, d, pc;
  uint8_t pb, db;
  uint8_t c, z, v, n, i, d_flag, x_flag, m_flag, e;
  uint8_t spare;
};
static_assert(sizeof(CpuRegisters) == 24, "CpuRegisters is stored as 24 bytes");

uint8_t cpu_registers_pack_p(const CpuRegisters* r);
void cpu_registers_unpack_p(CpuRegisters* r, uint8_t p);

struct Snes {
  CpuRegisters* cpu;
  Apu* apu;
  Ppu* ppu;
  Dma* dma;
  Cart* cart;
  uint16_t pad1_buttons;
  uint16_t pad2_buttons;
  // Joypad serial state ($4016/$4017).
  uint8_t strobe;
  uint8_t serial_count1;
  uint8_t serial_count2;
  uint8_t spare0;
  uint16_t latched_pad1;
  uint16_t latched_pad2;
  uint8_t spare1[4];
  uint32_t wram_port;  // WMADD, 17 bits
  uint8_t* ram;        // g_ram, 131,072 bytes, not owned
  uint8_t nmi_flag;
  uint8_t paced_access;
  uint8_t catch_up_guard;
  uint8_t line_render;
  uint8_t odd_field;
  uint8_t frame_hidden;  // set while a frame runs whose picture will not be shown (not saved)
  uint8_t spare2[2];
  uint64_t master;  // master clocks since power-on
  // ---- Timing block (96 bytes from here to the end, saved as held) ----
  uint16_t h;  // master clocks into the current line
  uint16_t v;  // line 0..261
  uint32_t reserved0;
  double apu_owed_cycles;
  uint8_t hirq_enable;
  uint8_t virq_enable;
  uint8_t nmi_enable;
  uint8_t reserved1;
  uint16_t htime;
  uint16_t vtime;
  uint8_t nmi_latch;
  uint8_t irq_flag;  // TIMEUP
  uint16_t reserved2;
  uint32_t irq_count;
  uint32_t frames_without_irq;
  uint16_t frame_without_irq_vtime;
  uint8_t irq_this_frame;
  uint8_t reserved3;
  uint32_t missed_irq_points;
  uint32_t last_missed_point;  // V << 16 | H target
  uint16_t last_missed_line;
  uint16_t last_missed_distance;
  uint32_t vtime_behind_writes;
  uint16_t vtime_behind_value;
  uint16_t vtime_behind_line;
  uint8_t reserved4[20];
  uint8_t vblank;
  uint8_t beam_hdma_off;  // 1 = the caller runs HDMA, the beam does not
  uint8_t auto_joypad_enable;
  uint8_t reserved5;
  uint16_t auto_joypad_busy;  // master clocks left
  uint8_t wrio_bit7;
  uint8_t wrmpya;
  uint16_t rdmpy;
  uint16_t wrdiv;
  uint16_t rddiv;
  uint8_t reserved6[2];
};
static_assert(sizeof(Snes) - offsetof(Snes, h) == 96, "timing block is 96 bytes");

// g_snes, the one machine (null before it is created), is in the machine record.

// ---- Creation and lifetime ----
// Creates a machine; also hands the PPU and the audio output their view of the
// current machine (snes_link_parts).
Snes* snes_new(uint8_t* wram);
// The PPU's host (the machine's Ppu, the beam, the counter latch, HDMAEN, the
// frame counter) and the audio output's S-DSP, both read from g_snes when asked.
// A stand-in machine that is not made by snes_new installs them with this.
void snes_link_parts();
void snes_free(Snes* snes);
void snes_reset(Snes* snes, bool hard);
void snes_transfer_state(Snes* snes, StateStream* stream);
void snes_state_version_set(uint32_t version);
uint32_t snes_state_version();  // 0 stored means 15

// ---- Time ----
void snes_run_to(Snes* snes, uint64_t target, bool report_stalls, bool extend_target);
// snes_catch_up's walk (the clock-scale hook applied first).
void snes_catch_up_walk(Snes* snes, uint64_t target);
// The beam brought to the CPU's clock target. Where it stands there already
// (a register access inside an interpreted instruction, whose start the run
// loop brought the beam to) nothing moves: answered here, without the call.
inline void snes_catch_up(Snes* s, uint64_t target) {
  if (s && !g_machine.console.clock_scale_hook && target == s->master) return;
  snes_catch_up_walk(s, target);
}
// snes_catch_up where it is a move of the beam within its line that passes no
// event (no H-blank or HDMA point, IRQ point, line end or joypad read): made,
// true; else nothing done, false. quiet_until (when given) is set to the
// master clock below which a later move from the beam's new place stays as
// quiet, while nothing else moves the beam or changes the machine: 0 when the
// call made no such move.
bool snes_catch_up_quiet(Snes* snes, uint64_t target, uint64_t* quiet_until = nullptr);
// The quiet move itself: the beam to target (after it, within its line, short
// of every event).
inline void snes_quiet_move(Snes* s, uint64_t target) {
  const uint32_t n = uint32_t(target - s->master);
  s->h = uint16_t(s->h + n);
  s->auto_joypad_busy = s->auto_joypad_busy > n ? uint16_t(s->auto_joypad_busy - n) : 0;
  s->vblank = s->v > 224;
  s->master = target;
}
// The CPU's IRQ input: the machine's own IRQ flag, else the cartridge chip's line.
bool machine_irq_line();
void snes_catch_up_fixed(Snes* snes, uint64_t target);
void snes_run_to_plain(Snes* snes, uint64_t target);
void snes_advance_by(Snes* snes, uint64_t n);
// n clocks charged to the CPU (counted in the DMA charge clocks): given to the
// advance hook, else the machine catches up to its clock + n.
void snes_charge(Snes* snes, uint64_t n);
// The same, but without an advance hook the machine advances by n directly
// (snes_advance_by): a whole DMA charged at once.
void snes_charge_direct(Snes* snes, uint64_t n);
uint32_t snes_advance_beam(Snes* snes, uint32_t n, bool events, uint64_t* stalls_out);
void snes_beam_at(Snes* snes, uint64_t time, int64_t* h, int* v, bool* is_short);
uint32_t snes_line_length(Snes* snes, int line, bool odd);
uint64_t snes_clocks_for_lines(Snes* snes, uint32_t count);
uint64_t snes_clocks_until_line(Snes* snes, int line);
uint32_t snes_clocks_until_irq(Snes* snes);
bool snes_irq_offset_scan(Snes* snes, uint64_t base, uint64_t* out);
bool snes_dram_refresh_at_beam();
uint64_t snes_next_refresh_time(Snes* snes, uint64_t t);
uint64_t snes_dma_charge_clocks();  // statistics

// ---- Switches and hooks ----
void snes_set_beam_hdma(bool on);
void snes_set_line_render(bool on);
void snes_set_beam_irq(bool on);
void snes_set_nmi_flag_raise(bool on);
// SnesAdvanceHook, SnesClockScaleHook, SnesWriteWatch: hardware_record.h.
void snes_set_advance_hook(SnesAdvanceHook fn);
void snes_set_clock_scale_hook(SnesClockScaleHook fn);
void snes_set_write_watch(SnesWriteWatch fn);
SnesWriteWatch snes_write_watch();
void snes_set_clock_frozen(bool on);

// ---- CPU registers $4016/$4017, $4200-$421F ----
// open_bus is the last value on the CPU's data bus: RDNMI's bits 4-6 are it.
uint8_t cpu_reg_read(Snes* snes, uint16_t address, uint8_t open_bus);
void cpu_reg_write(Snes* snes, uint16_t address, uint8_t value);
// The same on the current machine (nothing, or 0, without one): the I/O bridges' way in.
inline uint8_t machine_cpu_reg_read(uint16_t address, uint8_t open_bus) { return cpu_reg_read(g_snes, address, open_bus); }
inline void machine_cpu_reg_write(uint16_t address, uint8_t value) { cpu_reg_write(g_snes, address, value); }

// ---- PPU callbacks installed by snes_reset ----
void snes_hv_latch_hook(uint16_t* dot, uint16_t* line);
bool snes_beam_position_hook(uint16_t address, int64_t* h, int* v);

bool snes_reg_trace_enabled();

// ---- APU settle of owed cycles ----
void snes_apu_settle(Snes* snes);
// The same on a machine (not null) with the timing mode as it stands
// (apu_master_clock_mode) at hand.
void snes_apu_settle_in(Snes* snes, bool master_clock);
void snes_apu_settle_stats(uint64_t* settles, uint64_t* cycles);
// The APU cycles (guest-clock form) owed for master clocks of CPU time:
// 32,040 x 32 APU cycles per 1,364 x 262 x 60 master clocks.
inline double snes_apu_owed_for(uint64_t master_clocks) {
  // (A clock count is far under 2^63: converted as a signed one, the same value.)
  return (double)(int64_t)master_clocks * 1025280.0 / 21442080.0;
}
// What a settle takes of the cycles owed (at most 10,000): the whole cycles
// it runs; *owed keeps the rest.
inline uint64_t snes_apu_settle_take(double* owed) {
  double o = *owed;
  if (o > 10000.0) o = 10000.0;
  if (o < 0) o = 0;
  const uint64_t whole = uint64_t(int64_t(o));  // o in [0, 10000]
  *owed = o - double(whole);
  return whole;
}
// Counts settles that ran these cycles in all, as snes_apu_settle counts its own
// (inline: the deferring catch-up after each writing instruction counts).
inline void snes_apu_settles_count(uint64_t settles, uint64_t cycles) {
  g_machine.console.settles += settles;
  g_machine.console.settle_cycles += cycles;
}

uint16_t snes_bit_reverse16(uint16_t value);
