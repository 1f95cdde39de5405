// The machine core's diagnostics hooks, empty in this program: a DMA-event
// hook, a frame-end hook, an interrupt-delivery hook, four queries that answer
// 0, the DMA event-ring reader of the state dump, and the post-mortem lines
// that report them disabled.
#pragma once
#include <cstddef>
#include <cstdint>

void diag_dma_event(int channel, uint8_t b_address, uint8_t bank, uint16_t address, uint32_t size);
void diag_frame_end(uint32_t frame);
void diag_interrupt_delivery(uint8_t nmi_flag);
uint32_t diag_ppu_frame_count();
uint32_t diag_wram_probe_count();
uint32_t diag_dma_event_count();
uint32_t diag_flags();
// One DMA transfer as the state dump lists it.
struct DiagDmaEvent {
  int frame;
  int line;
  uint8_t raster;     // 0: started by the CPU (MDMAEN), 1: an HDMA line transfer
  uint8_t channel;    // 0..7
  uint8_t b_to_a;     // direction: 0 A bus to B bus, 1 B bus to A bus
  uint8_t bank;       // A-bus address
  uint16_t address;
  uint8_t b_address;  // $21xx register
  uint16_t dest;      // the address inside the unit behind that register
  uint32_t size;      // bytes
};
typedef int (*DiagDmaEventsReader)(uint32_t frame, DiagDmaEvent* out, int capacity, int* evicted);
// The DMA event ring's reader for the state dump: up to capacity events of the
// frame, oldest first, with *evicted set when the ring no longer holds all of
// them. This program keeps no ring: 0 events, 0 evicted.
int diag_dma_events_read(uint32_t frame, DiagDmaEvent* out, int capacity, int* evicted);
// The post-mortem lines of the disabled diagnostics; returns the length
// written, or 0 when it does not fit.
size_t diag_disabled_write_json(char* buffer, size_t capacity);

