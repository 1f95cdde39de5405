// Save-state files: serializing the machine's sections and the game's block,
// the envelope, the dry-run pre-check, and loads that roll back on failure.
#include "lumenforge/state/save_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/audio/apu.h"
#include "lumenforge/audio/audio_output.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/audio/sample_mixer.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/runtime/cpu_state.h"
#include "lumenforge/machine/dma.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/machine_links.h"
#include "lumenforge/state/guarded_envelope.h"
#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/state/machine_snapshot.h"
#include "lumenforge/machine/saves_link.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/machine/apu_clock.h"

namespace {

// The transfer in progress (its kind and the last error) and the rollback
// image of the last load: a full save state and the machine snapshot,
// captured just before the load starts changing the machine.
struct StateTransferMarks {
  char error[160] = "";
  bool snapshot_load = false;
  bool snapshot_save = false;
  uint8_t* rollback = nullptr;
  uint64_t rollback_capacity = 0;
};
// One machine's save-state marks.
constinit StateTransferMarks s_transfer;

bool fail(const char* text) {
  snprintf(s_transfer.error, sizeof s_transfer.error, "%s", text);
  return false;
}

const char* envelope_name() {
  GameInfo* gi = g_game_info;
  return gi && gi->state_envelope_name ? gi->state_envelope_name() : nullptr;
}

bool filter_refuses() {
  GameInfo* gi = g_game_info;
  return gi && gi->state_file_filter && gi->state_file_filter() == 0;
}

// The head tells a state with the DSP-1's block from one without: "SHP1" while
// the chip is attached (a DSP-1 board whose chip could not be made has none).
bool dsp1_attached() { return g_snes && g_snes->cart && g_snes->cart->dsp1 != nullptr; }

void write_head(uint8_t head[8]) {
  memcpy(head, dsp1_attached() ? "SHP1" : "SLTR", 4);
  put_u32_le(head + 4, SAVE_STATE_VERSION);
}

// The machine's sections and the game's block (mutex held by the caller).
void transfer_body(StateStream* st) {
  snes_state_version_set(SAVE_STATE_VERSION);
  snes_transfer_state(g_snes, st);
  GameInfo* gi = g_game_info;
  if (gi && gi->state_save_extra) gi->state_save_extra(st);
}

bool write_all(FILE* f, const void* data, size_t n) { return fwrite(data, 1, n, f) == n; }

// The dry-run copies of the machine's records: the walk runs the parts' own
// transfer routines, whose load fix-ups then land here instead of in the
// machine.
struct DryRun {
  Snes snes;
  CpuRegisters cpu;
  Apu apu;
  Dsp dsp;
  Spc700 spc;
  Dma dma;
  Ppu ppu;
  Cart cart;
};
// One scratch machine per process for the load checks (allocated on first use).
DryRun* g_dry = nullptr;

void dry_init(DryRun* d) {
  Snes* s = g_snes;
  d->snes = *s;
  d->cpu = *s->cpu;
  d->snes.cpu = &d->cpu;
  if (s->apu) {
    d->apu = *s->apu;
    d->dsp = *s->apu->dsp;
    d->spc = *s->apu->spc;
    d->apu.dsp = &d->dsp;
    d->apu.spc = &d->spc;
    d->snes.apu = &d->apu;
  }
  if (s->dma) {
    d->dma = *s->dma;
    d->snes.dma = &d->dma;
  }
  if (s->ppu) {
    memcpy(static_cast<void*>(&d->ppu), s->ppu, sizeof(Ppu));
    d->snes.ppu = &d->ppu;
  }
  if (s->cart) {
    d->cart = *s->cart;
    d->snes.cart = &d->cart;
  }
}

// The timing block of the machine record (moved as held) and the APU cycles
// owed in it: every settle runs at most 10,000 of them and leaves less than one,
// so nothing else comes from a running machine (and not a number would make the
// next settle run without end).
constexpr size_t kTimingBlockBytes = sizeof(Snes) - offsetof(Snes, h);
bool owed_cycles_valid(const uint8_t* timing_block) {
  double owed;
  memcpy(&owed, timing_block + (offsetof(Snes, apu_owed_cycles) - offsetof(Snes, h)), sizeof owed);
  return owed >= 0.0 && owed <= 10000.0;
}

void validate_stream(StateStream* st, const uint8_t* data, uint64_t length) {
  state_stream_init_mem(st, const_cast<uint8_t*>(data), length, false);
  st->transfer = state_stream_validate_transfer;
  st->cursor = 8;
}

// The dry run: nothing of the machine changes. False with the reason set.
bool dry_run(const uint8_t* p, uint64_t n) {
  if (!g_dry) {
    g_dry = static_cast<DryRun*>(calloc(1, sizeof(DryRun)));
    if (!g_dry) return fail("out of memory for the load check");
  }
  DryRun* d = g_dry;
  dry_init(d);
  StateStream st;
  validate_stream(&st, p, n);
  state_transfer(&st, &d->cpu, sizeof(CpuRegisters));
  if (d->snes.apu) apu_transfer_state(&d->apu, &st);
  dma_transfer_state(d->snes.dma, &st);
  if (st.failed) return fail("state is truncated or its sound state is invalid");
  if (d->snes.ppu) {
    if (n - st.cursor < 8) return fail("state is truncated before the picture chunk");
    const uint8_t* h = p + st.cursor;
    if (memcmp(h, "PPU0", 4) != 0 || get_u32_le(h + 4) != PPU_STATE_CHUNK_BYTES)
      return fail("picture chunk header is wrong");
  }
  dry_init(d);
  validate_stream(&st, p, n);
  uint64_t timing_at = UINT64_MAX;
  state_stream_watch(&st, &d->snes.h, kTimingBlockBytes, &timing_at);
  snes_transfer_state(&d->snes, &st);
  if (st.failed) return fail("state is truncated or invalid");
  if (timing_at != UINT64_MAX && !owed_cycles_valid(p + timing_at))
    return fail("owed sound cycles are not a valid count");
  // A game that keeps a block of its own cannot resume from the machine's
  // sections alone: a state that ends there is truncated.
  if (g_game_info && g_game_info->state_load_extra && st.cursor >= n) return fail("the game's block is missing");
  return true;
}

// The restoring stage of a load, after every check: the machine chunk and the
// game's block. Mutex held.
bool real_load(const uint8_t* p, uint64_t n) {
  StateStream st;
  state_stream_init_mem(&st, const_cast<uint8_t*>(p), n, false);
  st.cursor = 8;
  snes_state_version_set(SAVE_STATE_VERSION);
  snes_transfer_state(g_snes, &st);
  GameInfo* gi = g_game_info;
  if (!st.failed && gi && gi->state_load_extra && st.cursor < n) gi->state_load_extra(&st);
  return !st.failed;
}

// Captures the rollback image. False when it cannot be made (out of memory).
bool rollback_capture(MachineSnapshot* snap, uint64_t* length) {
  const bool saving = s_transfer.snapshot_save;
  s_transfer.snapshot_save = true;
  uint64_t need = save_state_serialize(nullptr, 0);
  if (need == 0) {
    s_transfer.snapshot_save = saving;
    return false;
  }
  if (need > s_transfer.rollback_capacity) {
    uint8_t* b = static_cast<uint8_t*>(realloc(s_transfer.rollback, size_t(need)));
    if (!b) {
      s_transfer.snapshot_save = saving;
      return false;
    }
    s_transfer.rollback = b;
    s_transfer.rollback_capacity = need;
  }
  *length = save_state_serialize(s_transfer.rollback, s_transfer.rollback_capacity);
  s_transfer.snapshot_save = saving;
  if (*length == 0) return false;
  machine_snapshot_capture(snap);
  return true;
}

// Puts the machine back from the rollback image (mutex held).
void rollback_apply(const MachineSnapshot* snap, uint64_t length) {
  const uint8_t* payload = nullptr;
  uint64_t plen = 0;
  if (!guarded_envelope_unwrap(s_transfer.rollback, length, envelope_name(), &payload, &plen)) return;
  real_load(payload, plen);
  machine_snapshot_discard_pending();
  machine_snapshot_restore(snap);
}

}  // namespace

