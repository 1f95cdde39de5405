// The frame driver: whole guest frames in the interpreter, interrupts through
// the guest's own vectors, then one pass over the picture lines with HDMA run
// by host-side walkers.
#include "lumenforge/frame/frame_driver.h"

#include <cstdio>
#include <cstring>

#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/state/machine_snapshot.h"
#include "lumenforge/runtime/dram_refresh.h"
#include "lumenforge/runtime/recomp_runtime.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/ppu/ppu.h"

namespace {

constexpr int PICTURE_W = 256;
constexpr int PICTURE_H = 224;

// Where the guest resumes and the picture the PPU draws into.
struct DriverMarks {
  uint32_t resume_pc = 0;  // 0 = not booted
  uint32_t picture[PICTURE_W * PICTURE_H] = {};
};
// One machine's frame-driver marks.
constinit DriverMarks s_driver;

// The variant's description and boot policy, set once for the game.
struct DriverGame {
  BootPolicy policy = {};
  GameInfo info = {};
  char id[64] = "variant";
};
// The game is described once per process: the same for every machine.
constinit DriverGame s_driver_game;

void take_reported_pc() {
  uint32_t pc = frx_sched_resume_pc();
  if (pc) s_driver.resume_pc = pc & 0xFFFFFF;
}

}  // namespace

// Save states taken under the frame driver carry, after the machine's sections,
// the main thread's resume PC and the machine snapshot (the CPU state among it):
// without them a loaded state would continue from the live CPU instead.
static const uint32_t FRAME_DRIVER_STATE_MAGIC = 0x31534446;  // "FDS1"

static void put32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; k++) p[k] = uint8_t(v >> (8 * k));
}
static uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static void frame_driver_state_save(StateStream* stream) {
  uint8_t block[12];
  put32(block, FRAME_DRIVER_STATE_MAGIC);
  put32(block + 4, sizeof block);
  put32(block + 8, s_driver.resume_pc);
  state_transfer(stream, block, sizeof block);
  if (!machine_snapshot_write(stream)) state_stream_mark_failed(stream);
}

static void frame_driver_state_load(StateStream* stream) {
  uint8_t block[12] = {};
  state_transfer(stream, block, sizeof block);
  const uint32_t pc = get32(block + 8);
  if (get32(block) != FRAME_DRIVER_STATE_MAGIC || get32(block + 4) != sizeof block || pc > 0xFFFFFF ||
      !machine_snapshot_read(stream)) {
    state_stream_mark_failed(stream);
    return;
  }
  s_driver.resume_pc = pc;
}

static void frame_driver_state_after_load(uint32_t) { machine_snapshot_apply_pending(); }

GameInfo* frame_driver_game_info(const char* name) {
  memset(&s_driver_game.info, 0, sizeof s_driver_game.info);
  if (!name || !name[0]) name = "variant";
  snprintf(s_driver_game.id, sizeof s_driver_game.id, "%s", name);
  s_driver_game.info.id = s_driver_game.id;
  s_driver_game.info.run_frame = frame_driver_run_frame;
  s_driver_game.info.on_field_done = frame_driver_hdma_pass;
  s_driver_game.info.save_prefix = "save";
  s_driver_game.info.on_variant_activate = frame_driver_reset;
  s_driver_game.info.state_save_extra = frame_driver_state_save;
  s_driver_game.info.state_load_extra = frame_driver_state_load;
  s_driver_game.info.after_state_load = frame_driver_state_after_load;
  return &s_driver_game.info;
}

void frame_driver_set_boot_policy(const BootPolicy* policy) {
  if (!policy) {
    memset(&s_driver_game.policy, 0, sizeof s_driver_game.policy);
    return;
  }
  memcpy(&s_driver_game.policy, policy, sizeof s_driver_game.policy);
  if (s_driver_game.policy.count > 8) s_driver_game.policy.count = 8;
}

const BootPolicy* frame_driver_boot_policy() { return &s_driver_game.policy; }
void frame_driver_reset() { s_driver.resume_pc = 0; }
uint32_t frame_driver_resume_pc() { return s_driver.resume_pc; }

uint16_t frame_driver_read16(uint32_t address24) {
  address24 &= 0xFFFFFF;
  uint8_t lo = snes_read(g_snes, address24);
  uint8_t hi = snes_read(g_snes, (address24 + 1) & 0xFFFFFF);
  return uint16_t(lo | hi << 8);
}

void frame_driver_interrupt(uint32_t handler, uint64_t deadline) {
  frx_push_interrupt_frame(s_driver.resume_pc);
  frx_set_deadline(deadline);
  frx_set_sched_resume_pc(0);
  frx_run_vector(handler);
  frx_set_deadline(0);
  take_reported_pc();
}

