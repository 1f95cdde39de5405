// GSU host side: lifecycle, the catch-up against the master clock, the SNES
// register window with starting and stopping, ROM and RAM as the SNES sees
// them, the run log and PC hooks.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lumenforge/coproc/gsu.h"

namespace {

// The ring of the SuperFX's runs and the chip whose run is open.
struct GsuRunLog {
  // Run number n sits in slot n & (GSU_RUN_LOG - 1), so the ring size must be a power of two;
  // count goes on rising past that size and tells the readers where the newest run is.
  GsuRunRecord runs[GSU_RUN_LOG] = {};
  uint32_t count = 0;
  const GsuState* starter = nullptr;
};
// One run log per process (a diagnostic record).
constinit GsuRunLog s_run_log;

const uint8_t kRonTable[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};

// Called once R15 has its full value. GO is set before gsu_replay_on_start because the copies
// taken there must hold a job that still runs; with GO clear their second run would end before its
// first step.
void start(GsuState* g) {
  g->start_r15 = g->r[15].value;
  g->sfr |= GSU_SFR_GO;
  s_run_log.starter = g;
  GsuRunRecord& rec = s_run_log.runs[s_run_log.count & (GSU_RUN_LOG - 1)];
  rec.start = g->last_master;
  rec.stop = 0;
  rec.pc24 = uint32_t(g->pbr) << 16 | g->r[15].value;
  s_run_log.count++;
  gsu_replay_on_start(g);
}

// A countdown can outlast GO, so the chip counts as busy until the ROM fetch and the RAM store are
// finished too. Only when all of these are zero may gsu_run_to skip time in bulk.
inline bool busy(const GsuState* g) {
  return (g->sfr & GSU_SFR_GO) || g->rom_countdown || g->store_countdown || g->pending ||
         (g->shadow && g->shadow->run_request);
}

}  // namespace

// Turns what gsu_replay_on_start prepared into requests: start_result becomes run_request and
// armed becomes pending. The second runs are not made here; gsu_replay_service makes them later
// from gsu_run_to. Copies made by copy_job have no shadow and are not armed, so they raise no
// requests of their own.
void gsu_stop_bookkeeping(GsuState* g) {
  if (g->shadow && g->shadow->start_result) {
    g->shadow->start_result = 0;
    g->shadow->run_request = 1;
  }
  if (g->armed) {
    g->armed = 0;
    if (g->mode == 1) g->pending = 1;
  }
  // Bit 7 of CFGR masks the interrupt: when it is set, neither the flag nor the line is raised.
  if (!(g->cfgr & 0x80)) {
    g->sfr |= GSU_SFR_IRQ;
    g->irq = 1;
  }
  if (s_run_log.starter == g && s_run_log.count) {
    GsuRunRecord& rec = s_run_log.runs[(s_run_log.count - 1) & (GSU_RUN_LOG - 1)];
    // The debt is time the chip has not yet worked off, so the stop lies that far before
    // last_master: with 1000 and a debt of 60 it is 940. A stop of 0 marks an open run, and a run
    // already closed keeps its time.
    if (rec.stop == 0) rec.stop = g->last_master - uint64_t(g->debt > 0 ? g->debt : 0);
  }
}

GsuState* gsu_new(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size) {
  // The block must be zeroed before gsu_reset, which saves its pointers and puts them back.
  GsuState* g = static_cast<GsuState*>(calloc(1, sizeof(GsuState)));
  if (!g) return nullptr;
  g->rom = rom;
  g->rom_size = rom ? rom_size : 0;
  g->ram = ram;
  g->ram_size = ram ? ram_size : 0;
  gsu_reset(g);
  return g;
}

// The ROM and RAM belong to the caller and are left alone; the hooks, the replay buffers and the
// shadow belong to the chip. The log forgets the starter so that it holds no dangling pointer.
void gsu_free(GsuState* g) {
  if (!g) return;
  gsu_replay_free(g);
  free(g->hooks);
  if (s_run_log.starter == g) s_run_log.starter = nullptr;
  free(g);
}