const char* save_state_last_error() { return s_transfer.error; }
void save_state_set_snapshot_load(bool on) { s_transfer.snapshot_load = on; }
bool save_state_snapshot_loading() { return s_transfer.snapshot_load; }
void save_state_set_snapshot_save(bool on) { s_transfer.snapshot_save = on; }
bool save_state_snapshot_saving() { return s_transfer.snapshot_save; }

void state_stream_validate_transfer(StateStream* s, void* data, size_t length) {
  if (!s || s->failed) return;
  if (s->cursor > s->capacity || s->capacity - s->cursor < length) {
    s->failed = 1;
    return;
  }
  if (s->watch_cursor && s->watch_data && data == s->watch_data && length == s->watch_length)
    *s->watch_cursor = s->cursor;
  if (length == 588 && s->buffer && data && g_dry && data == g_dry->dsp.per_clock_state) {
    const uint8_t* b = s->buffer + s->cursor;
    bool ok = b[128] < 32 && b[230] <= 7;
    for (int k = 0; k < 8 && ok; k++) {
      uint8_t v = b[255 + 44 * k];
      ok = v <= 8 && (v & 3) == 0;
    }
    if (!ok) s->failed = 1;
  }
  s->cursor += length;
}

uint64_t save_state_serialize(uint8_t* buffer, uint64_t capacity) {
  return save_state_serialize_over(buffer, capacity, nullptr, nullptr);
}

