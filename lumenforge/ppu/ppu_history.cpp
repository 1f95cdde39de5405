// Beam picture history ("PJR2") and the PPU write journal.
#include "lumenforge/ppu/ppu.h"

void ppu_history_arm(Ppu* p) { ppu_history_arm_mode(p, 1); }
void ppu_history_arm_registers(Ppu* p) { ppu_history_arm_mode(p, 0); }
void ppu_history_arm_mode(Ppu*, int) {}
void ppu_history_flip() {}
void ppu_history_reset() {}
void ppu_history_record_write(uint16_t, int, uint8_t) {}
bool ppu_history_ready() { return false; }
void ppu_history_replay_begin(Ppu*) {}
void ppu_history_replay_line(Ppu*, int) {}
void ppu_replay_render_line(Ppu*, int) {}
void ppu_history_replay_end(Ppu*) {}
size_t ppu_history_state_size() { return PPU_HISTORY_STATE_BYTES; }
bool ppu_history_save(StateStream*) { return false; }
bool ppu_history_load(StateStream*) { return false; }
bool ppu_history_validate(const uint8_t*, size_t) { return false; }
bool ppu_history_hdma_change(uint8_t*) { return false; }
int ppu_history_json(char* b, size_t n) { if (b && n) b[0] = 0; return 0; }
bool ppu_history_replaying() { return false; }
void ppu_journal_write(uint16_t, uint8_t) {}
int ppu_journal_query(uint32_t, PpuWriteJournalEntry*, int, int* e) { if (e) *e = 0; return 0; }
void ppu_journal_position(int* f, int16_t* l) { if (f) *f = 0; if (l) *l = 0; }
uint32_t ppu_journal_count() { return 0; }
uint8_t ppu_write_source_kind() { return 0; }
