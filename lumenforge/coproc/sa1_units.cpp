// SA-1 units shared by both sides: BW-RAM and bitmap access, ROM mapping, DMA
// and the two character conversions, arithmetic, the bit reader and timers.
#include <cstring>

#include "lumenforge/coproc/sa1.h"

// A power-of-two size wraps by a mask, other sizes by remainder: offset 0x200000 in 0x180000 bytes
// gives 0x80000. A zero size gives 0, which is no valid index into an empty memory, so callers
// test the size before they use the result.
uint32_t sa1_wrap(uint32_t offset, uint32_t size) {
  if (!size) return 0;
  return (size & (size - 1)) == 0 ? offset & (size - 1) : offset % size;
}

uint8_t sa1_bwram_read(Sa1* s, uint32_t o) { return s->bwram_size ? s->bwram[sa1_wrap(o, s->bwram_size)] : s->last_bus; }

void sa1_bwram_write(Sa1* s, uint32_t o, uint8_t v) {
  if (s->bwram_size) s->bwram[sa1_wrap(o, s->bwram_size)] = v;
}

// Either enable bit opens the whole BW-RAM. With both clear, the first 256 << bwpa bytes refuse
// writes: bwpa 3 protects 2048 bytes, so 0x7FF is refused and 0x800 accepted. The test takes the
// low 18 bits of the offset before it is wrapped to the real size.
bool sa1_bwram_writable(const Sa1* s, uint32_t o) {
  if (s->reg.sbwe || s->reg.cbwe) return true;
  return (o & 0x3FFFF) >= (256u << s->reg.bwpa);
}

// The index counts pixels, packed from the low bits up. Pixel 5 is bits 2-3 of byte 1 with bbf set
// (four pixels a byte), and bits 4-7 of byte 2 with it clear (two a byte).
uint8_t sa1_bitmap_read(Sa1* s, uint32_t i) {
  if (s->reg.bbf) return uint8_t((sa1_bwram_read(s, i >> 2) >> (2 * (i & 3))) & 3);
  return uint8_t((sa1_bwram_read(s, i >> 1) >> (4 * (i & 1))) & 15);
}

void sa1_bitmap_write(Sa1* s, uint32_t i, uint8_t v) {
  const uint32_t o = s->reg.bbf ? i >> 2 : i >> 1;
  // Protection is judged on the byte offset, not the pixel index, and before the read-modify-write
  // that keeps the neighbouring pixels.
  if (!sa1_bwram_writable(s, o)) return;
  uint8_t b = sa1_bwram_read(s, o);
  if (s->reg.bbf) {
    const unsigned sh = 2 * (i & 3);
    b = uint8_t((b & ~(3u << sh)) | (v & 3u) << sh);
  } else {
    const unsigned sh = 4 * (i & 1);
    b = uint8_t((b & ~(15u << sh)) | (v & 15u) << sh);
  }
  sa1_bwram_write(s, o, b);
}

// Builds a linear address within 4 MB first, then lets the bank registers choose the megabyte. On
// false, out is left unset. The ROM size must be nonzero for the result to be usable as an index.
bool sa1_rom_offset(const Sa1* s, uint8_t bank, uint16_t offset, uint32_t* out) {
  uint32_t linear;
  bool lorom;
  if (offset >= 0x8000 && !(bank & 0x40)) {
    linear = (uint32_t(bank & 0x7F) << 15) | (offset & 0x7FFF);
    if (bank >= 0x80) linear += 0x200000;
    lorom = true;
  } else if (bank >= 0xC0) {
    linear = (uint32_t(bank - 0xC0) << 16) | offset;
    lorom = false;
  } else {
    return false;
  }
  const unsigned block = (linear >> 20) & 3;
  // With its bit 7 clear, a LoROM block ignores its bank register and stays at its linear place;
  // HiROM banks use the register regardless. With mmc_bank[1] at 5, $D2:1234 is linear 0x121234,
  // block 1, and becomes 0x521234 before the wrap.
  if (lorom && !s->reg.mmc_bit7[block]) *out = sa1_wrap(linear, s->rom_size);
  else *out = sa1_wrap(((uint32_t(s->reg.mmc_bank[block]) << 20) & 0x700000) | (linear & 0xFFFFF), s->rom_size);
  return true;
}

bool sa1_vector_override(const Sa1* s, uint8_t bank, uint16_t offset, uint8_t* value) {
  if (bank & 0x7F) return false;
  if ((offset == 0xFFEA || offset == 0xFFEB) && s->reg.scnt_nmi_vector) {
    *value = uint8_t(offset & 1 ? s->reg.snv >> 8 : s->reg.snv);
    return true;
  }
  if ((offset == 0xFFEE || offset == 0xFFEF) && s->reg.scnt_irq_vector) {
    *value = uint8_t(offset & 1 ? s->reg.siv >> 8 : s->reg.siv);
    return true;
  }
  return false;
}