uint64_t save_state_serialize_over(uint8_t* buffer, uint64_t capacity, const StateZeroRuns* present,
                                   StateZeroRuns* written) {
  if (written) written->count = 0;
  s_transfer.error[0] = 0;
  if (!g_snes) return fail("no machine"), 0;
  if (filter_refuses()) return fail("the game refuses save states now"), 0;
  const char* name = envelope_name();
  if (g_game_info && g_game_info->state_envelope_name && !envelope_name_valid(name))
    return fail("the game's envelope name is not valid"), 0;
  if (name && buffer && capacity <= GUARDED_ENVELOPE_HEAD) return fail("buffer too small"), 0;
  StateStream st;
  state_stream_init_mem(&st, buffer, capacity, true);
  st.cursor = name ? GUARDED_ENVELOPE_HEAD : 0;
  st.zeros_present = present;
  st.zeros_written = written;
  uint8_t head[8];
  write_head(head);
  state_transfer(&st, head, 8);
  machine_lock();
  // The APU as the catch-ups left it: the cycles they deferred run first.
  machine_run_deferred_apu();
  transfer_body(&st);
  machine_unlock();
  if (st.failed) return fail("buffer too small for the state"), 0;
  if (name) {
    const uint64_t n = st.cursor - GUARDED_ENVELOPE_HEAD;
    uint64_t r = guarded_envelope_wrap(buffer, capacity, n, name);
    if (!r) fail("envelope does not fit");
    return r;
  }
  return st.cursor;
}

// The state file is published whole (a fresh temporary file, synced, renamed
// over path): never written through a link planted under its name or beside it,
// and the previous state stays whole until the new one is in place. It is
// still written only where opening it for writing would write it: a state
// file the user made read-only is refused and left as it is, and a replaced
// one keeps its permission bits. In a folder where no temporary file can be
// made, a state file that may be written is written in place.
constexpr uint32_t kStateFilePublish =
    FILE_PUBLISH_AS_OPENED_FOR_WRITING | FILE_PUBLISH_KEEP_MODE | FILE_PUBLISH_IN_PLACE_FALLBACK;

