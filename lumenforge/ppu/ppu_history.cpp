// Beam picture history: a PPU snapshot taken when a field starts plus every PPU
// write of the field stamped with its beam line, kept in two buffers (the field
// being recorded and the last completed one) so that a finished field can be
// re-rendered after the beam has passed. Saved as the "PJR2" block.
//
// Also the PPU write journal: a ring of recent PPU and CPU register writes
// for the state dump.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/state_stream.h"
#include "lumenforge/ppu/hd_capture.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/ppu/ppu_render.h"

namespace {

struct HistoryRecord {
  uint16_t field_line;  // 0..36 V-blank lines, 37..261 lines 0..224
  uint16_t reg;
  uint8_t value;
  uint8_t zero;
};
static_assert(sizeof(HistoryRecord) == 6, "history record is 6 bytes");

struct HistoryBuffer {
  PpuRegs regs;
  uint8_t memories[PPU_MEMORY_BLOCK_BYTES];
  PpuRegisterSnapshot snap;
  uint32_t vram_generation;
  uint32_t oam_generation;
  uint8_t hdmaen;
  uint8_t zero[3];
  uint32_t count;
  uint32_t overflow;
  HistoryRecord rec[PPU_HISTORY_RECORDS];
};
static_assert(sizeof(HistoryBuffer) == PPU_HISTORY_BUFFER_BYTES, "history buffer is 460,848 bytes");
static_assert(offsetof(HistoryBuffer, snap) == 66656 && offsetof(HistoryBuffer, hdmaen) == 67620 &&
                  offsetof(HistoryBuffer, rec) == 67632,
              "history buffer layout");

constexpr size_t kRecordsOffset = offsetof(HistoryBuffer, rec);
constexpr size_t kSnapshotKeep = 40;  // snapshot bytes before the sprite motion tracker

struct BeamPictureHistory {
  int mode;
  uint8_t armed;
  uint8_t have_completed;
  int recording;
  uint8_t replaying;
  HistoryBuffer* source;
  uint32_t cursor;
  uint8_t replayed_hdmaen;
  uint8_t replayed_hdmaen_flag;
  // The replay started with the live OAM and VRAM equal to the field's
  // start: they were neither saved nor loaded.
  uint8_t memories_kept;
  // The replay passes over the VRAM port records ($2115-$2119): their field
  // changed no VRAM word and nothing but the line renders looks at the PPU.
  uint8_t vram_ports_passed;
  // Per recorded buffer (not saved): VRAM's content mark when its field
  // started live with the mark in step (vram_mark_known), and at its end
  // whether the mark stood in step and unmoved: no VRAM word changed and
  // every move of the VRAM generation counter was a port write of a byte as
  // it was. [2]: the live mark while a replay runs.
  uint32_t vram_mark[3];
  uint8_t vram_mark_known[3];
  uint8_t vram_unchanged[2];
  HistoryBuffer buf[3];  // two fields and the live state during a replay
};

// One machine's beam picture history (allocated on first use).
BeamPictureHistory* s_history = nullptr;

BeamPictureHistory* history() {
  if (!s_history) {
    s_history = static_cast<BeamPictureHistory*>(calloc(1, sizeof(BeamPictureHistory)));
    if (!s_history) {
      fprintf(stderr, "[ppu] out of memory for the beam picture history\n");
      abort();
    }
  }
  return s_history;
}

int field_line_of(int beam_line) { return beam_line <= 224 ? beam_line + 37 : beam_line - 225; }
int beam_line_of(int field_line) { return field_line >= 37 ? field_line - 37 : field_line + 225; }

bool ppu_history_wants(int mode, uint16_t reg) {
  if (reg == 0x2000) return mode == 1;
  if (reg & 0x8000) return mode == 1 && reg >= 0xA138 && reg <= 0xA13B;
  if (reg == 0x420C) return true;
  if (reg >= 0x2100 && reg <= 0x2133) {
    if (mode == 1) return true;
    return !(reg == 0x2104 || (reg >= 0x2115 && reg <= 0x2119) || reg == 0x2121 || reg == 0x2122);
  }
  return false;
}

// Without oam_vram, a mode 1 buffer gets CGRAM alone of the memories.
void snapshot_buffer(HistoryBuffer* b, const Ppu* p, int mode, bool oam_vram = true) {
  // Everything before the records is cleared, but for the memories in mode 1,
  // which are copied whole below.
  constexpr size_t kMemories = offsetof(HistoryBuffer, memories), kAfter = kMemories + PPU_MEMORY_BLOCK_BYTES;
  memset(b, 0, mode == 1 ? kMemories : kRecordsOffset);
  if (mode == 1) memset(reinterpret_cast<uint8_t*>(b) + kAfter, 0, kRecordsOffset - kAfter);
  b->regs = p->r;
  ppu_snapshot_capture(p, &b->snap);
  memset(reinterpret_cast<uint8_t*>(&b->snap) + kSnapshotKeep, 0, sizeof(PpuRegisterSnapshot) - kSnapshotKeep);
  if (mode == 1) {
    memcpy(b->memories, p->cgram, oam_vram ? PPU_MEMORY_BLOCK_BYTES : sizeof p->cgram);
    b->vram_generation = p->vram_generation;
    b->oam_generation = p->oam_generation;
  }
}

// Loads a mode 1 buffer into the Ppu: registers, memories (without oam_vram
// CGRAM alone), port latches; the live sprite motion tracker stays. VRAM's
// content mark: kept without oam_vram (while it stands in step), else the
// buffer's (mark_known) or a new one.
void load_buffer(Ppu* p, const HistoryBuffer* b, bool oam_vram, bool mark_known, uint32_t mark) {
  p->r = b->regs;
  memcpy(p->cgram, b->memories, oam_vram ? PPU_MEMORY_BLOCK_BYTES : sizeof p->cgram);
  PpuRegisterSnapshot s;
  ppu_snapshot_capture(p, &s);
  memcpy(&s, &b->snap, kSnapshotKeep);
  ppu_snapshot_restore(p, &s);
  if (!oam_vram) {
    mark_known = ppu_vram_content_held(p);
    mark = p->vram_content;
  }
  ppu_vram_generation_set(p, b->vram_generation, mark_known, mark);
  p->oam_generation = b->oam_generation;
  p->brightness_cache = 255;
  p->colour_cache_valid = 0;
}

void start_buffer(BeamPictureHistory* h, int k, const Ppu* p) {
  HistoryBuffer* b = &h->buf[k];
  h->vram_mark[k] = p->vram_content;
  h->vram_mark_known[k] = ppu_vram_content_held(p);
  h->vram_unchanged[k] = 0;
  snapshot_buffer(b, p, h->mode);
  b->hdmaen = ppu_host_hdma_enables();
  b->count = 0;
  b->overflow = 0;
}

HistoryBuffer* replay_source(BeamPictureHistory* h) {
  return h->have_completed ? &h->buf[h->recording ^ 1] : &h->buf[h->recording];
}

void field_start_actions(Ppu* p) {
  ppu_mosaic_update(p);
  p->mosaic_start_line = 1;
  p->time_over = 0;
  p->range_over = 0;
  p->field_parity ^= 1;
}

void ppu_history_apply_write(Ppu* p, const HistoryRecord* r) {
  uint8_t saved = g_dma_source_marker;
  g_dma_source_marker = 3;
  if (r->reg == 0x2000)
    field_start_actions(p);
  else if (r->reg & 0x8000)
    (void)ppu_read(p, static_cast<uint8_t>(r->reg & 0xFF));
  else
    ppu_write(p, static_cast<uint8_t>(r->reg & 0xFF), r->value);
  g_dma_source_marker = saved;
}

}  // namespace

