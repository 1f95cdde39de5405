/*
 * Decompresses S-DD1 data from ROM and serves it a byte at a time, to DMA or to CPU reads, with
 * four bank registers choosing the megabytes it reads. Both ways need the channel's bit set in
 * dma_enable and decomp_enable. For DMA, sdd1_arm_dma comes first and sdd1_dma_byte then draws the
 * bytes; for the CPU, sdd1_note_dma_register records source and size and sdd1_cpu_read matches
 * addresses against them. Each way decodes a whole block into a heap buffer at its first byte, and
 * the last byte clears the channel's bit in decomp_enable.
 */
#include "lumenforge/coproc/sdd1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/coproc/coproc_debug.h"
#include "lumenforge/coproc/sdd1_debug.h"
#include "lumenforge/coproc/sdd1_decoder.h"

namespace {

// The debug switches (-1 until read) and how many more lines each debug log may print.
struct Sdd1Debug {
  int debug_env = -1;
  int mmc_map_env = -1;
  CoprocLineBudget write_lines{30};
  CoprocLineBudget channel_write_lines{30};
  CoprocLineBudget mmc_read_lines{50};
  CoprocLineBudget decomp_lines{10};
  CoprocLineBudget cpu_read_lines{20};
  CoprocLineBudget cpu_decomp_lines{10};
};
// Read once from the environment; one debug log per process.
constinit Sdd1Debug s_debug;

// Covers a null chip as well, so callers that begin with it need no test of their own.
inline bool has_rom(const Sdd1* s) { return s && s->rom && s->rom_size; }
inline bool enabled(const Sdd1* s, int ch) { return ((s->dma_enable & s->decomp_enable) >> ch) & 1; }

// Resetting the whole struct after the free leaves no stale pointer or armed flag behind.
void release_channel(Sdd1DmaChannel* c) {
  free(c->buffer);
  *c = Sdd1DmaChannel{};
}

// Keeps the shadow registers and the active flag, so the channel can decode again without its
// source being rewritten.
void release_stream_buffer(Sdd1CpuStream* st) {
  free(st->buffer);
  st->buffer = nullptr;
  st->buffer_length = st->buffer_position = 0;
}

// The decoder's input callback. Each byte goes through the bank registers, so data that crosses a
// megabyte continues in the bank of the next slot. The mask wraps a position that runs past 24
// bits.
uint8_t mmc_byte(void* context, uint32_t at) { return sdd1_rom_read(static_cast<Sdd1*>(context), at & 0xFFFFFF); }

void print_first16(const uint8_t* b, uint32_t n) {
  for (uint32_t i = 0; i < n && i < 16; i++) fprintf(stderr, "%02X ", b[i]);
  fprintf(stderr, "\n");
}

}  // namespace

bool sdd1_debug_on() { return coproc_env_set("LUMENFORGE_SDD1_DEBUG", &s_debug.debug_env); }
bool sdd1_mmc_map_on() { return coproc_env_on("LUMENFORGE_MMC_MAP", &s_debug.mmc_map_env); }

// The ROM is borrowed: the pointer is kept and sdd1_free does not release it. A null ROM forces
// the size to 0. The bank registers start at zero here, and it takes sdd1_reset to give them their
// 0, 1, 2, 3 layout.
Sdd1* sdd1_new(uint8_t* rom, uint32_t rom_size, uint8_t*, uint32_t) {
  Sdd1* s = static_cast<Sdd1*>(calloc(1, sizeof(Sdd1)));
  if (!s) return nullptr;
  s->rom = rom;
  s->rom_size = rom ? rom_size : 0;
  return s;
}

void sdd1_free(Sdd1* s) {
  if (!s) return;
  for (int i = 0; i < 8; i++) {
    free(s->channel[i].buffer);
    free(s->stream[i].buffer);
  }
  free(s);
}

void sdd1_reset(Sdd1* s) {
  if (!s) return;
  s->dma_enable = s->decomp_enable = 0;
  for (int i = 0; i < 4; i++) s->mmc[i] = uint8_t(i);
  for (int i = 0; i < 8; i++) {
    release_channel(&s->channel[i]);
    // The buffer has to be freed before the assignment below, which would lose its pointer.
    release_stream_buffer(&s->stream[i]);
    s->stream[i] = Sdd1CpuStream{};
  }
}

