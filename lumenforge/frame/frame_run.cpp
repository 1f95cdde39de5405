// Creating, resetting and running the machine one guest frame at a time; the
// frame watchdog; the DRAM refresh charge; the frame-end trace files; and the
// guest thread's link to the interpreter (the main thread resumed up to a
// deadline, interrupt handlers run to their RTI).
#include "lumenforge/frame/frame_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_output.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/backpressure.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/audio/sample_mixer.h"
#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/diag/coverage_capture.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/cpu/interp_cpu.h"
#include "lumenforge/runtime/deadlines.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/machine/io_bridge.h"
#include "lumenforge/machine/joypad.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/machine/saves_link.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/runtime/paced_bus.h"
#include "lumenforge/runtime/recomp_runtime.h"
#include "lumenforge/machine/mod_runtime_hooks.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/step_gate.h"
#include "lumenforge/runtime/watchdog.h"
#include "lumenforge/runtime/dram_refresh.h"
#include "lumenforge/diag/diag_hooks.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/machine/apu_clock.h"
#include "lumenforge/runtime/bridge_bus.h"


namespace {

// ---------------------------------------------------------------- frame-run state
// The host's hooks into the run, the loaded cartridge's battery RAM and
// identity, and the guest's run marks (deadline, interrupt poll, trace hook).
struct FrameRunMarks {
  void (*host_reset_hook)() = nullptr;
  FrameDumpCallback frame_dump = nullptr;
  uint8_t* battery_ram = nullptr;
  uint32_t battery_size = 0;
  char rom_sha256[65] = "";
  const char* board_name = "unknown";
  uint64_t deadline = 0;
  FrameIrqPollFn irq_poll = nullptr;
  FrameTraceFn trace = nullptr;
};
// One machine's frame-run marks.
constinit FrameRunMarks s_run;
// Per thread: whether this thread runs the guest.
thread_local bool t_guest_thread = false;

uint64_t& master_ref() { return *machine_cpu_master_ptr(); }

// ---------------------------------------------------------------- helpers
// The audio statistics' beam tag: the machine's line and position.
void beam_tag(int16_t* v, uint16_t* h) {
  uint16_t line = 0;
  beam_position_get(&line, h);
  *v = int16_t(line);
}

// ---------------------------------------------------------------- trace files
struct TraceFile {
  const char* env;
  const char* path;
  FILE* file;
  bool tried;
  bool dead;
  uint32_t frames;
  uint8_t* shadow;
};
// One set of trace files per process (logs).
TraceFile g_traces[3] = {
    {"LUMENFORGE_WRAM_TRACE_FILE", nullptr, nullptr, false, false, 0, nullptr},
    {"LUMENFORGE_APURAM_TRACE_FILE", nullptr, nullptr, false, false, 0, nullptr},
    {"LUMENFORGE_DSPREG_TRACE_FILE", nullptr, nullptr, false, false, 0, nullptr},
};

// A trace whose writes stopped landing (a full disk) is named once and ends
// there: appended to an earlier run's trace, a cut one would pass for whole.
void trace_write_failed(TraceFile* t, int err) {
  output_write_failure_report(("[" + std::string(t->env) + "]").c_str(), t->path, err);
  t->dead = true;
}

// At exit every open trace is flushed and closed: the frames after its last
// flush reach the file.
void traces_close_at_exit() {
  for (TraceFile& t : g_traces) {
    if (!t.file) continue;
    int err = 0;
    if (!output_file_close(t.file, &err)) trace_write_failed(&t, err);
    t.file = nullptr;
    t.dead = true;
  }
}

void trace_one(TraceFile* t, const uint8_t* bytes, uint32_t count) {
  if (t->dead) return;
  if (!t->tried) {
    t->tried = true;
    t->path = env_raw(t->env);
    if (!t->path || !t->path[0]) {
      t->dead = true;
      return;
    }
    static bool close_registered = false;
    if (!close_registered) {
      close_registered = true;
      atexit(traces_close_at_exit);
    }
    // A trace that cannot be opened (or a FIFO nobody reads at its name) is
    // left off in silence.
    t->file = output_file_open(t->path, FILE_OUTPUT_APPEND);
    t->shadow = static_cast<uint8_t*>(calloc(count, 1));
    if (!t->file || !t->shadow) {
      if (t->file) fclose(t->file);
      t->file = nullptr;
      free(t->shadow);
      t->shadow = nullptr;
      t->dead = true;
      return;
    }
  }
  if (!bytes) return;
  t->frames++;
  const bool first = t->frames == 1;
  for (uint32_t a = 0; a < count; a++) {
    if (first) {
      fprintf(t->file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x00\",\"val\":\"0x%02x\"}\n", t->frames, a, bytes[a]);
    } else if (bytes[a] != t->shadow[a]) {
      fprintf(t->file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n", t->frames, a,
              t->shadow[a], bytes[a]);
    }
    t->shadow[a] = bytes[a];
  }
  int err = 0;
  if (t->frames % 30 == 0 && !output_file_flush(&t->file, &err)) trace_write_failed(t, err);
}

void write_traces(Snes* s) {
  if (!s) return;
  if (!g_traces[0].dead) trace_one(&g_traces[0], s->ram, 8192);
  if (!g_traces[1].dead) trace_one(&g_traces[1], s->apu ? s->apu->aram : nullptr, 65536);
  if (!g_traces[2].dead) {
    uint8_t regs[128];
    const uint8_t* p = nullptr;
    if (s->apu && s->apu->dsp) {
      for (int i = 0; i < 128; i++) regs[i] = dsp_read(s->apu->dsp, uint8_t(i));
      p = regs;
    }
    trace_one(&g_traces[2], p, 128);
  }
}

void fps_count() {
  static int enabled = -1;
  if (enabled < 0) enabled = env_default_off("LUMENFORGE_FPS") ? 1 : 0;
  if (!enabled) return;
  // Whole seconds of the monotonic clock, which no setting of the system
  // clock moves.
  static uint64_t second = 0;
  static int count = 0;
  const uint64_t now = monotonic_ns() / 1000000000u + 1;
  if (now != second) {
    if (second != 0) fprintf(stderr, "[fps] %d fps (frame=%d)\n", count, int(g_frame));
    second = now;
    count = 0;
  }
  count++;
}

}  // namespace

