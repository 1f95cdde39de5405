// The CPU side of CPU-APU clocking: how APU time relates to the CPU's master
// clock in the two timing modes, the frame accounting of the APU's share, the
// catch-up operations that run the machine's APU up to the CPU, and the
// machine-timing services beside the APU clock (speculative step budget, CPU
// overclock, port hooks). The port event queue itself is the APU's
// (audio/apu_sync.cpp).
#include "lumenforge/machine/apu_clock.h"

#include <cstdio>
#include <cstring>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_output.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/cpu/hot_state.h"
#include "lumenforge/cpu/interp_options.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/machine/snes.h"

namespace {

constexpr uint64_t kMasterPerSecond = SNES_MASTER_CLOCK_HZ;
// Equals 2 * 60 * 17088: two ticks per cycle, 60 frames of APU_CYCLES_PER_FRAME.
constexpr uint64_t kTicksPerSecond = 2050560;  // two ticks per SPC700 cycle
constexpr uint64_t kMasterPerFrame = SNES_CLOCKS_PER_FRAME;

// ---- Options ----
// Read once from the environment at the first use: the same for every machine.
struct SyncOptions {
  bool read = false;
  bool master_clock = false;
  int64_t lead = 0;
  // Remembers that a lead was given in the environment, so that apu_master_clock_mode_set leaves
  // it alone.
  bool lead_set = false;
  int64_t kr = 0;
  int64_t kw = 0;
  double touch = 1.0;
  bool phase_ms = false;
};
SyncOptions g_opt;

// Fills g_opt once; later changes to the environment have no effect. The touch setting is in
// 256ths: 512 gives a factor of 2.0, while zero or a negative value gives 1.0.
const SyncOptions& opts() {
  if (!g_opt.read) {
    const char* mc = env_raw("LUMENFORGE_APU_MASTER_CLOCK");
    g_opt.master_clock = mc && std::strcmp(mc, "1") == 0;
    const char* lead = env_raw("LUMENFORGE_APU_LEAD");
    g_opt.lead_set = lead != nullptr;
    g_opt.lead = env_value_integer(lead, 0);
    g_opt.kr = env_integer("LUMENFORGE_APU_KR", 0);
    g_opt.kw = env_integer("LUMENFORGE_APU_KW", 0);
    long long touch = env_integer("LUMENFORGE_APU_TOUCH_CYCLES", 0);
    g_opt.touch = touch > 0 ? double(touch) / 256.0 : 1.0;
    g_opt.phase_ms = interp_opt_phase_ms();
    g_opt.read = true;
  }
  return g_opt;
}

// ---- The machine's timing state (g_machine.apu_clock) ----
constexpr ApuClockRecord& g_clock = g_machine.apu_clock;
// These references name parts of g_machine and hold no state of their own; a write through them
// changes the machine record itself.
constexpr ApuFrameShare& g_share = g_machine.apu_clock.frame;
constexpr StepBudget& g_budget = g_machine.apu_clock.budget;
constexpr ApuPortHooks& g_port_hooks = g_machine.apu_clock.port_hooks;
constexpr Overclock& g_overclock = g_machine.apu_clock.overclock;

// Whether this thread runs the overclocked CPU: a mark of the thread, not of
// a machine (the machine's CPU thread sets it).
thread_local bool t_overclock = false;

// An APU bound with apu_timing_bind wins over the one of g_snes. Null when there is neither, which
// callers must handle.
Apu* timing_apu() {
  if (g_clock.bound_apu) return g_clock.bound_apu;
  return g_snes ? g_snes->apu : nullptr;
}

// The three clocks that a fold moves. Each falls back on its own to the machine's clock when
// overclock_set_clock_refs gave no pointer for it.
uint64_t* oc_master() { return g_overclock.master ? g_overclock.master : machine_cpu_master_ptr(); }
uint64_t* oc_insn() { return g_overclock.insn_master ? g_overclock.insn_master : const_cast<uint64_t*>(machine_cpu_insn_master_ptr()); }
uint64_t* oc_touch() { return g_overclock.last_apu_touch ? g_overclock.last_apu_touch : &g_io_counters.master_at_settle; }

// Folding sets the clock back, so a target on that clock must move back by the same amount to stay
// equally far away. If the fold gains 500 clocks, a target of 10000 becomes 9500; it stops at 0
// instead of wrapping.
uint64_t oc_clock_scale_hook(uint64_t target, uint64_t unscaled) {
  (void)unscaled;
  uint64_t before = g_overclock.gained;
  overclock_fold_clock();
  uint64_t delta = g_overclock.gained - before;
  return target > delta ? target - delta : 0;
}

}  // namespace