// The 4096 entries of 4 KB cover the 24-bit address space. A null entry sends the reader to the
// slower lookup. The stored key tells sa1_rom_read_now whether the table still matches the current
// settings.
void sa1_rom_pages_build(Sa1* s) {
  s->rom_pages_key = sa1_rom_pages_key(s);
  // Pages are contiguous in ROM only when the ROM wraps by a mask at a page
  // boundary or above.
  const bool pages = s->rom && s->rom_size >= 0x1000 && (s->rom_size & (s->rom_size - 1)) == 0;
  for (uint32_t page = 0; page < 4096; page++) {
    const uint8_t bank = uint8_t(page >> 4);
    const uint16_t offset = uint16_t(page << 12);
    uint32_t o;
    // Banks $00 and $80 keep their top page for the vector overrides.
    const bool vectors = (bank & 0x7F) == 0 && offset == 0xF000;
    s->rom_pages[page] = pages && !vectors && sa1_rom_offset(s, bank, offset, &o) ? s->rom + o : nullptr;
  }
}

uint8_t sa1_rom_read(Sa1* s, uint8_t bank, uint16_t offset, uint8_t fallback) {
  if (const uint8_t* page = sa1_rom_page(s, uint32_t(bank) << 16 | offset)) return page[offset & 0xFFF];
  uint8_t v;
  // The override has to be asked before the ROM lookup, which would otherwise succeed for the same
  // address and return the cartridge's own vector. Such addresses get here because their pages are
  // null in the table.
  if (sa1_vector_override(s, bank, offset, &v)) return v;
  uint32_t o;
  if (s->rom_size && sa1_rom_offset(s, bank, offset, &o)) return s->rom[o];
  return fallback;
}

void sa1_write_dma_register(Sa1* s, uint16_t address, uint8_t v) {
  Sa1Regs& r = s->reg;
  switch (address) {
    case 0x2231: {
      const unsigned depth = v & 3, width = (v >> 2) & 7;
      // Depth 3 and widths above 5 are clamped because the conversions shift by 2 - depth and by
      // width.
      r.cdma_depth = uint8_t(depth == 3 ? 2 : depth);
      r.cdma_width = uint8_t(width > 5 ? 5 : width);
      r.cdma_end = v >> 7;
      if (v & 0x80) s->type1_active = 0;
      break;
    }
    case 0x2232: r.sda = (r.sda & 0xFFFF00) | v; break;
    case 0x2233: r.sda = (r.sda & 0xFF00FF) | uint32_t(v) << 8; break;
    case 0x2234: r.sda = (r.sda & 0x00FFFF) | uint32_t(v) << 16; break;
    case 0x2235: r.dda = (r.dda & 0xFFFF00) | v; break;
    case 0x2236:
      r.dda = (r.dda & 0xFF00FF) | uint32_t(v) << 8;
      if (r.dma_enable) {
        // An I-RAM address needs 11 bits, so it is complete with the middle byte and the transfer
        // starts here. Type 1 conversion only gets armed: the characters are made later, as
        // sa1_bwram_read_converted is asked for them.
        if (!r.dma_chardma && r.dma_dest == 0) {
          sa1_dma(s);
        } else if (r.dma_chardma && r.dma_type1) {
          s->type1_active = 1;
          r.sfr_chdma = 1;
        }
      }
      break;
    case 0x2237:
      r.dda = (r.dda & 0x00FFFF) | uint32_t(v) << 16;
      // A BW-RAM destination needs the high byte too, so this transfer waits for the last of the
      // three writes.
      if (r.dma_enable && !r.dma_chardma && r.dma_dest == 1) sa1_dma(s);
      break;
    default: break;
  }
}

// Copies the whole block at once and charges its time to extra_cycles: 256 bytes from ROM to I-RAM
// cost 256, any other pairing handled here costs 512. A count of zero means 65536 bytes. Bytes
// refused by write protection are dropped, yet the addresses and the cost still advance.
void sa1_dma(Sa1* s) {
  Sa1Regs& r = s->reg;
  const uint32_t count = r.dtc ? r.dtc : 65536u;
  const uint32_t cost = r.dma_source != 0 ? 2 : (r.dma_dest == 0 ? 1 : 2);
  for (uint32_t i = 0; i < count; i++) {
    const uint32_t src = r.sda;
    r.sda = (r.sda + 1) & 0xFFFFFF;
    uint8_t b;
    switch (r.dma_source) {
      case 0: b = sa1_rom_read(s, uint8_t(src >> 16), uint16_t(src), s->last_bus); break;
      case 1: b = sa1_bwram_read(s, src); break;
      case 2: b = s->iram[src & 0x7FF]; break;
      default: b = s->last_bus; break;
    }
    if (r.dma_dest == 0) s->iram[r.dda & 0x7FF] = b;
    else if (sa1_bwram_writable(s, r.dda)) sa1_bwram_write(s, r.dda, b);
    r.dda = (r.dda + 1) & 0xFFFFFF;
    s->extra_cycles += cost;
  }
  r.dtc = 0;
  r.cfr_dma = 1;
  s->quiet_break = 1;
}