uint8_t ppu_write_source_kind() { return g_dma_source_marker; }

void ppu_history_arm(Ppu* p) { ppu_history_arm_mode(p, 1); }
void ppu_history_arm_registers(Ppu* p) { ppu_history_arm_mode(p, 0); }

void ppu_history_arm_mode(Ppu* p, int mode) {
  if (ppu_speculative() || !p) return;
  BeamPictureHistory* h = history();
  h->replaying = 0;
  mode = mode ? 1 : 0;
  if (h->armed && h->mode == mode) return;
  h->mode = mode;
  h->armed = 1;
  h->recording = 0;
  h->have_completed = 0;
  start_buffer(h, 0, p);
}

void ppu_history_flip() {
  if (ppu_speculative()) return;
  BeamPictureHistory* h = history();
  Ppu* p = ppu_current();
  if (!h->armed || !p) return;
  h->replaying = 0;
  const int done = h->recording;
  h->vram_unchanged[done] =
      h->vram_mark_known[done] && ppu_vram_content_held(p) && p->vram_content == h->vram_mark[done];
  h->recording ^= 1;
  h->have_completed = 1;
  start_buffer(h, h->recording, p);
}

void ppu_history_reset() {
  if (ppu_speculative()) return;
  BeamPictureHistory* h = history();
  h->armed = 0;
  h->have_completed = 0;
  h->replaying = 0;
  h->source = nullptr;
  h->replayed_hdmaen_flag = 0;
  h->mode = 0;
}