// Nothing runs with time: decoding is done inside the call that needs the first byte.
void sdd1_run_to(Sdd1*, uint64_t) {}

uint8_t sdd1_read_register(Sdd1* s, uint16_t address) {
  if (!s) return 0;
  const unsigned r = address & 0xF;
  switch (r) {
    case 0: return s->dma_enable;
    case 1: return s->decomp_enable;
    case 4:
    case 5:
    case 6:
    case 7: return s->mmc[r - 4];
    default: return 0;
  }
}

void sdd1_write_register(Sdd1* s, uint16_t address, uint8_t value) {
  if (!s) return;
  const unsigned r = address & 0xF;
  if (r <= 1 && sdd1_debug_on() && s_debug.write_lines.take())
    fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", int(r), value, address);
  switch (r) {
    case 0: s->dma_enable = value; break;
    case 1:
      s->decomp_enable = value;
      // Turning a channel off drops a half-read stream, so enabling it again decodes from the
      // start. This sweep belongs to the decomp_enable write; a write to dma_enable alone frees no
      // buffers.
      for (int ch = 0; ch < 8; ch++) {
        Sdd1CpuStream* st = &s->stream[ch];
        if (enabled(s, ch)) {
          st->active = 1;
        } else if (st->active) {
          release_stream_buffer(st);
          st->active = 0;
        }
      }
      break;
    case 4:
    case 5:
    case 6:
    // Bits 0-3 choose the megabyte and bit 7 is the flag sdd1_map_lorom tests; the others are
    // dropped, so $F3 is stored as $83.
    case 7: s->mmc[r - 4] = value & 0x8F; break;
    default: break;
  }
}

// Bits 20-21 pick the slot. With mmc[2] at 5, $E12345 gives 0x512345. The result is not held to
// the ROM size, so callers must compare it before indexing.
int64_t sdd1_mmc_offset(Sdd1* s, uint32_t a) {
  if (!has_rom(s)) return -1;
  const unsigned slot = (a >> 20) & 3;
  return int64_t((uint32_t(s->mmc[slot] & 0x0F) << 20) | (a & 0xFFFFF));
}

int64_t sdd1_map_address(Sdd1* s, uint32_t a) {
  if (!has_rom(s)) return -1;
  int64_t off = sdd1_mmc_offset(s, a);
  if (sdd1_mmc_map_on()) {
    const uint32_t page = a & 0xFFF000;
    if (page == 0xC20000 || page == 0xC2D000 || page == 0xCA6000)
      fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", a & 0xFFFFFF,
              unsigned(off), s->mmc[0], s->mmc[1], s->mmc[2], s->mmc[3]);
  }
  return off < int64_t(s->rom_size) ? off : -1;
}

// Bit 7 of mmc[1] folds banks $20-$3F onto $00-$1F, and bit 7 of mmc[3] does the same for $A0-$BF.
// Bank $25 at $8000 is offset 0x128000 normally and 0x28000 when folded. Addresses outside the
// LoROM half or past the ROM give -1.
int64_t sdd1_map_lorom(Sdd1* s, uint8_t bank, uint16_t a) {
  if (!has_rom(s) || a < 0x8000 || (bank & 0x40)) return -1;
  uint32_t b = bank & 0x7F;
  if (bank >= 0x20 && bank <= 0x3F && (s->mmc[1] & 0x80)) b = bank & 0x1F;
  if (bank >= 0xA0 && bank <= 0xBF && (s->mmc[3] & 0x80)) b = bank & 0x1F;
  const uint32_t off = (b << 15) | (a & 0x7FFF);
  return off < s->rom_size ? int64_t(off) : -1;
}

uint8_t sdd1_rom_read(Sdd1* s, uint32_t a) {
  if (!has_rom(s)) return 0;
  const int64_t off = sdd1_mmc_offset(s, a);
  const bool inside = off < int64_t(s->rom_size);
  const uint8_t byte = inside ? s->rom[off] : 0;
  if (sdd1_debug_on() && s_debug.mmc_read_lines.take())
    fprintf(stderr,
            "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X r4806=%02X "
            "r4807=%02X)\n",
            a & 0xFFFFFF, unsigned(off), s->rom_size, inside ? byte : 0xFF, s->mmc[0], s->mmc[1], s->mmc[2],
            s->mmc[3]);
  return byte;
}