// Turns one character of a packed bitmap into bit planes in I-RAM. With depth 1 and width 2, a
// pixel row is 4 bytes and the stride 16; offset sda + 0xC0 is character 6, so column 2, row 1,
// and its pixels start at sda + 136.
void sa1_type1_convert(Sa1* s, uint32_t o) {
  const Sa1Regs& r = s->reg;
  const unsigned d = r.cdma_depth, sh = 6 - d, w = r.cdma_width;
  const unsigned n = 2u << (2 - d);  // bytes per pixel row (also bits per pixel)
  const uint32_t stride = (8u << w) >> d;
  const uint32_t t = sa1_wrap(o - r.sda, s->bwram_size ? s->bwram_size : 0xFFFFFFFFu) >> sh;
  const uint32_t col = t & ((1u << w) - 1), row = t >> w;
  uint32_t source = r.sda + col * n + row * stride * 8;
  for (int y = 0; y < 8; y++, source += stride) {
    uint64_t value = 0;
    for (unsigned b = 0; b < n; b++) value |= uint64_t(sa1_bwram_read(s, source + b)) << (8 * b);
    uint8_t planes[8] = {};
    for (int x = 0; x < 8; x++) {
      const unsigned pixel = unsigned(value >> (x * n)) & ((1u << n) - 1);
      for (unsigned j = 0; j < n; j++)
        if (pixel >> j & 1) planes[j] |= uint8_t(0x80 >> x);
    }
    // Planes go in pairs, 16 bytes for each pair: row 3 of plane 5 lands at 6 + 1 + 32 = 39 from
    // dda.
    for (unsigned j = 0; j < n; j++) s->iram[(r.dda + 2 * y + (j & 1) + 16 * (j >> 1)) & 0x7FF] = planes[j];
  }
}

// A read of a character's first byte converts the whole character; the bytes after it come from
// the I-RAM buffer as it stands. A character therefore has to be read from its start, or the
// previous one's bytes are returned.
uint8_t sa1_bwram_read_converted(Sa1* s, uint32_t o) {
  if (!s->type1_active) return sa1_bwram_read(s, o);
  const unsigned sh = 6 - s->reg.cdma_depth;
  const uint32_t k = o & ((1u << sh) - 1);
  if (k) return s->iram[(s->reg.dda + k) & 0x7FF];
  sa1_type1_convert(s, o);
  return s->iram[s->reg.dda & 0x7FF];
}

void sa1_type2_convert(Sa1* s) {
  const Sa1Regs& r = s->reg;
  const unsigned d = r.cdma_depth, row = s->type2_row;
  const unsigned n = 2u << (2 - d);
  const uint8_t* pixels = &r.brf[(row & 1) ? 8 : 0];
  // The buffer holds two characters and is aligned to their joint size, 128 >> depth. Rows 0-15
  // run through both: at 4 bits per pixel, row 11 is at 32 + 6 = 38, in the second one. Odd rows
  // take their pixels from the upper half of brf.
  const uint32_t base = ((r.dda & (0xFFFFFFFFu << (7 - d))) & 0x7FF) + (row & 8) * n + (row & 7) * 2;
  for (unsigned p = 0; p < n; p++) {
    uint8_t byte = 0;
    for (int x = 0; x < 8; x++)
      if (pixels[x] >> p & 1) byte |= uint8_t(0x80 >> x);
    s->iram[(base + (p & 1) + 16 * (p >> 1)) & 0x7FF] = byte;
  }
  s->type2_row = uint8_t((row + 1) & 15);
}

void sa1_arithmetic(Sa1* s) {
  Sa1Regs& r = s->reg;
  if (r.mcnt_sum) {
    const int64_t sum = int64_t(r.mr) + int64_t(r.ma) * int64_t(int16_t(r.mb));
    // The range is tested as unsigned, so a negative sum also sets the flag: -1 gives of = 1 and
    // mr = 0xFFFFFFFFFF.
    r.of = uint64_t(sum) > 0xFFFFFFFFFFull ? 1 : 0;
    r.mr = uint64_t(sum) & 0xFFFFFFFFFFull;
    r.mb = 0;
  } else if (r.mcnt_div) {
    if (r.mb == 0) {
      r.mr = 0;
    } else {
      int32_t rem = int32_t(r.ma) % int32_t(r.mb);
      // The language's remainder takes the dividend's sign; this moves it into 0 to mb - 1 before
      // the quotient is formed. -7 by 2 gives remainder 1 and quotient -4, stored as 0x1FFFC.
      if (rem < 0) rem += r.mb;
      const int32_t quotient = (int32_t(r.ma) - rem) / int32_t(r.mb);
      r.mr = (uint64_t(uint32_t(rem)) << 16) | (uint32_t(quotient) & 0xFFFF);
    }
    r.ma = 0;
    r.mb = 0;
  } else {
    r.mr = uint32_t(int32_t(r.ma) * int32_t(int16_t(r.mb)));
    r.mb = 0;
  }
}