// Everything not copied back from keep ends up zero. A new field that owns memory has to join this
// list, or a reset leaks it.
void gsu_reset(GsuState* g) {
  if (!g) return;
  GsuState keep = *g;
  std::memset(g, 0, sizeof *g);
  g->rom = keep.rom;
  g->rom_size = keep.rom_size;
  // Masking with size - 1 mirrors a power-of-two size: with 0x20000 bytes, offset 0x20005 reads
  // byte 5. Size 0 also gives mask 0, which is why the accessors test the size first.
  g->rom_mask = keep.rom_size ? keep.rom_size - 1 : 0;
  g->ram = keep.ram;
  g->ram_size = keep.ram_size;
  g->ram_mask = keep.ram_size ? keep.ram_size - 1 : 0;
  g->hooks = keep.hooks;
  g->hook_count = keep.hook_count;
  g->hook_capacity = keep.hook_capacity;
  g->mode = keep.mode;
  g->back_colour = keep.back_colour;
  g->back_coverage = keep.back_coverage;
  g->front_colour = keep.front_colour;
  g->front_coverage = keep.front_coverage;
  g->state_snapshot = keep.state_snapshot;
  g->ram_snapshot = keep.ram_snapshot;
  g->extra_width = keep.extra_width;
  g->shadow = keep.shadow;
  // A shadow copy keeps its own fields too.
  g->shadow_ram = keep.shadow_ram;
  g->shadow_trigger_pbr = keep.shadow_trigger_pbr;
  g->shadow_trigger_r15 = keep.shadow_trigger_r15;
  g->start_callback = keep.start_callback;
  g->done_callback = keep.done_callback;
  g->shadow_user = keep.shadow_user;
  if (g->shadow) {
    g->shadow->run_request = 0;
    g->shadow->start_result = 0;
  }
  g->vcr = 4;
  g->pipeline = 1;
  g->pixel[0].tag = g->pixel[1].tag = 0xFFFF;
  g->last_fetch = -1;
}

void gsu_run_to(GsuState* g, uint64_t t) {
  if (!g) return;
  // A time before the last one becomes the new base and cancels the debt, since the unsigned
  // difference would otherwise come out huge.
  if (t < g->last_master) {
    g->last_master = t;
    g->debt = 0;
    return;
  }
  g->debt += int64_t(t - g->last_master);
  g->last_master = t;
  if (g->debt <= 5) return;
  for (int64_t counter = 1;; counter++) {
    if (busy(g)) {
      if (g->pending || (g->shadow && g->shadow->run_request)) gsu_run(g);
      else counter = gsu_run_busy(g, counter);
      // Tested again because the run just made may have raised a request. Serving it clears the
      // flags, without which busy() would stay true.
      if (g->pending || (g->shadow && g->shadow->run_request)) gsu_replay_service(g);
    } else {
      // An idle chip pays in steps of 6 without looping: a debt of 100 gives k = 16 and leaves 4.
      // The second bound keeps the iteration cap, and adding k - 1 leaves one step for the loop's
      // own increment.
      const int64_t k = std::min<int64_t>(g->debt / 6, 2000001 - counter);
      g->debt -= 6 * k;
      counter += k - 1;
    }
    if (g->debt <= 5 || counter > 1999999) break;
  }
}

uint8_t gsu_read_register(GsuState* g, uint16_t offset) {
  if (!g) return 0;
  // The window repeats every 0x400 bytes: offset 0x3420 becomes 0x3020.
  const uint16_t reg = (offset & 0x3FF) | 0x3000;
  if (reg < 0x3020) {
    const uint16_t v = g->r[(reg >> 1) & 15].value;
    return uint8_t(reg & 1 ? v >> 8 : v);
  }
  // The cache window is relative to CBR and wraps at 512 bytes: with CBR at 0x8010, register
  // 0x3100 reads cache byte 0x10.
  if (reg >= 0x3100 && reg < 0x3300) return g->cache[(reg - 0x3100 + g->cbr) & 0x1FF];
  switch (reg) {
    case 0x3030: return uint8_t(g->sfr);
    case 0x3031: {
      const uint8_t v = uint8_t(g->sfr >> 8);
      // Reading the high byte acknowledges the interrupt. The value is taken first, so the reader
      // still sees the flag that this clears.
      g->sfr &= uint16_t(~GSU_SFR_IRQ);
      g->irq = 0;
      return v;
    }
    case 0x3034: return g->pbr;
    case 0x3036: return g->rombr;
    case 0x303B: return g->vcr;
    case 0x303C: return g->rambr;
    case 0x303E: return uint8_t(g->cbr);
    case 0x303F: return uint8_t(g->cbr >> 8);
    default: return 0;
  }
}