// The output must have room for the given length. Returns the 24-bit position where the decoder
// stopped reading, which sdd1_dma_byte keeps as the channel's position.
uint32_t sdd1_decode_from_rom(Sdd1* s, uint32_t address24, uint8_t* out, uint32_t length) {
  Sdd1Decoder d{};
  d.source = mmc_byte;
  d.source_context = s;
  d.position = address24 & 0xFFFFFF;
  // The field has 16 bits, so a length of 65536 is passed on as 0.
  d.output_length = uint16_t(length);
  sdd1_decoder_init(&d);
  sdd1_decode_block(&d, out);
  return d.position & 0xFFFFFF;
}

void sdd1_note_dma_register(Sdd1* s, uint16_t address, uint8_t value) {
  if (!s || address < 0x4300 || address > 0x437F) return;
  // Bits 4-6 name the channel: $4325 is channel 2, register 5. The values are recorded whether or
  // not the channel is enabled, so the order of DMA setup and enable does not matter.
  const int ch = (address >> 4) & 7;
  const unsigned r = address & 0xF;
  if (r < 2 || r > 6) return;
  if (sdd1_debug_on() && s_debug.channel_write_lines.take())
    fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", ch, address, value);
  Sdd1CpuStream* st = &s->stream[ch];
  switch (r) {
    case 2: st->shadow_source = (st->shadow_source & 0xFFFF00) | value; break;
    case 3: st->shadow_source = (st->shadow_source & 0xFF00FF) | uint32_t(value) << 8; break;
    case 4: st->shadow_source = (st->shadow_source & 0x00FFFF) | uint32_t(value) << 16; break;
    case 5: st->shadow_size = uint16_t((st->shadow_size & 0xFF00) | value); break;
    case 6: st->shadow_size = uint16_t((st->shadow_size & 0x00FF) | value << 8); break;
    default: break;
  }
}

// Arming discards what was left of an earlier transfer on the channel. It has no effect unless the
// channel is already enabled, so the enables must be written first.
void sdd1_arm_dma(Sdd1* s, int ch, uint32_t source24, uint32_t size) {
  if (!s || ch < 0 || ch > 7 || !enabled(s, ch) || !has_rom(s)) return;
  Sdd1DmaChannel* c = &s->channel[ch];
  release_channel(c);
  c->armed = 1;
  c->source = c->position = source24 & 0xFFFFFF;
  // A size of zero stands for 65536 bytes, as it does for the console's DMA counters.
  c->remaining = size ? size : 65536u;
  c->block_decoded = 0;
}

bool sdd1_dma_armed(Sdd1* s, int ch) {
  return s && ch >= 0 && ch <= 7 && s->channel[ch].armed && s->channel[ch].remaining;
}

uint8_t sdd1_dma_byte(Sdd1* s, int ch) {
  if (!sdd1_dma_armed(s, ch)) return 0;
  Sdd1DmaChannel* c = &s->channel[ch];
  if (!c->block_decoded) {
    const uint32_t length = c->remaining < 65536u ? c->remaining : 65536u;
    uint8_t* buffer = static_cast<uint8_t*>(calloc(1, length));
    // Without memory the transfer ends at once and the channel is switched off, so the caller sees
    // it as no longer armed instead of failing on each byte.
    if (!buffer) {
      c->armed = 0;
      s->decomp_enable &= uint8_t(~(1u << ch));
      return 0;
    }
    free(c->buffer);
    c->buffer = buffer;
    c->buffer_length = length;
    c->buffer_position = 0;
    c->position = sdd1_decode_from_rom(s, c->position, buffer, length);
    c->block_decoded = 1;
    if (sdd1_debug_on() && s_debug.decomp_lines.take()) {
      fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", ch, c->source, c->remaining, length);
      print_first16(buffer, length);
    }
  }
  uint8_t byte = 0;
  if (c->buffer && c->buffer_position < c->buffer_length) byte = c->buffer[c->buffer_position++];
  // The count drops even when the buffer has run out and zeros are returned, so the transfer still
  // ends. The buffer itself stays allocated until the next arm, reset or free.
  if (--c->remaining == 0) {
    c->armed = 0;
    s->decomp_enable &= uint8_t(~(1u << ch));
  }
  return byte;
}