// ---- Modes and options ----
bool apu_master_clock_mode() { return opts().master_clock; }
void apu_master_clock_mode_set(bool on) {
  // Forces the environment read first; otherwise the first later call of opts() would overwrite
  // the mode set here.
  opts();
  g_opt.master_clock = on;
  if (!g_opt.lead_set) g_opt.lead = 0;
}
int64_t apu_lead_clocks() { return opts().lead; }
int64_t apu_kr_ticks() { return opts().kr; }
int64_t apu_kw_ticks() { return opts().kw; }
bool apu_refresh_at_beam() { return snes_dram_refresh_at_beam(); }
double apu_touch_cycles_factor() { return opts().touch; }

void apu_set_clock_hook(uint64_t (*fn)()) { g_clock.clock_hook = fn; }
void apu_set_access_lead_hook(bool (*fn)(uint16_t, int64_t*)) { g_clock.lead_hook = fn; }
void apu_set_port_accesses(uint8_t accesses) { g_clock.port_accesses = accesses; }
void apu_timing_bind(Apu* apu) { g_clock.bound_apu = apu; }
Apu* apu_timing_apu() { return timing_apu(); }

// The hook replaces the CPU's clock for APU timing only; the overclock code reads its clock
// through oc_master and does not see it.
uint64_t cpu_master_clock() { return g_clock.clock_hook ? g_clock.clock_hook() : machine_cpu_master(); }

// ---- Master clock to APU time ----
void apu_ticks_for_master(uint64_t* ticks, uint64_t* remainder) {
  uint64_t master = cpu_master_clock();
  // The configured lead is the default. During a port sync (address not 0) the lead hook may
  // replace it; without a hook, the access offset of that address does, unless it is the all-ones
  // "none" value. A hook that returns false keeps the default.
  int64_t lead = opts().lead;
  uint16_t address = apu_port_sync_address();
  if (address) {
    int64_t l = 0;
    if (g_clock.lead_hook) {
      if (g_clock.lead_hook(address, &l)) lead = l;
    } else {
      uint32_t off = machine_access_offset(address, 0xFFFFFFFFu);
      if (off != 0xFFFFFFFFu) lead = off;
    }
  }
  // Each counted port access adds 4 master clocks: clock 1000, lead 6 and 2 accesses give 1014.
  // The sum is signed because a lead may be negative, and is cut at 0 before it becomes unsigned.
  int64_t ts = int64_t(master) + lead + 4 * int64_t(g_clock.port_accesses);
  uint64_t t = ts > 0 ? uint64_t(ts) : 0;
  // The test for master > 0 keeps master - 1 from wrapping.
  if (g_snes && master > 0 && snes_dram_refresh_at_beam()) {
    int64_t h = 0;
    int v = 0;
    bool sh = false;
    snes_beam_at(g_snes, master - 1, &h, &v, &sh);
    uint64_t line_start = master - 1 - uint64_t(h);
    // The refresh point lies 538 clocks after the line start rounded down to a multiple of 8. With
    // a line start of 1364 the point is 1360 + 538 = 1898, so a time of 1900 has the 40 refresh
    // clocks behind it and becomes 1940.
    uint64_t point = (line_start & ~uint64_t(7)) + 538;
    if (t >= point) t += 40;
  }
  // Whole seconds are converted apart from the rest because t * kTicksPerSecond would overflow 64
  // bits once t passes about 9e12 clocks. The split loses no precision, as a whole second is a
  // whole number of ticks.
  uint64_t whole = (t / kMasterPerSecond) * kTicksPerSecond;
  uint64_t part = ((t % kMasterPerSecond) * kTicksPerSecond) / kMasterPerSecond;
  if (ticks) *ticks = whole + part;
  // This is the tick count within the current second, not what the division left over.
  if (remainder) *remainder = part;
}

// Turns ticks into an APU cycle target: half the ticks, less master_offset, never below 0. A
// target from 4096 cycles behind the APU to 4194304 ahead (about four seconds) is taken as it is.
uint64_t apu_sync_target(uint64_t ticks) {
  int64_t c = int64_t(ticks / 2) - g_clock.master_offset;
  Apu* apu = timing_apu();
  if (!apu) return c > 0 ? uint64_t(c) : 0;
  int64_t diff = c - int64_t(apu->cycle_counter);
  if (diff >= -4096 && diff <= 4194304) return c > 0 ? uint64_t(c) : 0;
  // The two clocks jumped apart (a state load): re-align instead of running.
  g_clock.master_offset = int64_t(ticks / 2) - int64_t(apu->cycle_counter);
  return apu->cycle_counter;
}