namespace {
// Looks at ROM first, without the vector overrides, and leaves last_bus alone. The mask lets a
// read that runs past $FFFFFF continue at $000000.
uint8_t peek(Sa1* s, uint32_t a) {
  a &= 0xFFFFFF;
  const uint8_t bank = uint8_t(a >> 16);
  const uint16_t off = uint16_t(a);
  uint32_t o;
  if (s->rom_size && sa1_rom_offset(s, bank, off, &o)) return s->rom[o];
  if (bank >= 0x40 && bank <= 0x4F) return sa1_bwram_read(s, a - 0x400000);
  if (bank & 0x40) return 0xFF;
  if (off >= 0x6000 && off < 0x8000) return sa1_bwram_read(s, (uint32_t(s->reg.bmaps) << 13) + (off & 0x1FFF));
  if ((off >= 0x3000 && off < 0x3800) || off < 0x0800) return s->iram[off & 0x7FF];
  return 0xFF;
}
}  // namespace

uint32_t sa1_bit_reader_peek(Sa1* s) {
  const uint32_t v = s->reg.vda;
  // Three bytes are needed because 16 bits taken at a shift of up to 7 reach bit 22.
  const uint32_t word = uint32_t(peek(s, v)) | uint32_t(peek(s, v + 1)) << 8 | uint32_t(peek(s, v + 2)) << 16;
  return (word >> s->reg.vbd_offset) & 0xFFFF;
}

void sa1_bit_reader_advance(Sa1* s, unsigned length) {
  // Whole bytes move the address and the rest stays as the shift: offset 5 plus length 12 is 17,
  // so two bytes on and offset 1.
  const unsigned total = s->reg.vbd_offset + length;
  s->reg.vda = (s->reg.vda + (total >> 3)) & 0xFFFFFF;
  s->reg.vbd_offset = uint8_t(total & 7);
}

void sa1_timers_advance(Sa1* s, uint64_t n) {
  if (!n) return;
  const Sa1Regs& r = s->reg;
  const uint64_t hmax = r.tmc_linear ? 2048 : 1364, vmax = r.tmc_linear ? 512 : 262;
  if (!r.tmc_hen && !r.tmc_ven && s->timer_h < hmax && s->timer_v < vmax) {
    // No match to look for: count forward.
    uint64_t h = s->timer_h + n, v = s->timer_v;
    while (h >= hmax) {
      h -= hmax;
      if (++v == vmax) v = 0;
    }
    s->timer_h = uint32_t(h);
    s->timer_v = uint16_t(v);
    return;
  }
  const uint64_t period = hmax * vmax;
  const uint64_t pos = uint64_t(s->timer_v) * hmax + s->timer_h;
  if (r.tmc_hen || r.tmc_ven) {
    const uint64_t hm = r.tmc_hen ? uint64_t(r.hcnt) * 4 : 0;
    uint64_t target, every;
    if (r.tmc_hen && !r.tmc_ven) {
      target = hm, every = hmax;
    } else {
      target = uint64_t(r.vcnt) * hmax + hm, every = period;
    }
    // A compare value outside the counter's range never matches: in the non-linear mode hcnt 341
    // gives 1364, one past the last position.
    const bool reachable = r.tmc_ven ? (r.vcnt < vmax && hm < hmax) : hm < hmax;
    if (reachable) {
      // Is there a k with pos < target + k * every <= pos + n?
      const uint64_t first = target > pos ? target : target + ((pos - target) / every + 1) * every;
      // The start position is excluded and the end included, so a match reached exactly at the end
      // of one advance is not found again by the next. From position 500, a horizontal match at
      // 400 with a 1364 line comes next at 1764.
      if (first <= pos + n) s->reg.cfr_timer = 1;
    }
  }
  const uint64_t next = (pos + n) % period;
  s->timer_v = uint16_t(next / hmax);
  s->timer_h = uint32_t(next % hmax);
}

void sa1_core_prepare(InterpCpu*) {
  // Nothing to prepare: the SA-1 core is an interpreter like the main CPU's,
  // and the process-wide interpreter rules (a title's PEA rule among them)
  // apply to it as to every interpreter.
}