// ================================================================ execution links
//
// The guest's main thread and its interrupt handlers run in the interpreter
// bridge.

CpuState* frx_cpu() { return &g_cpu; }
uint64_t frx_master() { return master_ref(); }
void frx_set_master(uint64_t master) {
  master_ref() = master;
  step_gate_close();
}
void frx_add_cycles(uint64_t cpu_cycles) { master_ref() += cpu_cycles * 6; }
bool frx_flag_i() { return g_cpu.i != 0; }

void frx_push_interrupt_frame(uint32_t resume_pc) {
  CpuState* c = &g_cpu;
  uint8_t p = cpu_state_pack_p(c);
  if (!c->e) {
    bus_write8(c, 0, c->S, uint8_t(resume_pc >> 16));
    c->S = uint16_t(c->S - 1);
  }
  bus_write8(c, 0, c->S, uint8_t(resume_pc >> 8));
  c->S = uint16_t(c->S - 1);
  bus_write8(c, 0, c->S, uint8_t(resume_pc));
  c->S = uint16_t(c->S - 1);
  bus_write8(c, 0, c->S, p);
  c->S = uint16_t(c->S - 1);
  c->i = 1;
  c->d = 0;
  c->P = uint8_t((p & 0xF3) | 0x04);
}

void frx_set_deadline(uint64_t master) {
  s_run.deadline = master;
  bridge_set_deadline(master);
}
uint64_t frx_deadline() { return s_run.deadline; }
void frx_set_irq_poll(FrameIrqPollFn fn) {
  s_run.irq_poll = fn;
  bridge_set_irq_poll(fn);
}
void frx_set_trace(FrameTraceFn fn) {
  s_run.trace = fn;
  instruction_trace_set(fn);
}
FrameTraceFn frx_trace() { return s_run.trace; }

int frx_resume_thread(uint32_t pc) { return interp_resume_thread(&g_cpu, pc & 0xFFFFFF); }
int frx_run_vector(uint32_t handler) { return interp_run_vector(&g_cpu, handler & 0xFFFFFF); }