uint64_t apu_target_now() {
  uint64_t ticks = 0;
  apu_ticks_for_master(&ticks, nullptr);
  // The kw setting holds the target back by that many ticks, cut at 0 before the unsigned
  // conversion.
  int64_t t = int64_t(ticks) - opts().kw;
  return apu_sync_target(t > 0 ? uint64_t(t) : 0);
}

// ---- Frame state ----
bool frame_in_progress() { return g_share.in_progress; }
void apu_frame_state_get(uint64_t* start, bool* in_progress) {
  if (start) *start = g_share.start_master;
  if (in_progress) *in_progress = g_share.in_progress;
}
void apu_frame_state_set(uint64_t start, bool in_progress) {
  g_share.start_master = start;
  g_share.in_progress = in_progress;
  // Whoever changes in_progress in this file closes the step gate afterwards; a new writer has to
  // do the same.
  step_gate_close();
}

void apu_frame_begin(uint64_t master, uint32_t frame) {
  apu_set_frame_number(frame);
  g_share.start_master = master;
  g_share.in_progress = true;
  step_gate_close();
  g_share.scaled_frame_start = master;
  // Takes over the base that the previous apu_frame_end worked out, so scaled APU time runs on
  // without a gap from frame to frame.
  g_share.scaled_base = g_share.next_scaled_base;
}

// Sets the counters and bases to zero but keeps the scaling switch, the phase totals and the bound
// APU.
void apu_frame_timing_reset() {
  apu_set_frame_number(0);
  g_share.in_progress = false;
  step_gate_close();
  g_share.start_master = 0;
  g_share.scaled_frame_start = 0;
  g_share.scaled_base = 0;
  g_share.next_scaled_base = 0;
  g_share.last_share = 0;
  g_clock.master_offset = 0;
}

ApuFrameTiming apu_frame_timing_get() {
  return {g_share.scaled_frame_start, g_share.scaled_base, g_share.next_scaled_base, g_share.last_share};
}
// The counterpart of apu_frame_timing_get, with apu_target standing for next_scaled_base. It does
// not carry start_master or in_progress; those go through apu_frame_state_set.
void apu_frame_timing_set(const ApuFrameTiming& t) {
  g_share.scaled_frame_start = t.frame_start_master;
  g_share.scaled_base = t.apu_base;
  g_share.next_scaled_base = t.apu_target;
  g_share.last_share = t.apu_advance;
  step_gate_close();
}

void apu_frame_end(Apu* apu, uint64_t master, uint32_t frame_after) {
  // With audio suppressed the frame is only marked as over: the APU does not run and
  // next_scaled_base does not advance.
  if (!apu || audio_suppressed()) {
    g_share.in_progress = false;
    step_gate_close();
    return;
  }
  machine_lock();
  // While this is set, the catch-up functions leave out their own cycle statistics; the
  // guest-clock branch below counts the cycles itself, and they would otherwise be counted twice.
  g_share.in_frame_end = true;
  if (apu_master_clock_mode()) {
    if (!apu_catch_up_to(apu, apu_target_now(), 16777216))
      std::fprintf(stderr, "[apu] frame-boundary master-clock sync timed out\n");
  } else {
    uint64_t target;
    if (g_share.scaling) {
      uint64_t elapsed = master > g_share.scaled_frame_start ? master - g_share.scaled_frame_start : 0;
      // A scaled frame gives the APU time in proportion to its real length, but never less than
      // one normal frame: 714736 clocks, two frames, give 34176 cycles, and a frame of half the
      // length still gives 17088.
      uint64_t share = elapsed * APU_CYCLES_PER_FRAME / kMasterPerFrame;
      if (share < APU_CYCLES_PER_FRAME) share = APU_CYCLES_PER_FRAME;
      g_share.last_share = share;
      g_share.next_scaled_base = g_share.scaled_base + share;
      target = g_share.next_scaled_base;
    } else {
      // Without scaling the target follows from the frame count alone: after frame 3 it is 51264,
      // however long the frames took.
      target = uint64_t(frame_after) * APU_CYCLES_PER_FRAME;
    }
    uint64_t t0 = opts().phase_ms ? audio_clock_ns() : 0;
    // The producer tag is put back after the run, so that the caller's samples keep their own
    // attribution.
    int tag = audio_stats_producer();
    audio_stats_set_producer(1);
    uint64_t before = apu->cycle_counter;
    bool ok = apu_catch_up_apu(apu, target);
    audio_stats_add_apu_cycles(true, apu->cycle_counter - before);
    audio_stats_set_producer(tag);
    if (!ok) std::fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
    if (opts().phase_ms) {
      g_share.phase_ms_total += double(audio_clock_ns() - t0) / 1e6;
      g_share.phase_ms_count++;
    }
  }
  g_share.in_frame_end = false;
  g_share.in_progress = false;
  step_gate_close();
  machine_unlock();
}

