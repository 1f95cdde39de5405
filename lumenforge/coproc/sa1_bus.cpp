// SA-1, its own side: the bus the SA-1's 65816 runs on (its common paths are
// inline in sa1_bus.h).
#include "lumenforge/coproc/sa1_bus.h"

#include "lumenforge/cpu/interp_cpu.h"

namespace {

// Serves register reads that reach the slow path through read(). Most are pure, but $2302 latches
// the timers and $230D can move the bit reader, so an extra call made just to look at a value
// changes what the program sees next.
uint8_t read_register(Sa1* s, uint16_t a) {
  Sa1Regs& r = s->reg;
  switch (a) {
    case 0x2301:
      return uint8_t(r.cfr_nmi << 4 | r.ccnt_message | r.cfr_dma << 5 | r.cfr_timer << 6 | r.cfr_irq << 7);
    // Reading the low byte latches both counters, so $2303-$2305 return parts of the same moment.
    // The horizontal count advances once per four master cycles: timer_h 1360 reads as 340.
    case 0x2302:
      r.hcr = uint16_t(s->timer_h >> 2);
      r.vcr = s->timer_v;
      return uint8_t(r.hcr);
    case 0x2303: return uint8_t(r.hcr >> 8);
    case 0x2304: return uint8_t(r.vcr);
    case 0x2305: return uint8_t(r.vcr >> 8);
    case 0x2306:
    case 0x2307:
    case 0x2308:
    case 0x2309:
    // The inline read path answers these five addresses itself, so a change to how MR is read
    // belongs there too.
    case 0x230A: return uint8_t(r.mr >> (8 * (a - 0x2306)));
    case 0x230B: return uint8_t(r.of << 7);
    case 0x230C: return uint8_t(sa1_bit_reader_peek(s));
    case 0x230D: {
      const uint8_t v = uint8_t(sa1_bit_reader_peek(s) >> 8);
      // The byte is taken before the reader moves on. A program in automatic mode therefore reads
      // $230C first, since $230D consumes the bits.
      if (r.vbd_auto) sa1_bit_reader_advance(s, r.vbd_length ? r.vbd_length : 16);
      return v;
    }
    default: return 0xFF;
  }
}

// sa1_bus_write_inline passes on only $2209-$225B, so a register added outside that range needs
// its check widened too.
void write_register(Sa1* s, uint16_t a, uint8_t v) {
  Sa1Regs& r = s->reg;
  if (a >= 0x2240 && a <= 0x224F) {
    r.brf[a - 0x2240] = v;
    // The last byte of either half of BRF starts a conversion, so the store above has to come
    // first.
    if ((a == 0x2247 || a == 0x224F) && r.dma_enable && r.dma_chardma && !r.dma_type1) sa1_type2_convert(s);
    return;
  }
  if (a >= 0x2231 && a <= 0x2237) {
    sa1_write_dma_register(s, a, v);
    return;
  }
  switch (a) {
    case 0x2209:
      r.scnt_message = v & 0x0F;
      r.scnt_nmi_vector = (v >> 4) & 1;
      r.scnt_irq_vector = (v >> 6) & 1;
      r.scnt_irq = v >> 7;
      // Bit 7 clear leaves an earlier request standing; sa1_irq_line reports the flag while SIE
      // enables it.
      if (v & 0x80) r.sfr_irq = 1;
      break;
    case 0x220A:
      s->quiet_break = 1;
      r.cie_nmi = (v >> 4) & 1;
      r.cie_dma = (v >> 5) & 1;
      r.cie_timer = (v >> 6) & 1;
      r.cie_irq = v >> 7;
      break;
    case 0x220B:
      s->quiet_break = 1;
      if (v & 0x10) {
        r.cfr_nmi = 0;
        // Cleared with the flag, or run_owed would take the next NMI for one already delivered.
        r.nmi_delivered = 0;
      }
      if (v & 0x20) r.cfr_dma = 0;
      if (v & 0x40) r.cfr_timer = 0;
      if (v & 0x80) r.cfr_irq = 0;
      break;
    case 0x220C: r.snv = uint16_t((r.snv & 0xFF00) | v); break;
    case 0x220D: r.snv = uint16_t((r.snv & 0x00FF) | v << 8); break;
    case 0x220E: r.siv = uint16_t((r.siv & 0xFF00) | v); break;
    case 0x220F: r.siv = uint16_t((r.siv & 0x00FF) | v << 8); break;
    case 0x2210:
      s->quiet_break = 1;
      r.tmc_hen = v & 1;
      r.tmc_ven = (v >> 1) & 1;
      r.tmc_linear = v >> 7;
      break;
    case 0x2211:
      // Any value restarts both counters, while the latched HCR and VCR stay until $2302 is read
      // again.
      s->timer_h = 0;
      s->timer_v = 0;
      break;
    case 0x2212: r.hcnt = uint16_t((r.hcnt & 0xFF00) | v); break;
    case 0x2213: r.hcnt = uint16_t((r.hcnt & 0x00FF) | v << 8); break;
    case 0x2214: r.vcnt = uint16_t((r.vcnt & 0xFF00) | v); break;
    case 0x2215: r.vcnt = uint16_t((r.vcnt & 0x00FF) | v << 8); break;
    case 0x2225:
      r.bmap = v & 0x7F;
      r.bmap_bitmap = v >> 7;
      break;
    case 0x2227: r.cbwe = v >> 7; break;
    case 0x222A: r.ciwp = v; break;
    case 0x2230:
      r.dma_source = v & 3;
      r.dma_dest = (v >> 2) & 1;
      r.dma_type1 = (v >> 4) & 1;
      r.dma_chardma = (v >> 5) & 1;
      r.dma_priority = (v >> 6) & 1;
      r.dma_enable = v >> 7;
      if (!(v & 0x80)) s->type2_row = 0;
      break;
    case 0x2238: r.dtc = uint16_t((r.dtc & 0xFF00) | v); break;
    case 0x2239: r.dtc = uint16_t((r.dtc & 0x00FF) | v << 8); break;
    case 0x223F: r.bbf = v >> 7; break;
    case 0x2250:
      r.mcnt_div = v & 1;
      r.mcnt_sum = (v >> 1) & 1;
      // Each write with bit 1 set starts the sum again from 0.
      if (v & 2) r.mr = 0;
      break;
    case 0x2251: r.ma = int16_t((uint16_t(r.ma) & 0xFF00) | v); break;
    case 0x2252: r.ma = int16_t((uint16_t(r.ma) & 0x00FF) | v << 8); break;
    case 0x2253: r.mb = uint16_t((r.mb & 0xFF00) | v); break;
    case 0x2254:
      r.mb = uint16_t((r.mb & 0x00FF) | v << 8);
      // The multiplier's high byte starts the operation, so MA and the low byte must already be in
      // place.
      sa1_arithmetic(s);
      break;
    case 0x2258:
      // A length of 0 means 16 bits, and is kept as 16 (as after reset).
      r.vbd_length = (v & 0x0F) ? v & 0x0F : 16;
      r.vbd_auto = v >> 7;
      // Without automatic mode the write itself skips bits, by the length just stored: $05 skips
      // 5, $00 skips 16, and $85 skips none.
      if (!(v & 0x80)) sa1_bit_reader_advance(s, r.vbd_length);
      break;
    case 0x2259: r.vda = (r.vda & 0xFFFF00) | v; break;
    case 0x225A: r.vda = (r.vda & 0xFF00FF) | uint32_t(v) << 8; break;
    case 0x225B:
      r.vda = (r.vda & 0x00FFFF) | uint32_t(v) << 16;
      // Only the address's top byte restarts at bit 0, so programs write it last.
      r.vbd_offset = 0;
      break;
    default: break;
  }
}

uint8_t read(Sa1* s, uint32_t a) {
  const uint8_t bank = uint8_t(a >> 16);
  const uint16_t off = uint16_t(a);
  // run_owed sets taking just for the step that enters an interrupt; at other times these
  // addresses read as ROM. With CNV $8123, $FFEA gives $23 and $FFEB gives $81.
  if (s->taking && bank == 0) {
    switch (off) {
      case 0xFFEA:
      case 0xFFEB:
      case 0xFFEE:
      case 0xFFEF:
      case 0xFFFA:
      case 0xFFFB:
      case 0xFFFE:
      case 0xFFFF: {
        const uint16_t vec = s->taking == 1 ? s->reg.cnv : s->reg.civ;
        return uint8_t(off & 1 ? vec >> 8 : vec);
      }
      default: break;
    }
  }
  if (!(bank & 0x40)) {
    if (off >= 0x2200 && off < 0x2400) return read_register(s, off);
    if ((off >= 0x3000 && off < 0x3800) || off < 0x0800) return s->iram[off & 0x7FF];
    if (off >= 0x6000 && off < 0x8000) {
      s->extra_cycles += 1;
      // BMAP selects an 8 KiB block: with 5, $6010 becomes $A010. In bitmap mode that number
      // counts pixels, not bytes.
      const uint32_t o = (uint32_t(s->reg.bmap) << 13) + (off & 0x1FFF);
      return s->reg.bmap_bitmap ? sa1_bitmap_read(s, o) : sa1_bwram_read(s, o);
    }
  }
  if (bank >= 0x40 && bank <= 0x5F) {
    s->extra_cycles += 1;
    return sa1_bwram_read(s, uint32_t(bank - 0x40) << 16 | off);
  }
  if (bank >= 0x60 && bank <= 0x6F) {
    s->extra_cycles += 1;
    return sa1_bitmap_read(s, uint32_t(bank - 0x60) << 16 | off);
  }
  if (s->cpu_on_rom) s->extra_cycles += 1;
  // last_bus still holds the previous access here, because the caller updates it only after this
  // returns.
  return sa1_rom_read(s, bank, off, s->last_bus);
}

}  // namespace

uint8_t sa1_bus_read_other(Sa1* s, uint32_t a) { return read(s, a); }
void sa1_bus_write_register(Sa1* s, uint16_t a, uint8_t v) { write_register(s, a, v); }

// The core's callbacks (the SA-1's own steps reach the inline paths directly).
// Without a chip a read is open bus and a write goes nowhere.
uint8_t sa1_bus_read(void* owner, uint32_t a) {
  // Unlike Sa1Bus::read8, this path checks the ROM page table on every read.
  return owner ? sa1_bus_read_inline(static_cast<Sa1*>(owner), a) : 0xFF;
}

void sa1_bus_write(void* owner, uint32_t a, uint8_t v) {
  if (owner) sa1_bus_write_inline(static_cast<Sa1*>(owner), a, v);
}