namespace {
void append_record(BeamPictureHistory* h, uint16_t reg, int beam_line, uint8_t value) {
  HistoryBuffer* b = &h->buf[h->recording];
  if (b->count < PPU_HISTORY_RECORDS) {
    HistoryRecord* r = &b->rec[b->count++];
    r->field_line = static_cast<uint16_t>(field_line_of(beam_line));
    r->reg = reg;
    r->value = value;
    r->zero = 0;
  } else {
    b->overflow++;
  }
}
}  // namespace

namespace {
// Whether the history keeps a write of `reg` that is not a replay's (h: the
// history, if made).
inline bool keeps_live_write(const BeamPictureHistory* h, uint16_t reg) {
  return h && h->armed && !h->replaying && !g_ppu_context.speculative && ppu_history_wants(h->mode, reg);
}
// The same for any write.
inline bool keeps_write(const BeamPictureHistory* h, uint16_t reg) {
  return g_dma_source_marker != 3 && keeps_live_write(h, reg);
}
}  // namespace

void ppu_history_record_write(uint16_t reg, int beam_line, uint8_t value) {
  BeamPictureHistory* h = history();
  if (keeps_write(h, reg)) append_record(h, reg, beam_line, value);
}

// The register port's callers: the same filter is asked first, so that a
// write the history does not keep costs no call and no beam line.
void ppu_history_note_write(const Ppu* p, uint16_t reg, uint8_t value) {
  if (p == ppu_current() && keeps_write(s_history, reg)) ppu_history_record_write(reg, ppu_host_beam_line(), value);
}

void ppu_history_note_machine_write(uint16_t reg, int beam_line, uint8_t value) {
  // The register write asks for this note for a live write alone (no replay's).
  if (keeps_live_write(s_history, reg)) ppu_history_record_write(reg, beam_line, value);
}

bool ppu_history_ready() {
  BeamPictureHistory* h = history();
  return h->armed && replay_source(h)->overflow == 0;
}

bool ppu_history_replaying() { return history()->replaying != 0; }

void ppu_history_replay_begin(Ppu* p, bool plain) {
  BeamPictureHistory* h = history();
  if (!h->armed || !p) return;
  HistoryBuffer* src = replay_source(h);
  h->source = src;
  const int k = h->have_completed ? h->recording ^ 1 : h->recording;
  // The "[vram_pc]" log sees replayed port writes too.
  h->vram_ports_passed =
      plain && h->mode == 1 && h->have_completed && h->vram_unchanged[k] && !p->hd_capture && !ppu_vram_log_may_print();
  h->vram_mark[2] = p->vram_content;
  h->vram_mark_known[2] = ppu_vram_content_held(p);
  // OAM and VRAM often end a field as they started it: then the live ones
  // are the field's start and stay where they are (CGRAM, the registers and
  // the latches are swapped as always).
  constexpr size_t kOamVram = PPU_MEMORY_BLOCK_BYTES - sizeof p->cgram;
  h->memories_kept = h->mode == 1 && src->overflow == 0 &&
                     memcmp(p->oam, src->memories + sizeof p->cgram, kOamVram) == 0;
  snapshot_buffer(&h->buf[2], p, h->mode, !h->memories_kept);
  if (h->mode == 1) {
    if (src->overflow != 0) return;
    load_buffer(p, src, !h->memories_kept, h->vram_mark_known[k], h->vram_mark[k]);
  } else {
    p->r = src->regs;
    p->scroll_prev = src->snap.scroll_prev;
    p->scroll_hlow = src->snap.scroll_hlow;
    p->m7_latch = src->snap.m7_latch;
  }
  h->cursor = 0;
  h->replayed_hdmaen_flag = 0;
  h->replaying = 1;
  ppu_line_cache_begin_field(p);
}