static_assert(APU_CYCLES_PER_FRAME == 17088 && kMasterPerFrame == 357368, "the frame position map's constants");

// Unscaled, a position counts from start_master, with the last clock of a frame as its limit. A
// scaled frame can run longer than that, so its limit is all ones and its base is the accumulated
// one.
ApuFramePositionMap apu_frame_position_map() {
  if (!g_share.scaling)
    return {g_share.start_master, kMasterPerFrame - 1, uint64_t(apu_frame_number()) * APU_CYCLES_PER_FRAME};
  return {g_share.scaled_frame_start, ~uint64_t(0), g_share.scaled_base};
}

namespace {
inline uint64_t frame_position_at(uint64_t a) { return apu_frame_position_mapped(apu_frame_position_map(), a); }
inline uint64_t frame_position() {
  // The boosted clock has to be folded back before it is read, or the position would run ahead of
  // real frame time.
  if (g_overclock.percent > 100 && t_overclock) overclock_fold_clock();
  return frame_position_at(cpu_master_clock());
}
}  // namespace

uint64_t apu_frame_position() { return frame_position(); }
uint64_t apu_frame_position_at(uint64_t master) { return frame_position_at(master); }
// True when the CPU's master clock can be used directly: no hook replaces it and this thread has
// nothing to fold.
bool apu_frame_position_plain() { return !g_clock.clock_hook && !(g_overclock.percent > 100 && t_overclock); }
bool apu_frame_guest_clock_plain(bool* scaling) {
  *scaling = g_share.scaling;
  return g_share.in_progress && !opts().master_clock && apu_frame_position_plain();
}

// Writes the position whatever the result, so a caller that gets false can pass it on to a
// catch-up. No APU counts as settled.
bool apu_frame_port_sync_settled(uint64_t* position) {
  *position = frame_position();
  Apu* apu = timing_apu();
  return !apu || apu_catch_up_settled(apu, *position);
}

void apu_frame_scaling_enable() {
  g_share.scaling = true;
  step_gate_close();
}
bool apu_frame_scaling_enabled() { return g_share.scaling; }
// Length of the last frame against a normal one: a share of 34176 gives 2.0. It is 1.0 without
// scaling and before the first scaled frame has ended.
double apu_frame_ratio() {
  if (g_share.scaling && g_share.last_share) return double(g_share.last_share) / double(APU_CYCLES_PER_FRAME);
  return 1.0;
}

bool apu_phase_ms_enabled() { return opts().phase_ms; }
void apu_phase_ms_query(double* ms, uint64_t* count) {
  if (ms) *ms = g_share.phase_ms_total;
  if (count) *count = g_share.phase_ms_count;
}

// ---- Catch-up ----
namespace {
// The chunks of a catch-up that has something to run (apu_catch_up_apu).
__attribute__((noinline)) bool catch_up_in_chunks(Apu* apu, uint64_t cpu_time) {
  // Upper limit for one call, in APU cycles: 61 full chunks of 17088 and a last one of 6208. If
  // the APU is still behind after that, the result is false.
  uint64_t total = 1048576;
  uint64_t before = apu->cycle_counter;
  bool ok = true;
  for (;;) {
    uint64_t chunk = total < APU_CYCLES_PER_FRAME ? total : APU_CYCLES_PER_FRAME;
    ok = apu_catch_up_chunk(apu, cpu_time, chunk);
    total -= chunk;
    if (ok || total == 0) break;
    // Let the audio callback drain the ring while a long catch-up runs.
    if (machine_lock_depth() > 0) {
      // Other threads may take the mutex in this gap, so a caller that holds it must not rely on
      // guarded state being unchanged across a catch-up.
      machine_unlock();
      machine_lock();
    }
  }
  if (!g_share.in_frame_end) audio_stats_add_apu_cycles(false, apu->cycle_counter - before);
  return ok;
}
}  // namespace

