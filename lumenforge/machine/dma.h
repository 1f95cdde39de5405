// The DMA controller: eight channels ($4300-$437F), general DMA (MDMAEN $420B)
// and HDMA (HDMAEN $420C), plus the host-side HDMA walker of the frame driver.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/machine/hardware_record.h"  // the observer and hook types

struct Snes;
struct StateStream;

// One channel as held and saved (26 bytes).
struct DmaChannel {
  uint8_t bbad;        // $43x1
  uint8_t spare0;
  uint16_t a1t;        // $43x2/3 A address
  uint8_t a1b;         // $43x4 A bank
  uint8_t spare1;
  uint16_t das;        // $43x5/6 byte count / HDMA indirect address
  uint8_t dasb;        // $43x7 indirect bank
  uint8_t spare2;
  uint16_t a2a;        // $43x8/9 HDMA table address
  uint8_t nltr;        // $43xA line counter
  uint8_t unused;      // $43xB / $43xF free byte
  uint8_t dma_active;
  uint8_t hdma_enabled;
  uint8_t mode;        // DMAP bits 0-2
  uint8_t fixed;       // bit 3
  uint8_t decrement;   // bit 4
  uint8_t indirect;    // bit 6
  uint8_t from_b;      // bit 7
  uint8_t bit5;        // bit 5
  uint8_t do_transfer;
  uint8_t terminated;
  uint8_t position;    // 0..3 within the transfer unit
  uint8_t spare3;
};
static_assert(sizeof(DmaChannel) == 26, "channel record is 26 bytes");

struct Dma {
  Snes* snes;
  uint8_t hdma_pending;  // channels enabled mid-frame, initialised at the next line point
  DmaChannel ch[8];
  uint32_t countdown;    // master clocks before the next byte (ticked mode)
  uint8_t busy;          // general DMA in progress (the CPU is halted)
};

// g_dma_source_marker (where a PPU write comes from: 0 CPU, 1 general DMA byte,
// 2 HDMA byte) is the PPU's; the transfers below set it.

// Bytes per unit and B-address offsets by mode.
extern const uint8_t DMA_UNIT_BYTES[8];
extern const uint8_t DMA_UNIT_OFFSETS[8][4];

Dma* dma_new(Snes* snes);
void dma_free(Dma* dma);
void dma_reset(Dma* dma);
uint8_t dma_read(Dma* dma, uint16_t address);
void dma_write(Dma* dma, uint16_t address, uint8_t value);
void dma_start(Dma* dma, uint8_t value, bool hdma);
typedef void (*DmaChargeFn)(Snes* snes, uint64_t clocks);
void dma_step_byte(Dma* dma, DmaChargeFn charge, int* last_channel);
void dma_tick(Dma* dma);
bool dma_busy_tick(Dma* dma);
void dma_run_all(Dma* dma, DmaChargeFn charge);
uint32_t hdma_init_frame(Dma* dma);
uint32_t hdma_run_line(Dma* dma);
uint8_t hdma_pending_mask(Dma* dma);
void hdma_set_pending_mask(Dma* dma, uint8_t mask);
uint32_t hdma_frame_cost(Dma* dma);
void hdma_replay_line(Dma* dma);
void dma_transfer_state(Dma* dma, StateStream* stream);
constexpr size_t DMA_STATE_BYTES = 222;

// The MDMAEN write with its timing charge (called from cpu_reg_write).
void dma_mdmaen_write(Snes* snes, uint8_t value);
// Observers of general DMA (null: none; nothing in this program installs
// them): a transfer to VMDATA ($2118/$2119), told at its start with the
// channel, its source and its byte count; every byte a transfer writes to
// OAMDATA ($2104), with its channel.
void dma_set_vram_observer(DmaVramObserver fn);
void dma_set_oam_observer(DmaOamObserver fn);
// The diagnostics' DMA-event hook, called after an MDMAEN write for every
// channel it enabled, with the channel's B address, source and byte count as
// the write found them (the machine's creation installs it; null: none).
void dma_set_event_hook(DmaEventHook fn);
DmaEventHook dma_event_hook();
// The last HDMAEN value written (kept for machine snapshots).
uint8_t dma_last_hdmaen();
void dma_set_last_hdmaen(uint8_t value);

// Host-side HDMA walker: reads tables straight from host memory, writes PPU registers.
// It follows the guest addresses of the table and of the indirect data, so both
// wrap inside their banks as the hardware's address registers do.
struct HdmaWalker {
  const uint8_t* source;    // host pointer of the next table byte; null: stopped
  const uint8_t* indirect;  // host pointer of the next indirect data byte
  uint8_t line_count;
  uint8_t flags;  // indirect << 6 | mode
  uint8_t bbad;
  uint8_t indirect_bank;
  uint32_t source_address;    // bank << 16 | table offset
  uint32_t indirect_address;  // bank << 16 | data offset
};
void hdma_walker_start(HdmaWalker* walker, int channel);
void hdma_walker_step(HdmaWalker* walker);
