// Frame and state dumps: 32-bit BMP pictures, the --framedump folder (pictures,
// WRAM images with their CRC-32, VRAM/CGRAM/register files) and the state dump of
// the input script's dump command.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/diag/diag_hooks.h"

struct Ppu;

// Forgets the cached LUMENFORGE_FRAME_BMP* settings (tests).
void frame_dump_settings_reread(void);
// Copies the rows into dst (when given), then writes the LUMENFORGE_FRAME_BMP*
// side outputs by the machine's frame number.
void frame_bmp_dump(uint32_t* dst, size_t dst_pitch, const uint32_t* src, int width, int rows);
bool bmp32_write(const char* path, const uint32_t* pixels, int width, int height);

// False, with the reason on standard error, when the directory is not a
// folder that exists or can be made.
bool framedump_begin(const char* directory);
void framedump_wram_hook(uint32_t frame, const uint8_t* wram);
void framedump_write_bmp(unsigned frame, const uint32_t* pixels, int pitch_bytes, int width, int height);
void framedump_write_video(unsigned frame, const Ppu* ppu);

int state_dump_write(const char* directory, const char* base, const uint32_t* pixels, int pitch_bytes,
                     int first_column, int rows, unsigned frame);
void store_le32(uint8_t* dst, uint32_t value);
// Tests: the state dump's audio-port event buffer fails to allocate.
void state_dump_fail_event_buffer(bool fail);
// Where the state dump's ".dma.tsv" reads the frame's DMA events: the
// diagnostics' event ring (diag_dma_events_read) unless another reader is
// installed; null puts that one back.
void state_dump_set_dma_events_reader(DiagDmaEventsReader reader);
DiagDmaEventsReader state_dump_dma_events_reader();