void frame_driver_run_frame() {
  Snes* s = g_snes;
  if (!s) return;
  const uint64_t end = frx_master() + SNES_CLOCKS_PER_FRAME;
  if (s_driver.resume_pc == 0) {
    s_driver.resume_pc = frame_driver_read16(0x00FFFC);
    const uint32_t count = s_driver_game.policy.count > 8 ? 8 : s_driver_game.policy.count;
    for (uint32_t k = 0; k < count; k++)
      snes_write(s, s_driver_game.policy.pokes[k].address & 0xFFFFFF, s_driver_game.policy.pokes[k].value);
    if (s_driver_game.policy.entry_pc) s_driver.resume_pc = s_driver_game.policy.entry_pc & 0xFFFFFF;
    if (s_driver_game.policy.entry_pc || count)
      fprintf(stderr, "[frame-driver] boot policy: %u poke(s), entry $%06X\n", count, s_driver.resume_pc);
  } else if (s->nmi_enable) {
    s->nmi_latch = 1;
    frame_driver_interrupt(frame_driver_read16(0x00FFEA), end);
    s->nmi_latch = 0;
  }
  int resumes = 0;
  while (resumes < FRAME_DRIVER_MAX_RESUMES && frx_master() < end) {
    frx_set_deadline(end);
    frx_set_sched_resume_pc(0);
    frx_take_quiescent();
    frx_resume_thread(s_driver.resume_pc);
    frx_set_deadline(0);
    take_reported_pc();
    if (frx_take_quiescent() && !(machine_irq_line() && !frx_flag_i())) {
      // The thread spins on something only time can change (the run ended
      // as quiescent): let the time pass as the beam scheduler's time step
      // does, to the next IRQ point at the most, and resume it; these
      // resumes are not counted. Without this the frame would end after its
      // resumes with its time unspent, and a thread waiting for an IRQ in
      // such a loop would never see it. The passed span's refresh stalls are
      // inside it.
      const uint64_t target = frx_idle_step_end(end, true);
      frx_pass_time(target);
      refresh_mark();
      snes_catch_up(s, target);
      cart_sync_coprocessors(s->cart, target);
      continue;
    }
    resumes++;
    if (machine_irq_line() && !frx_flag_i()) {
      frame_driver_interrupt(frame_driver_read16(0x00FFEE), end);
    } else if (frx_take_wai()) {
      break;
    }
  }
}

void frame_driver_hdma_pass() {
  Snes* s = g_snes;
  if (!s) return;
  dma_start(s->dma, dma_last_hdmaen(), true);
  HdmaWalker walkers[8];
  for (int c = 0; c < 8; c++) hdma_walker_start(&walkers[c], c);
  int irq_line = s->virq_enable ? int(s->vtime) : -1;
  // Per line, in the console's order: the V-IRQ at the start of the line,
  // the line's pixels, then the HDMA transfer of its H-blank, which the
  // following lines show.
  for (int line = 0; line < FRAME_DRIVER_LINES; line++) {
    if (line == irq_line) {
      s->irq_flag = 1;
      frame_driver_interrupt(frame_driver_read16(0x00FFEE), 0);
      s->irq_flag = 0;
      irq_line = s->virq_enable ? int(s->vtime) : -1;
    }
    if (s->ppu) ppu_run_line_rendered(s->ppu, line);
    for (int c = 0; c < 8; c++) hdma_walker_step(&walkers[c]);
  }
}

Snes* frame_driver_machine_create(const uint8_t* rom, size_t length, const char* id, MachineCreateFn create) {
  runtime_bind_game(frame_driver_game_info(id));
  frame_driver_reset();
  Snes* s = (create ? create : SnesInit)(rom, length);
  if (!s) return nullptr;
  memset(s_driver.picture, 0, sizeof s_driver.picture);
  if (s->ppu) ppu_set_frame_buffer(s->ppu, s_driver.picture, PICTURE_W * 4, 0);
  return s;
}

uint32_t frame_driver_run_frames(uint32_t count, uint32_t pad_word) {
  uint32_t done = 0;
  for (; done < count; done++) {
    if (!g_snes) break;
    machine_run_frame(pad_word);
    if (g_game_info && g_game_info->on_field_done) g_game_info->on_field_done();
  }
  return done;
}

const uint32_t* frame_driver_picture(int* width, int* height, int* pitch) {
  if (width) *width = PICTURE_W;
  if (height) *height = PICTURE_H;
  if (pitch) *pitch = PICTURE_W;
  return s_driver.picture;
}