void ppu_history_replay_line(Ppu* p, int line) {
  BeamPictureHistory* h = history();
  if (!h->armed || !h->source || line < 0 || !p) return;
  int limit = line >= 225 ? line - 225 : line + 37;
  HistoryBuffer* src = h->source;
  while (h->cursor < src->count && src->rec[h->cursor].field_line <= limit) {
    const HistoryRecord* r = &src->rec[h->cursor++];
    if (h->vram_ports_passed && r->reg >= 0x2115 && r->reg <= 0x2119) continue;
    if (r->reg == 0x420C) {
      h->replayed_hdmaen = r->value;
      h->replayed_hdmaen_flag = 1;
    } else {
      ppu_history_apply_write(p, r);
    }
  }
}

void ppu_replay_render_line(Ppu* p, int line) {
  if (!p || line < 1 || line > 240 || !ppu_render_enabled()) return;
  ppu_process_replayed_line(p, line);
  if (p->hd_capture && !ppu_speculative()) hd_capture_update(static_cast<HdCapture*>(p->hd_capture), p, line);
}

void ppu_history_replay_end(Ppu* p) {
  BeamPictureHistory* h = history();
  if (!h->armed || !h->replaying || !p) return;
  h->replaying = 0;
  h->vram_ports_passed = 0;
  ppu_line_cache_end_field();
  if (h->mode == 1) {
    if (h->memories_kept) {
      // The replay's port writes moved the generation counters when they
      // changed OAM or VRAM: those go back to the field's start, which was
      // the live state.
      const HistoryBuffer* src = h->source;
      const bool touched = p->vram_generation != src->vram_generation || p->oam_generation != src->oam_generation;
      if (touched) memcpy(p->oam, src->memories + sizeof p->cgram, PPU_MEMORY_BLOCK_BYTES - sizeof p->cgram);
      load_buffer(p, &h->buf[2], false, false, 0);
    } else {
      // Without the live mark: the live VRAM is most often what the replay
      // left (the field's writes were the last ones), and then it takes the
      // replay's mark.
      bool known = h->vram_mark_known[2];
      uint32_t mark = h->vram_mark[2];
      if (!known) {
        mark = ppu_vram_content(p);
        known = memcmp(p->vram, h->buf[2].memories + sizeof p->cgram + sizeof p->oam, sizeof p->vram) == 0;
      }
      load_buffer(p, &h->buf[2], true, known, mark);
    }
    h->replayed_hdmaen_flag = 0;
  } else {
    if (h->have_completed) {
      HistoryBuffer* rec = &h->buf[h->recording];
      for (uint32_t i = 0; i < rec->count; i++)
        if (rec->rec[i].reg != 0x420C) ppu_history_apply_write(p, &rec->rec[i]);
    }
    const PpuRegisterSnapshot* s = &h->buf[2].snap;
    p->oam_addr = s->oam_addr;
    p->oam_high = s->oam_high ? 1 : 0;
    p->oam_second = s->oam_second ? 1 : 0;
    p->oam_latch = s->oam_latch;
  }
}

bool ppu_history_hdma_change(uint8_t* out) {
  BeamPictureHistory* h = history();
  if (!h->replayed_hdmaen_flag) return false;
  if (out) *out = h->replayed_hdmaen;
  h->replayed_hdmaen_flag = 0;
  return true;
}

// ---- "PJR2" ----

namespace {
constexpr size_t kBlockHeader = 24;

void put32(uint8_t* d, uint32_t v) { memcpy(d, &v, 4); }
uint32_t get32(const uint8_t* d) {
  uint32_t v;
  memcpy(&v, d, 4);
  return v;
}

// A buffer as the block holds it: the records in use, zeros for the rest.
void save_buffer(StateStream* s, const HistoryBuffer* b) {
  uint32_t n = b->count > PPU_HISTORY_RECORDS ? PPU_HISTORY_RECORDS : b->count;
  const size_t used = kRecordsOffset + size_t(n) * sizeof(HistoryRecord);
  state_transfer(s, const_cast<HistoryBuffer*>(b), used);
  state_transfer_zeros(s, PPU_HISTORY_BUFFER_BYTES - used);
}
}  // namespace

size_t ppu_history_state_size() { return PPU_HISTORY_STATE_BYTES; }