bool save_state_write_file(const char* path) {
  s_transfer.error[0] = 0;
  if (filter_refuses()) return fail("the game refuses save states now");
  if (!path || !path[0]) {
    // No file can be opened under an empty name: a plain state says so as
    // any other failed open does; an enveloped one fails without a message.
    if (!envelope_name()) printf("Failed fopen for save: %s\n", path ? path : "");
    return fail("no path");
  }
  if (!g_snes) return fail("no machine");
  if (envelope_name()) {
    uint64_t need = save_state_serialize(nullptr, 0);
    if (need == 0) return false;
    uint8_t* buf = static_cast<uint8_t*>(malloc(size_t(need)));
    if (!buf) return fail("out of memory");
    uint64_t n = save_state_serialize(buf, need);
    bool ok = n != 0;
    if (ok && !file_publish(path, buf, size_t(n), kStateFilePublish, nullptr, 0)) ok = fail("write failed");
    free(buf);
    return ok;
  }
  char* text = nullptr;
  size_t text_size = 0;
  FILE* f = open_memstream(&text, &text_size);
  if (!f) {
    printf("Failed fopen for save: %s\n", path);
    return fail("cannot create the file");
  }
  uint8_t head[8];
  write_head(head);
  StateStream st;
  state_stream_init_file(&st, f, true);
  if (!write_all(f, head, 8)) st.failed = 1;
  machine_lock();
  if (!st.failed) {
    snes_state_version_set(SAVE_STATE_VERSION);
    snes_transfer_state(g_snes, &st);
  }
  GameInfo* gi = g_game_info;
  if (gi && gi->state_save_extra) gi->state_save_extra(&st);
  machine_unlock();
  if (st.failed) printf("Save write error: %s\n", path);
  bool ok = !st.failed;
  if (fclose(f) != 0) ok = false;
  // A file that could not be opened (refused, or no temporary file beside
  // it) is a failed open; bytes that could not be written, synced or moved
  // into place are a failed write.
  FilePublishFailure failed;
  if (ok && !file_publish_step(path, text, text_size, kStateFilePublish, nullptr, 0, &failed)) {
    printf(failed.opened ? "Save write error: %s\n" : "Failed fopen for save: %s\n", path);
    ok = false;
  }
  free(text);
  if (!ok) return fail("write failed");
  return true;
}

bool save_state_read_file(const char* path) {
  s_transfer.error[0] = 0;
  if (!path || !path[0]) return fail("no path");
  if (filter_refuses()) return fail("the game refuses save states now");
  // Never waits on a FIFO, never reads a device or a file above the bound.
  FileReadCheck check;
  size_t size = 0;
  uint8_t* buf = file_read_checked(path, SAVE_STATE_MAX_BYTES, &size, &check);
  if (!buf) {
    char reason[200];
    switch (check.status) {
      case FILE_READ_MISSING:
      case FILE_READ_OPEN_FAILED: return fail("cannot open the file");
      case FILE_READ_NOT_REGULAR:
      case FILE_READ_TOO_LARGE: return fail(file_read_reason(&check, reason, sizeof reason));
      case FILE_READ_NO_MEMORY: return fail("out of memory");
      default: return fail("read failed");
    }
  }
  if (size == 0) {
    free(buf);
    return fail("file is empty");
  }
  bool ok = save_state_deserialize(buf, uint64_t(size));
  free(buf);
  return ok;
}