uint32_t frx_sched_resume_pc() { return bridge_sched_resume_pc(); }
void frx_set_sched_resume_pc(uint32_t pc) { g_bridge.sched_resume_pc = pc & 0xFFFFFF; }
bool frx_take_wai() { return bridge_take_wai(); }
bool frx_take_quiescent() { return bridge_take_quiescent(); }
void frx_pass_time(uint64_t target) {
  const uint64_t now = master_ref();
  if (target <= now) return;
  master_ref() = target;
  step_gate_close();
  bridge_apu_pass_time(&g_cpu, target - now);
}
uint64_t frx_idle_step_end(uint64_t limit, bool quiescent) {
  const uint32_t n = g_snes ? snes_clocks_until_irq(g_snes) : 0;
  const uint64_t now = master_ref();
  uint64_t end;
  if (quiescent && bridge_quiescent_still()) {
    // The thread spins where only an interrupt moves it on, so the lines up
    // to the IRQ point it can take (or limit) pass in one step. Kept for
    // speed: resumed after every line, such spins cost the CPU and SPC700
    // test ROMs' result screens 19 to 128 % more. The thread takes its IRQ
    // at the first instruction past the IRQ point, where line steps take it
    // up to one spin later (the PC stacked can be another of the loop's), so
    // the instruction and cycle counts differ from line steps.
    end = n != 0 && !g_cpu.i ? now + n + 1 : limit;
  } else {
    end = now + (n != 0 ? uint64_t(n < 1363 ? n : 1363) + 1 : SNES_CLOCKS_PER_LINE);
  }
  return end < limit ? end : limit;
}
int frx_bridge_depth() { return g_bridge.depth + g_bridge.sched_depth; }
bool frx_interp_active() { return ::g_interp_active; }
static void frx_bridge_reset() {
  s_run.deadline = 0;
  s_run.irq_poll = nullptr;
  bridge_clear_levels();
}
void frx_set_step_cap(uint32_t steps) { bridge_set_step_cap(steps); }

// ================================================================ machine

// Coverage capture of interpreted code: the reason policy for routines without a
// compiled entry, and a checkpoint for the game when capture is switched off
// and once more at exit.
static void coverage_setup() {
  static bool exit_handler = false;
  tier2_set_reason_policy(compiled_entry_available_check_policy);
  tier2_set_flip_off_hook(tier2_checkpoint_bound);
  if (!exit_handler) {
    exit_handler = true;
    atexit(tier2_checkpoint_bound);
  }
  tier2_reset();
}

Snes* SnesInit(const uint8_t* rom, size_t length) {
  if (g_snes) machine_destroy();
  Snes* s = snes_new(g_ram);
  if (!s) return nullptr;
  g_snes = s;
  snes_set_advance_hook(cpu_clock_advance);
  // Work-RAM writes made through the machine's bus and its data port reach the
  // address watch of the compiled code's write log too.
  snes_set_write_watch(wlog_addr_wram_port);
  interp_bridge_link_machine();
  static const CoverageRuntimeSources coverage_sources = {bridge_read_block, bridge_use_count,
                                                          bridge_use_count_reset, game_id_or_unknown};
  tier2_set_runtime_sources(&coverage_sources);
  cpu_state_init(&g_cpu, g_ram);
  frx_bridge_reset();
  cart_set_clock_source(s->cart, machine_cpu_insn_master_ptr());
  audio_stats_set_tag_hook(beam_tag);
  dma_set_event_hook(diag_dma_event);
  if (length == 0 || !rom) {
    uint8_t* sram = static_cast<uint8_t*>(calloc(2048, 1));
    if (sram) {
      free(s->cart->sram);
      s->cart->sram = sram;
      s->cart->sram_size = 2048;
    }
    if (g_game_info && g_game_info->on_machine_created) g_game_info->on_machine_created();
    if (s->ppu) ppu_reset(s->ppu);
    dma_reset(s->dma);
  } else {
    if (!snes_load(s, rom, length)) {
      g_snes = nullptr;
      snes_free(s);
      return nullptr;
    }
    coverage_setup();
    if (s->cart && s->cart->rom) machine_saves_rom_loaded(s->cart->rom, s->cart->rom_length);
    s_run.rom_sha256[0] = 0;
    uint8_t digest[32];
    if (s->cart && s->cart->rom && sha256_buffer(s->cart->rom, s->cart->rom_length, digest)) {
      for (int k = 0; k < 32; k++) snprintf(s_run.rom_sha256 + 2 * k, 3, "%02x", digest[k]);
    }
    s_run.board_name = s->cart && s->cart->type <= 8 ? cart_type_name(s->cart->type) : "unknown";
    // Coverage identity: the ROM, the program module (the active one, else "main").
    const ProgramModule* m = program_module_active();
    if (!m) m = program_module_find("main");
    tier2_set_identity(s_run.rom_sha256, m ? m->id : "main", m && m->program_digest ? m->program_digest : "",
                       s_run.board_name);
    tier2_set_generation_digest(m && m->generation_digest ? m->generation_digest : "");
    if (g_game_info && g_game_info->on_machine_created) g_game_info->on_machine_created();
    snes_reset(s, true);
    machine_frame_reset();
    s->master = master_ref();
    cpu_registers_native_reset();
  }
  s_run.battery_ram = s->cart ? s->cart->sram : nullptr;
  s_run.battery_size = s->cart ? s->cart->sram_size : 0;
  return s;
}