bool ppu_history_save(StateStream* s) {
  BeamPictureHistory* h = history();
  if (h->replaying) return false;
  if (h->mode == 1 && h->armed) {
    if (h->buf[h->recording].overflow) return false;
    if (h->have_completed && h->buf[h->recording ^ 1].overflow) return false;
  }
  uint8_t head[kBlockHeader] = {};
  memcpy(head, "PJR2", 4);
  put32(head + 4, uint32_t(PPU_HISTORY_STATE_BYTES));
  put32(head + 20, uint32_t(h->mode));
  if (h->armed) {
    put32(head + 8, uint32_t(h->recording));
    put32(head + 12, 1);
    put32(head + 16, h->have_completed);
  }
  state_transfer(s, head, kBlockHeader);
  // The buffers in their place order; one not in use is all zeros.
  for (int k = 0; k < 2; k++) {
    const bool kept = h->armed && (k == h->recording || h->have_completed);
    if (kept)
      save_buffer(s, &h->buf[k]);
    else
      state_transfer_zeros(s, PPU_HISTORY_BUFFER_BYTES);
  }
  return true;
}

bool ppu_history_validate(const uint8_t* bytes, size_t size) {
  if (!bytes || size != PPU_HISTORY_STATE_BYTES) return false;
  if (memcmp(bytes, "PJR2", 4) != 0 || get32(bytes + 4) != PPU_HISTORY_STATE_BYTES) return false;
  uint32_t recording = get32(bytes + 8), armed = get32(bytes + 12), completed = get32(bytes + 16),
           mode = get32(bytes + 20);
  if (recording > 1 || armed > 1 || completed > 1 || mode > 1) return false;
  for (int k = 0; k < 2; k++) {
    const uint8_t* b = bytes + kBlockHeader + size_t(k) * PPU_HISTORY_BUFFER_BYTES;
    uint32_t count = get32(b + offsetof(HistoryBuffer, count));
    uint32_t overflow = get32(b + offsetof(HistoryBuffer, overflow));
    if (count > PPU_HISTORY_RECORDS) return false;
    if (mode == 1 && overflow != 0) return false;
    for (uint32_t i = 0; i < count; i++) {
      HistoryRecord r;
      memcpy(&r, b + kRecordsOffset + size_t(i) * sizeof(HistoryRecord), sizeof r);
      if (r.field_line > 261 || !ppu_history_wants(int(mode), r.reg)) return false;
    }
  }
  return true;
}

bool ppu_history_load(StateStream* s) {
  uint8_t* block = static_cast<uint8_t*>(malloc(PPU_HISTORY_STATE_BYTES));
  if (!block) return false;
  memset(block, 0, PPU_HISTORY_STATE_BYTES);
  state_transfer(s, block, PPU_HISTORY_STATE_BYTES);
  bool ok = (!s || !s->failed) && ppu_history_validate(block, PPU_HISTORY_STATE_BYTES);
  if (ok) {
    BeamPictureHistory* h = history();
    memcpy(&h->buf[0], block + kBlockHeader, PPU_HISTORY_BUFFER_BYTES);
    memcpy(&h->buf[1], block + kBlockHeader + PPU_HISTORY_BUFFER_BYTES, PPU_HISTORY_BUFFER_BYTES);
    h->recording = int(get32(block + 8));
    h->armed = uint8_t(get32(block + 12));
    h->have_completed = uint8_t(get32(block + 16));
    h->mode = int(get32(block + 20));
    h->replaying = 0;
    h->source = nullptr;
    h->cursor = 0;
    h->replayed_hdmaen_flag = 0;
    h->vram_mark_known[0] = h->vram_mark_known[1] = h->vram_mark_known[2] = 0;
    h->vram_unchanged[0] = h->vram_unchanged[1] = 0;
    ppu_line_cache_forget();
  }
  free(block);
  return ok;
}

// ---- JSON view ----

namespace {
bool appendf(char* buf, size_t size, size_t* len, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
bool appendf(char* buf, size_t size, size_t* len, const char* fmt, ...) {
  if (*len >= size) return false;
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf + *len, size - *len, fmt, ap);
  va_end(ap);
  if (n < 0 || size_t(n) >= size - *len) {
    buf[*len] = 0;
    return false;
  }
  *len += size_t(n);
  return true;
}

void buffer_json(char* buf, size_t size, size_t* len, const char* name, const HistoryBuffer* b) {
  appendf(buf, size, len,
          "\"%s\":{\"count\":%d,\"dropped\":%u,\"base\":{\"inidisp\":\"0x%02X\",\"tm\":\"0x%02X\",\"tmw\":\"0x%02X\","
          "\"cgadsub\":\"0x%02X\",\"bg1h\":%u,\"bg1v\":%u},\"entries\":[",
          name, int(b->count), b->overflow, b->regs.inidisp, b->regs.tm, b->regs.tmw, b->regs.cgadsub,
          unsigned(b->regs.hscroll[0]), unsigned(b->regs.vscroll[0]));
  for (uint32_t i = 0; i < b->count && *len + 64 < size; i++) {
    appendf(buf, size, len, "%s{\"l\":%u,\"r\":\"0x%04X\",\"v\":\"0x%02X\"}", i ? "," : "",
            unsigned(beam_line_of(b->rec[i].field_line)), b->rec[i].reg, b->rec[i].value);
  }
  appendf(buf, size, len, "]}");
}
}  // namespace

