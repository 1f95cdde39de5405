// The diagnostics hooks of the machine core: empty in this program, with the
// post-mortem lines that say so.
#include "lumenforge/diag/diag_hooks.h"

#include <cstdio>

// Takes the machine core's diagnostics calls and drops them: the event hooks do nothing, the
// counters answer 0, and the one function with output writes fixed JSON members that mark each
// section disabled.
void diag_dma_event(int, uint8_t, uint8_t, uint16_t, uint32_t) {}
void diag_frame_end(uint32_t) {}
void diag_interrupt_delivery(uint8_t) {}
uint32_t diag_ppu_frame_count() { return 0; }
uint32_t diag_wram_probe_count() { return 0; }
uint32_t diag_dma_event_count() { return 0; }
uint32_t diag_flags() { return 0; }
int diag_dma_events_read(uint32_t, DiagDmaEvent*, int, int* evicted) {
  if (evicted) *evicted = 0;
  return 0;
}

size_t diag_disabled_write_json(char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return 0;
  int n = snprintf(buffer, capacity, "%s%s%s", "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n",
                   "  \"wram_probes\": {\"disabled\":true},\n", "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
  // snprintf returns the length it needed, so a text that was cut is blanked rather than left as
  // half a member.
  if (n < 0 || size_t(n) >= capacity) {
    buffer[0] = 0;
    return 0;
  }
  return size_t(n);
}