bool save_state_deserialize(const uint8_t* data, uint64_t length) {
  s_transfer.error[0] = 0;
  if (!data) return fail("no data");
  if (length > SAVE_STATE_MAX_BYTES) return fail("state is too large");
  if (!g_snes) return fail("no machine");
  if (filter_refuses()) return fail("the game refuses save states now");
  const char* name = envelope_name();
  const uint8_t* p = nullptr;
  uint64_t n = 0;
  if (!guarded_envelope_unwrap(data, length, name, &p, &n))
    return fail(name ? "envelope is missing, damaged or for another game" : "unexpected envelope");
  if (n <= 7) return fail("state is truncated");
  uint8_t head[8];
  write_head(head);
  if (memcmp(p, head, 4) != 0) return fail("wrong magic for this cartridge");
  if (get_u32_le(p + 4) != SAVE_STATE_VERSION) return fail("unsupported state version");
  GameInfo* gi = g_game_info;
  if (gi && gi->min_state_version > SAVE_STATE_VERSION) return fail("the game needs a newer state version");
  if (gi && gi->state_accept && gi->state_accept(p, size_t(n), SAVE_STATE_VERSION) == 0)
    return fail("the game's block is missing or invalid");

  machine_lock();
  // (Cycles deferred for the APU that is replaced run on it first.)
  machine_run_deferred_apu();
  if (!dry_run(p, n)) {
    machine_unlock();
    return false;
  }
  uint64_t before_len = 0;
  MachineSnapshot* before = static_cast<MachineSnapshot*>(malloc(sizeof(MachineSnapshot)));
  if (!before || !rollback_capture(before, &before_len)) {
    free(before);
    machine_unlock();
    return fail("out of memory for the load");
  }
  const uint64_t reset_count = machine_reset_count();
  Dsp* dsp = g_snes->apu ? g_snes->apu->dsp : nullptr;
  DspRingBlock* ring = nullptr;
  if (s_transfer.snapshot_load && dsp) {
    ring = static_cast<DspRingBlock*>(malloc(sizeof(DspRingBlock)));
    if (ring) dsp_ring_capture(dsp, ring);
  }
  bool ok = real_load(p, n);
  // The record the game's block left pending is applied after the load; a
  // machine or APU clock in it, or a cartridge chip's clock, that a running
  // machine cannot leave is refused here, while the rollback can still undo
  // the load.
  const char* clock_refusal = nullptr;
  char chip_refusal[96];
  const char* chip = ok ? machine_snapshot_pending_chip_clock_outside() : nullptr;
  if (ok && !machine_snapshot_pending_master_plausible())
    clock_refusal = "machine clock is too far from the CPU's (machine left as it was)";
  else if (ok && !machine_snapshot_pending_clock_plausible())
    clock_refusal = "sound clock is too far from the CPU's (machine left as it was)";
  else if (chip) {
    snprintf(chip_refusal, sizeof chip_refusal, "%s clock is too far from the CPU's (machine left as it was)", chip);
    clock_refusal = chip_refusal;
  }
  if (clock_refusal) ok = false;
  if (!ok) {
    rollback_apply(before, before_len);
    machine_reset_count_set(reset_count);
  }
  if (ring) {
    dsp_ring_restore(dsp, ring);
    free(ring);
  } else if (!s_transfer.snapshot_load && ok) {
    // A new machine epoch, as after a reset: the DSP capture marks afresh.
    audio_fade_reset();
    audio_set_machine_epoch(audio_machine_epoch() + 1);
  }
  machine_unlock();
  free(before);
  if (clock_refusal) return fail(clock_refusal);
  if (!ok) return fail("state is damaged (machine left as it was)");

  g_snes->master = g_cpu.master;
  if (!s_transfer.snapshot_load) sample_mixer_stop_all();
  if (g_snes->ppu) ppu_clear_sprite_motion(g_snes->ppu);
  machine_saves_state_loaded();
  if (gi && gi->after_state_load) gi->after_state_load(SAVE_STATE_VERSION);
  machine_reset_count_set(machine_reset_count() + 1);
  return true;
}

uint64_t save_state_size_bound() {
  uint64_t total = SAVE_STATE_BASE_BOUND, extra = 0;
  GameInfo* gi = g_game_info;
  if (gi && gi->state_extra_size) {
    extra = gi->state_extra_size();
  } else if (gi && gi->state_save_extra && g_snes) {
    // No size operation: measure the game's block itself, so that a buffer
    // sized by this bound always holds the game's state.
    StateStream st;
    state_stream_init_mem(&st, nullptr, 0, true);
    machine_lock();
    gi->state_save_extra(&st);
    machine_unlock();
    extra = st.cursor;
  }
  if (__builtin_add_overflow(total, extra, &total)) return UINT64_MAX;
  if (gi && gi->state_envelope_name && __builtin_add_overflow(total, uint64_t(GUARDED_ENVELOPE_OVERHEAD), &total))
    return UINT64_MAX;
  if (__builtin_add_overflow(total, uint64_t(state_extra_size()), &total)) return UINT64_MAX;
  return total;
}

size_t save_state_wram_offset(uint32_t* version, uint64_t* offset) {
  if (version) *version = SAVE_STATE_VERSION;
  if (offset) *offset = 0;
  if (!g_snes) return 0;
  StateStream st;
  state_stream_init_mem(&st, nullptr, 0, true);
  uint64_t at = UINT64_MAX;
  if (g_snes->ram) state_stream_watch(&st, g_snes->ram, SNES_WRAM_SIZE, &at);
  st.cursor = 8;
  machine_lock();
  snes_state_version_set(SAVE_STATE_VERSION);
  snes_transfer_state(g_snes, &st);
  machine_unlock();
  if (st.failed) return 0;
  if (offset) {
    if (at == UINT64_MAX) return 0;
    *offset = at;
  }
  return size_t(st.cursor);
}

size_t save_state_version(uint32_t* version) { return save_state_wram_offset(version, nullptr); }