// True also without an APU, since there is nothing to wait for.
bool apu_catch_up_apu(Apu* apu, uint64_t cpu_time) {
  if (!apu || apu_catch_up_settled(apu, cpu_time)) return true;
  return catch_up_in_chunks(apu, cpu_time);
}

bool apu_catch_up(uint64_t cpu_time) { return apu_catch_up_apu(timing_apu(), cpu_time); }

// Runs the APU until its counter is past the target, within budget cycles. The apu must not be
// null. A stop raised during the run also ends it with true; false means only that the budget ran
// out.
bool apu_catch_up_to(Apu* apu, uint64_t target, uint64_t budget) {
  apu->stopped = 0;
  apu->catching_up = 1;
  apu->catch_up_target = target;
  uint64_t before = apu->cycle_counter;
  bool r;
  for (;;) {
    if (apu->cycle_counter > target || apu->stopped) {
      r = true;
      break;
    }
    if (budget == 0) {
      r = false;
      break;
    }
    // The extra cycle is needed because the loop ends above the target, not at it: from 100 to a
    // target of 150 it asks for 51 cycles.
    uint64_t n = target - apu->cycle_counter + 1;
    if (budget < n) n = budget;
    apu_run(apu, n);
    budget -= n;
  }
  apu->catching_up = 0;
  apu->stopped = 0;
  if (!g_share.in_frame_end) audio_stats_add_apu_cycles(false, apu->cycle_counter - before);
  return r;
}

// ---- Step budget ----
void step_budget_arm(int32_t steps, jmp_buf* jump_back) {
  // The buffer is only pointed to, so the function that called setjmp must not return before the
  // budget has fired or been disarmed.
  step_gate_close();
  g_budget.armed = true;
  g_budget.steps = steps;
  g_budget.jump_back = jump_back;
}
void step_budget_disarm() {
  g_budget.armed = false;
  g_budget.jump_back = nullptr;
}
// A budget of 3 lets two ticks pass and fires on the third. It is disarmed before the jump because
// longjmp does not come back here. Without a jump buffer the budget just ends and the run goes on.
void step_budget_tick_armed() {
  if (--g_budget.steps <= 0) {
    jmp_buf* j = g_budget.jump_back;
    g_budget.armed = false;
    g_budget.jump_back = nullptr;
    if (j) longjmp(*j, 1);
  }
}

// ---- Port hooks ----
uint8_t apu_port_read_hooks(uint16_t address, uint8_t value) {
  // Under an armed budget the port value passes through unchanged, so a speculative run does not
  // set off the read hooks.
  if (g_budget.armed || g_port_hooks.read_count == 0) return value;
  uint8_t v = value;
  // Hooks run in the order they were added, and the first to return true ends the chain. A hook
  // that returns false may still have changed v for the next one.
  for (int k = 0; k < g_port_hooks.read_count; k++)
    if (g_port_hooks.reads[k](address, &v)) break;
  return v;
}

bool apu_port_read_hooks_active() { return !g_budget.armed && g_port_hooks.read_count > 0; }

// Unlike the read chain, this one does not stop early: each hook sees the byte even when an
// earlier one has consumed it.
bool apu_port_write_hooks(uint16_t address, uint8_t value) {
  bool consumed = false;
  for (int k = 0; k < g_port_hooks.write_count; k++)
    if (g_port_hooks.writes[k](address, value)) consumed = true;
  return consumed;
}

// Adding a hook twice succeeds but keeps one entry, so a single removal is enough. Null, or a
// ninth hook, is refused.
template <typename T>
static bool hook_add(T* list, int* count, T hook) {
  if (!hook) return false;
  for (int k = 0; k < *count; k++)
    if (list[k] == hook) return true;
  if (*count >= 8) return false;
  list[(*count)++] = hook;
  return true;
}

template <typename T>
static bool hook_remove(T* list, int* count, T hook) {
  for (int k = 0; k < *count; k++) {
    if (list[k] == hook) {
      // Closes the gap by moving the later entries down, which keeps the calling order of the
      // rest.
      for (int j = k + 1; j < *count; j++) list[j - 1] = list[j];
      (*count)--;
      return true;
    }
  }
  return false;
}