void gsu_write_register(GsuState* g, uint16_t offset, uint8_t v) {
  if (!g) return;
  const uint16_t reg = (offset & 0x3FF) | 0x3000;
  if (reg < 0x3020) {
    const int n = (reg >> 1) & 15;
    uint16_t& value = g->r[n].value;
    value = reg & 1 ? uint16_t((value & 0x00FF) | v << 8) : uint16_t((value & 0xFF00) | v);
    g->r[n].written = 1;
    if (n == 14) gsu_start_rom_fetch(g);
    // The high byte of R15 starts the chip, so the low byte has to be written before it.
    if (reg == 0x301F) start(g);
    return;
  }
  if (reg >= 0x3100 && reg < 0x3300) {
    const unsigned i = (reg - 0x3100 + g->cbr) & 0x1FF;
    g->cache[i] = v;
    if ((i & 15) == 15) g->line_valid[i >> 4] = 1;
    return;
  }
  switch (reg) {
    case 0x3030: {
      const bool was = g->sfr & GSU_SFR_GO;
      g->sfr = uint16_t((g->sfr & 0xFF00) | v);
      // Only a change of GO from 1 to 0 resets the cache base and drops the cached lines.
      if (was && !(g->sfr & GSU_SFR_GO)) {
        g->cbr = 0;
        gsu_cache_flush(g);
      }
      break;
    }
    case 0x3031: g->sfr = uint16_t((g->sfr & 0x00FF) | v << 8); break;
    case 0x3033: g->bramr = v & 1; break;
    case 0x3034:
      g->pbr = v & 0x7F;
      // Lines cached from the old bank would otherwise be run as code of the new one.
      gsu_cache_flush(g);
      break;
    case 0x3037: g->cfgr = v & 0xA0; break;
    case 0x3038: g->scbr = v; break;
    case 0x3039: g->clsr = v & 1; break;
    case 0x303A: g->scmr = v & 0x3F; break;
    default: break;
  }
}

uint8_t gsu_rom_read(GsuState* g, uint32_t offset) {
  if (!g) return 0;
  // While the chip runs and holds the ROM, the SNES gets these bytes, chosen by the low four
  // address bits, instead of ROM data.
  if ((g->sfr & GSU_SFR_GO) && (g->scmr & 0x10)) return kRonTable[offset & 15];
  return g->rom_size ? g->rom[offset & g->rom_mask] : 0;
}

uint8_t gsu_ram_read(GsuState* g, uint32_t offset, uint8_t fallback) {
  if (!g) return fallback;
  if ((g->sfr & GSU_SFR_GO) && (g->scmr & 0x08)) return fallback;
  return g->ram_size ? g->ram[offset & g->ram_mask] : fallback;
}

void gsu_ram_write(GsuState* g, uint32_t offset, uint8_t v) {
  if (g && g->ram_size) g->ram[offset & g->ram_mask] = v;
}

bool gsu_irq_line(GsuState* g) { return g && g->irq; }

int gsu_recent_runs(GsuRunRecord* out, int max) {
  if (!out || max <= 0) return 0;
  uint32_t n = s_run_log.count < GSU_RUN_LOG ? s_run_log.count : GSU_RUN_LOG;
  if (n > uint32_t(max)) n = uint32_t(max);
  // The newest n runs go out oldest first: with count 5 and max 2, runs 3 and 4 counted from 0.
  for (uint32_t i = 0; i < n; i++) out[i] = s_run_log.runs[(s_run_log.count - n + i) & (GSU_RUN_LOG - 1)];
  return int(n);
}

// A null callback removes the hook, and removing one that is absent still returns 1. Zero means no
// chip, no memory or a full table.
int gsu_set_pc_hook(GsuState* g, uint32_t pc24, GsuPcHookFn callback, void* user) {
  if (!g) return 0;
  pc24 &= 0xFFFFFF;
  for (uint16_t i = 0; i < g->hook_count; i++) {
    if (g->hooks[i].pc24 != pc24) continue;
    if (callback) {
      g->hooks[i].callback = callback;
      g->hooks[i].user = user;
    } else {
      // The last hook fills the gap, so the order of the hooks is not kept.
      g->hooks[i] = g->hooks[--g->hook_count];
    }
    return 1;
  }
  if (!callback) return 1;
  if (g->hook_count == g->hook_capacity) {
    const uint32_t cap = g->hook_capacity ? uint32_t(g->hook_capacity) * 2 : 8;
    // The capacity doubles from 8 and is stored in 16 bits, so 32768 is the largest size reached.
    if (cap > 0xFFFF) return 0;
    GsuPcHook* grown = static_cast<GsuPcHook*>(realloc(g->hooks, cap * sizeof(GsuPcHook)));
    if (!grown) return 0;
    g->hooks = grown;
    g->hook_capacity = uint16_t(cap);
  }
  g->hooks[g->hook_count++] = GsuPcHook{pc24, callback, user};
  return 1;
}

void gsu_clear_pc_hooks(GsuState* g) {
  if (g) g->hook_count = 0;
}

void gsu_hook_redirect(GsuState* g, uint16_t pc16) {
  if (!g) return;
  g->redirect = 1;
  g->redirect_address = pc16;
}