void machine_destroy() {
  if (!g_snes) return;
  Snes* s = g_snes;
  g_snes = nullptr;
  snes_free(s);
  refresh_quiet_drop();
  s_run.battery_ram = nullptr;
  s_run.battery_size = 0;
}

void machine_reset(uint32_t flags) {
  Snes* s = g_snes;
  g_machine.resets++;
  machine_frame_reset();
  if (s) {
    snes_reset(s, true);
    s->master = master_ref();
    cpu_registers_native_reset();
    if (s->ppu) ppu_reset(s->ppu);
    if (!(flags & 1) && s_run.battery_ram && s_run.battery_size) memset(s_run.battery_ram, 0, s_run.battery_size);
  }
  machine_lock();
  audio_backpressure_reset();
  audio_fade_reset();
  audio_set_machine_epoch(audio_machine_epoch() + 1);
  if (s_run.host_reset_hook) s_run.host_reset_hook();
  machine_unlock();
  if (g_game_info && g_game_info->on_reset) g_game_info->on_reset();
}

const char* machine_rom_sha256() { return s_run.rom_sha256; }
const char* machine_board_name() { return s_run.board_name; }
void machine_set_reset_hook(void (*hook)()) { s_run.host_reset_hook = hook; }
void machine_battery_ram(uint8_t** ram, uint32_t* size) {
  if (ram) *ram = s_run.battery_ram;
  if (size) *size = s_run.battery_size;
}
bool machine_on_guest_thread() { return t_guest_thread; }

void machine_frame_reset() {
  g_frame = 0;
  // The I/O and APU-port access counts start again, the settle mark with
  // them: the reset dropped the owed APU cycles, and the gap left from before
  // it would otherwise be credited again to the fresh APU at the next settle.
  g_io_counters.io_accesses = 0;
  g_io_counters.apu_port_accesses = 0;
  g_io_counters.apu_port_at_settle = 0;
  apu_frame_timing_reset();
  sample_mixer_stop_all();
  refresh_state_set(0, master_ref());
}

static uint16_t clear_opposites(uint16_t pad) {
  if ((pad & 0x30) == 0x30) pad &= uint16_t(~0x30);
  if ((pad & 0xC0) == 0xC0) pad &= uint16_t(~0xC0);
  return pad;
}

int machine_run_frame(uint32_t pad_word) {
  if (!t_guest_thread) {
    t_guest_thread = true;
    overclock_set_thread(true);  // the CPU overclock acts on the guest's thread only
  }
  GameInfo* gi = g_game_info;
  if (gi && gi->before_frame && gi->before_frame(&pad_word) == 0) return 0;
  dsp_capture_mark();
  const uint16_t pad1 = clear_opposites(uint16_t(pad_word & 0xFFF));
  const uint16_t pad2 = clear_opposites(uint16_t((pad_word >> 12) & 0xFFF));
  joypad_multitap_switch_once();
  Snes* s = g_snes;
  if (s) {
    s->pad1_buttons = pad1;
    s->pad2_buttons = pad2;
  }
  input_set_pad(0, pad1);
  input_set_pad(1, pad2);
  apu_frame_begin(master_ref(), g_frame);

  watchdog_arm();
  // Nothing with a destructor may live between here and the long jump back.
  static int lock_depth_at_jump_point;
  lock_depth_at_jump_point = machine_lock_depth();
  if (setjmp(g_watchdog_env) == 0) {
    if (gi && gi->run_frame) gi->run_frame();
  } else {
    // The watchdog cleared the bridge's levels; the frame runner's own
    // deadline and IRQ poll go with them.
    s_run.deadline = 0;
    s_run.irq_poll = nullptr;
    // A trip inside a locked section leaves its levels held: release them.
    while (machine_lock_depth() > lock_depth_at_jump_point) machine_unlock();
  }
  s = g_snes;

  if (s_run.frame_dump && s) s_run.frame_dump(g_frame, s->ram);
  diag_frame_end(g_frame);
  write_traces(s);
  g_frame++;
  tier2_tick();
  apu_set_frame_number(g_frame);

  if (s && s->apu) {
    machine_lock();
    apu_frame_end(s->apu, master_ref(), g_frame);
    machine_unlock();
  }
  dsp_capture();
  if (!audio_suppressed()) mod_runtime_frame_tick();
  fps_count();
  if (gi && gi->after_frame) gi->after_frame();
  return 0;
}

// ================================================================ frame-end callbacks

void machine_set_frame_dump_callback(FrameDumpCallback fn) { s_run.frame_dump = fn; }