// False means the read is not for the decompressor and byte is left untouched.
bool sdd1_cpu_read(Sdd1* s, uint32_t address24, uint8_t* byte) {
  if (!s || !byte) return false;
  const uint8_t en = s->dma_enable & s->decomp_enable;
  address24 &= 0xFFFFFF;
  if (sdd1_debug_on() && s_debug.cpu_read_lines.take())
    fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address24, en, s->dma_enable,
            s->decomp_enable);
  if (!en) return false;
  for (int ch = 0; ch < 8; ch++) {
    Sdd1CpuStream* st = &s->stream[ch];
    // The recorded source does not move as bytes are taken, so each read of a stream has to name
    // the same start address. If two enabled channels share it, the lower one answers first.
    if (!enabled(s, ch) || st->shadow_source != address24) continue;
    if (!st->buffer) {
      if (!has_rom(s)) return false;
      const uint32_t size = st->shadow_size ? st->shadow_size : 65536u;
      uint8_t* buffer = static_cast<uint8_t*>(calloc(1, size));
      if (!buffer) return false;
      st->buffer = buffer;
      st->buffer_length = size;
      st->buffer_position = 0;
      sdd1_decode_from_rom(s, address24, buffer, size);
      if (sdd1_debug_on() && s_debug.cpu_decomp_lines.take()) {
        fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", ch, address24, size);
        print_first16(buffer, size);
      }
    }
    if (st->buffer_position < st->buffer_length) {
      *byte = st->buffer[st->buffer_position++];
      // After the last byte, reads at this address return false until a decomp_enable write turns
      // the channel on again.
      if (st->buffer_position == st->buffer_length) {
        release_stream_buffer(st);
        s->decomp_enable &= uint8_t(~(1u << ch));
        st->active = 0;
      }
      return true;
    }
  }
  return false;
}

// Gives the address the transfer was armed with, not the moving position, and still does so once
// the transfer has finished.
uint32_t sdd1_channel_source(Sdd1* s, int ch) {
  if (!s || ch < 0 || ch > 7) return 0;
  return s->channel[ch].source;
}

// Decodes straight from ROM without touching any channel, and does not need the enables. Address 0
// is refused like a null buffer or a zero length.
uint32_t sdd1_decompress_rom(Sdd1* s, uint32_t address24, uint32_t capacity, uint8_t* out, uint32_t length) {
  if (!has_rom(s) || !address24 || !capacity || !out || !length) return 0;
  const uint32_t n = length < capacity ? length : capacity;
  sdd1_decode_from_rom(s, address24, out, n < 65535u ? n : 65535u);
  return n;
}

// Maps only the start address and then reads the ROM as one flat run, so data crossing a megabyte
// goes on in the next ROM bytes rather than through the next bank register.
uint32_t sdd1_decompress_rom_copy(Sdd1* s, uint32_t address24, uint32_t capacity, uint8_t* out, uint32_t length) {
  if (!has_rom(s) || !address24 || !capacity || !out || !length) return 0;
  const int64_t off = sdd1_map_address(s, address24);
  if (off < 0) return 0;
  const uint32_t n = length < capacity ? length : capacity;
  // The input copy is the output size plus 256 bytes. Near the end of the ROM less is available,
  // and the cleared allocation supplies zeros for the rest.
  const size_t copy_length = size_t(n) + 256;
  uint8_t* copy = static_cast<uint8_t*>(calloc(1, copy_length));
  if (!copy) return 0;
  const size_t avail = size_t(s->rom_size - uint64_t(off));
  memcpy(copy, s->rom + off, avail < copy_length ? avail : copy_length);
  sdd1_decompress_buffer(out, copy, copy_length, n < 65535u ? n : 65535u);
  free(copy);
  return n;
}