bool apu_port_read_hook_add(ApuPortReadHook h) { return hook_add(g_port_hooks.reads, &g_port_hooks.read_count, h); }
bool apu_port_read_hook_remove(ApuPortReadHook h) { return hook_remove(g_port_hooks.reads, &g_port_hooks.read_count, h); }
bool apu_port_write_hook_add(ApuPortWriteHook h) { return hook_add(g_port_hooks.writes, &g_port_hooks.write_count, h); }
bool apu_port_write_hook_remove(ApuPortWriteHook h) { return hook_remove(g_port_hooks.writes, &g_port_hooks.write_count, h); }

// ---- Overclock ----
void overclock_set_thread(bool on) { t_overclock = on; }
bool overclock_thread() { return t_overclock; }

// Clamped to 100 to 400, where 100 means off: 50 becomes 100 and 1000 becomes 400. An install hook
// takes over the switching completely; the Snes clock scale hook is then not touched.
void overclock_set_percent(uint32_t p) {
  g_overclock.percent = p < 100 ? 100 : p > 400 ? 400 : p;
  bool on = g_overclock.percent > 100;
  if (g_overclock.install)
    g_overclock.install(on);
  else
    snes_set_clock_scale_hook(on ? oc_clock_scale_hook : nullptr);
}

uint32_t overclock_percent() { return g_overclock.percent; }

uint64_t overclock_scale(uint64_t cycles) {
  if (!t_overclock || g_overclock.percent <= 100) return cycles;
  // Rounds up, so a nonzero count never shrinks: 7 cycles at 150 percent give 11.
  return (cycles * g_overclock.percent + 99) / 100;
}

// Squeezes the clocks run since the mark back to normal speed. With the mark at 10000, the clock
// at 10600 and 150 percent, the clock goes back to 10400 and 200 clocks are gained. Does nothing
// off the overclocked thread or when no time has passed.
void overclock_fold_clock() {
  if (!t_overclock || g_overclock.percent <= 100) return;
  uint64_t* m = oc_master();
  uint64_t master = *m;
  if (master <= g_overclock.mark) return;
  uint64_t b = g_overclock.mark + (master - g_overclock.mark) * 100 / g_overclock.percent;
  if (b < master) {
    *m = b;
    uint64_t* insn = oc_insn();
    // The instruction and APU touch times must not lie ahead of the clock that was set back, or
    // unsigned differences against it would wrap.
    if (*insn > b) *insn = b;
    uint64_t* touch = oc_touch();
    if (*touch > b) *touch = b;
    g_overclock.gained += master - b;
  }
  // The folded stretch is now behind the mark, so the next fold does not shrink it a second time.
  g_overclock.mark = b;
}

uint64_t overclock_fold(uint64_t target) { return oc_clock_scale_hook(target, target); }

// Needed after the clock was moved by something other than guest execution; the next fold would
// otherwise shrink that jump as well.
void overclock_mark() { g_overclock.mark = *oc_master(); }

// Moves the frame's gain into the totals; a frame counts as boosted only if it gained something.
// Resetting gained does not disturb oc_clock_scale_hook, which compares it only within one call.
void overclock_frame_end() {
  if (g_overclock.gained) {
    g_overclock.total_gained += g_overclock.gained;
    g_overclock.boosted_frames++;
  }
  g_overclock.gained = 0;
  g_overclock.frames++;
  g_overclock.mark = *oc_master();
}

void overclock_stats(uint64_t* frames, uint64_t* boosted, uint64_t* total) {
  if (frames) *frames = g_overclock.frames;
  if (boosted) *boosted = g_overclock.boosted_frames;
  if (total) *total = g_overclock.total_gained;
}

// The pointers are kept, not the values, so the clocks must outlive their use here. Null returns
// that clock to the machine's own.
void overclock_set_clock_refs(uint64_t* master, uint64_t* insn_master, uint64_t* last_apu_touch) {
  g_overclock.master = master;
  g_overclock.insn_master = insn_master;
  g_overclock.last_apu_touch = last_apu_touch;
}

// Only stores the hook; it is first called at the next overclock_set_percent.
void overclock_set_install_hook(void (*install)(bool on)) { g_overclock.install = install; }

// Null removes the callback, and the extra size is then 0.
void state_extra_size_hook_set(size_t (*callback)()) { g_machine.seams.state_extra_size = callback; }
size_t state_extra_size() { return g_machine.seams.state_extra_size ? g_machine.seams.state_extra_size() : 0; }