int ppu_history_json(char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  BeamPictureHistory* h = history();
  size_t len = 0;
  buf[0] = 0;
  if (!appendf(buf, size, &len, "{\"armed\":%d,\"have_completed\":%d", h->armed, h->have_completed)) return int(len);
  if (size - len > 263) {
    appendf(buf, size, &len, ",");
    buffer_json(buf, size, &len, "completed", &h->buf[h->recording ^ 1]);
    appendf(buf, size, &len, ",");
    buffer_json(buf, size, &len, "recording", &h->buf[h->recording]);
  }
  appendf(buf, size, &len, "}");
  return int(len);
}

// ---- Write journal ----

namespace {
// The ring of PPU register writes and the line the next ones are stamped with.
struct PpuWriteJournal {
  PpuWriteJournalEntry* entries = nullptr;  // PPU_JOURNAL_ENTRIES, allocated on first use
  uint32_t count = 0;
  uint32_t stamp_frame = 0;
  int stamp_line = 0;
};
// One machine's write journal.
constinit PpuWriteJournal s_journal;

PpuWriteJournalEntry* journal() {
  if (!s_journal.entries) {
    s_journal.entries = static_cast<PpuWriteJournalEntry*>(calloc(PPU_JOURNAL_ENTRIES, sizeof(PpuWriteJournalEntry)));
    if (!s_journal.entries) {
      fprintf(stderr, "[ppu] out of memory for the write journal\n");
      abort();
    }
  }
  return s_journal.entries;
}
}  // namespace

void ppu_journal_stamp(int line) {
  s_journal.stamp_frame = ppu_host_frame();
  s_journal.stamp_line = line + 1;
}

void ppu_journal_write(uint16_t reg, uint8_t value) {
  if (g_ppu_context.speculative || g_dma_source_marker == 3) return;
  PpuWriteJournalEntry* e = &journal()[s_journal.count % PPU_JOURNAL_ENTRIES];
  s_journal.count++;
  const uint32_t frame = ppu_host_frame();
  e->frame = frame;
  e->line = static_cast<int16_t>(s_journal.stamp_frame == frame ? s_journal.stamp_line : 0);
  e->reg = reg;
  e->value = value;
  e->kind = g_dma_source_marker;
  e->zero[0] = e->zero[1] = 0;
}

uint32_t ppu_journal_count() { return s_journal.count; }

int ppu_journal_query(uint32_t frame, PpuWriteJournalEntry* out, int capacity, int* evicted) {
  PpuWriteJournalEntry* j = journal();
  uint32_t n = s_journal.count < PPU_JOURNAL_ENTRIES ? s_journal.count : PPU_JOURNAL_ENTRIES;
  uint32_t first = s_journal.count - n;
  if (evicted) {
    *evicted = 0;
    if (s_journal.count >= PPU_JOURNAL_ENTRIES) {
      const PpuWriteJournalEntry* o = &j[first % PPU_JOURNAL_ENTRIES];
      if (frame - 1 < o->frame || (o->frame == frame - 1 && o->line > 224)) *evicted = 1;
    }
  }
  int copied = 0;
  for (uint32_t k = 0; k < n && copied < capacity; k++) {
    const PpuWriteJournalEntry* e = &j[(first + k) % PPU_JOURNAL_ENTRIES];
    if (e->frame == frame - 1 && e->line > 224) {
      out[copied] = *e;
      out[copied].frame = frame;
      out[copied].line = -1;
      copied++;
    } else if (e->frame == frame && e->line <= 224) {
      out[copied++] = *e;
    }
  }
  return copied;
}

void ppu_journal_position(int* frame, int16_t* line) {
  const uint32_t now = ppu_host_frame();
  if (frame) *frame = int(now);
  if (line) *line = static_cast<int16_t>(s_journal.stamp_frame == now ? s_journal.stamp_line : 0);
}
