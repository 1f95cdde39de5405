// Cartridge: ROM loading with header scoring, board mapping, battery RAM and the
// coprocessor present on the board.
#include "lumenforge/machine/cart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/machine/mod_runtime_hooks.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/machine/machine_links.h"

// Turns a ROM image into a cartridge and answers the bus for it. snes_load scores a header at each
// of these four offsets, the second and fourth allowing for 512 leading bytes, picks a board type,
// pads the image and passes it to cart_load, which copies it, allocates battery RAM and creates
// the chip. cart_read and cart_write then dispatch on that type, on several boards catching the
// chip up to the clock behind clock_source first. cart_rom_pointer and guest_rom_pointer give
// direct pointers into the same ROM. The Cart owns its buffers and chip until cart_free or the
// next cart_load.
const uint32_t CART_HEADER_PLACES[4] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};

namespace {

constexpr size_t kMaxRomImage = CART_ROM_IMAGE_MAX;
// Largest battery RAM the board mappings can address.
constexpr uint32_t kMaxSram = 1u << 20;
constexpr size_t kRomGuard = 16;

// Code $09 gives 524,288 bytes. Code 0 gives 1,024 rather than 0, which is why snes_load treats
// sizes up to 1,024 as no declared RAM on several boards. The test also keeps large codes from
// shifting by 32 or more, which C++ leaves undefined.
uint32_t size_from_code(uint8_t code) {
  // 1,024 << code in 32 bits (codes of 22 and above compute to 0).
  return code >= 22 ? 0 : (1024u << code);
}

// Bytes outside printable ASCII become dots, but padding spaces are kept, so the title comparisons
// in snes_load must include them when they compare the full 21 characters.
void sanitize_name(const uint8_t* p, char out[22]) {
  for (int i = 0; i < 21; i++) out[i] = (p[i] >= 0x20 && p[i] <= 0x7E) ? char(p[i]) : '.';
  out[21] = 0;
}

// Keeping 22 bits folds the banks onto 4 MiB: $C1:2345 and $41:2345 both give $012345.
inline uint32_t hirom_address(uint8_t bank, uint16_t offset) {
  return ((uint32_t(bank) << 16) | offset) & 0x3FFFFF;
}

// Folds an address into the ROM. The mask works only for power-of-two sizes, which snes_load
// produces by padding; cart_load marks other sizes for the slower remainder. In a 1 MiB ROM,
// $180000 lands on $080000. Callers must have checked that rom_size is not zero.
inline uint8_t* rom_at(Cart* c, uint32_t address) {
  if (__builtin_expect(c->rom_odd_size, 0)) return c->rom + address % c->rom_size;
  return c->rom + (address & (c->rom_size - 1));
}

// With sram_exception set, an address that battery RAM occupies gives null instead of the ROM
// beneath it, so a direct pointer cannot bypass the RAM. Below $8000 the system banks hold no ROM
// and also give null.
uint8_t* lorom_pointer(Cart* c, uint8_t bank, uint16_t offset, bool sram_exception) {
  if (offset >= 0x8000) return rom_at(c, cart_lorom_address(bank, offset));
  if (bank & 0x40) {
    if (sram_exception && lorom_sram_mapped(c, bank, offset)) return nullptr;
    return rom_at(c, cart_lorom_address(bank, offset));
  }
  return nullptr;
}

uint8_t* hirom_pointer(Cart* c, uint8_t bank, uint16_t offset) {
  if ((bank & 0x40) || offset >= 0x8000) return rom_at(c, hirom_address(bank, offset));
  return nullptr;
}

uint8_t lorom_read(Cart* c, uint8_t bank, uint16_t offset) {
  // Battery RAM is tested before ROM because the two can claim the same address. An address that
  // neither claims reads 0.
  if (lorom_sram_mapped(c, bank, offset)) return c->sram[lorom_sram_index(c, bank, offset)];
  uint8_t* p = c->rom && c->rom_size ? lorom_pointer(c, bank, offset, true) : nullptr;
  return p ? *p : 0;
}

uint8_t hirom_read(Cart* c, uint8_t bank, uint16_t offset) {
  if (hirom_sram_mapped(c, bank, offset)) return c->sram[hirom_sram_index(c, bank, offset)];
  uint8_t* p = c->rom && c->rom_size ? hirom_pointer(c, bank, offset) : nullptr;
  return p ? *p : 0;
}

void lorom_write(Cart* c, uint8_t bank, uint16_t offset, uint8_t value) {
  // A write outside battery RAM is dropped, so the ROM cannot be altered through the bus.
  if (lorom_sram_mapped(c, bank, offset)) c->sram[lorom_sram_index(c, bank, offset)] = value;
}
void hirom_write(Cart* c, uint8_t bank, uint16_t offset, uint8_t value) {
  if (hirom_sram_mapped(c, bank, offset)) c->sram[hirom_sram_index(c, bank, offset)] = value;
}

// Each chip is released through its own table, so this must run before cart->ops is cleared or
// replaced. Setting the pointers to null makes a second call harmless.
void free_coprocessor(Cart* c) {
  if (c->gsu) c->ops.gsu.free(c->gsu);
  if (c->cx4) c->ops.cx4.free(c->cx4);
  if (c->dsp1) c->ops.dsp1.free(c->dsp1);
  if (c->sa1) c->ops.sa1.free(c->sa1);
  if (c->sdd1) c->ops.sdd1.free(c->sdd1);
  c->gsu = nullptr;
  c->cx4 = nullptr;
  c->dsp1 = nullptr;
  c->sa1 = nullptr;
  c->sdd1 = nullptr;
}

void sync_now(Cart* c) { cart_sync_coprocessors(c, cart_clock_now(c)); }
// cart_sync_coprocessors on a board whose only chip is its SA-1.
inline void sync_sa1_now(Cart* c) {
  // The CPU's current address is handed over before the chip runs, the same order
  // cart_sync_coprocessors keeps.
  c->ops.sa1.note_cpu_address(c->sa1, c->cpu_access_address);
  c->ops.sa1.run_to(c->sa1, c->clock_source ? *c->clock_source : 0);
}

// The first ROM pointer that maps nowhere is reported once per process (one
// log), to stderr under LUMENFORGE_OFFRAILS_STDERR, read once (-1: not yet).
struct OffRailsReport {
  bool reported = false;
  int to_stderr = -1;
};
OffRailsReport g_offrails;

}  // namespace

const char* cart_type_name(int type) {
  // The type number is the index, so the names must stay in the order of the type numbers; the
  // range check below must grow with the table.
  static const char* const names[] = {"unknown", "lorom", "hirom", "superfx", "cx4", "dsp1", "dsp1_hirom", "sa1", "sdd1"};
  return type >= 0 && type <= 8 ? names[type] : "unknown";
}

// Reads one candidate header and rates how believable it is. A place that cannot be read leaves a
// cleared header with score -50, so snes_load can call this for all four places without checking
// the result.
bool cart_parse_header(const uint8_t* image, size_t length, int place_index, CartHeader* h) {
  memset(h, 0, sizeof *h);
  h->score = -50;
  if (!image || place_index < 0 || place_index > 3) return false;
  // Each place needs the whole 32 KiB or 64 KiB bank that ends with the header, plus 512 bytes for
  // the shifted places. This keeps every header access below in range, from p[-16] to p[61].
  static const size_t need[4] = {0x8000, 0x8200, 0x10000, 0x10200};
  if (length < need[place_index]) return false;
  const uint32_t P = CART_HEADER_PLACES[place_index];
  const uint8_t* p = image + P;
  // The guess is already a board type number, 1 for LoROM and 2 for HiROM; snes_load uses it
  // directly when no chip overrides it.
  h->map_guess = place_index < 2 ? 1 : 2;
  sanitize_name(p, h->name);
  h->map_mode = p[21];
  h->map_high = p[21] >> 4;
  h->map_low = p[21] & 0xF;
  h->cart_type = p[22];
  h->coproc = p[22] >> 4;
  h->chips = p[22] & 0xF;
  h->rom_size_byte = p[23];
  h->sram_size_byte = p[24];
  h->rom_size = size_from_code(p[23]);
  h->sram_size = size_from_code(p[24]);
  h->region = p[25];
  h->maker = p[26];
  h->version = p[27];
  h->complement = uint16_t(p[28] | p[29] << 8);
  h->checksum = uint16_t(p[30] | p[31] << 8);
  h->reset_vector = uint16_t(p[60] | p[61] << 8);
  // Maker code $33 announces the extended fields in the 16 bytes before the title. A zero in the
  // last title byte announces only the sub-type. Otherwise those bytes are not header data and the
  // fields stay zero, which means the CX4 test in snes_load cannot match.
  if (h->maker == 0x33) {
    h->kind = 3;
    h->maker_code[0] = char(p[-16]);
    h->maker_code[1] = char(p[-15]);
    for (int i = 0; i < 4; i++) h->game_code[i] = char(p[-14 + i]);
    h->exp_flash_size = size_from_code(p[-4]);
    h->exp_ram_size = size_from_code(p[-3]);
    h->special_version = p[-2];
    h->sub_type = p[-1];
  } else if (p[20] == 0) {
    h->kind = 2;
    h->sub_type = p[-1];
  } else {
    h->kind = 1;
  }
  h->pal = (h->region >= 2 && h->region <= 12) || h->region == 17;

  // Each field adds points when plausible and loses them when not. The checksum pair and the reset
  // vector weigh most, since random data rarely satisfies them. A LoROM header with map mode $20,
  // no chip, region 1, a matching checksum, a vector in ROM and SEI as first opcode scores
  // 5+5+5+5+5+8+8+6 = 47.
  int s = 0;
  s += (h->map_high == 2 || h->map_high == 3) ? 5 : -4;
  s += ((h->map_mode & 0x0C) == 0 || h->map_low == 5) ? 5 : -2;
  s += (h->coproc >= 6 && h->coproc <= 13) ? -2 : 5;
  s += (h->chips <= 6 || h->chips == 9 || h->chips == 10) ? 5 : -2;
  s += h->region < 0x15 ? 5 : -2;
  // The complement is the checksum with all bits inverted, so the two add up to $FFFF; an area
  // filled entirely with $00 or $FF fails this.
  s += (uint32_t(h->complement) + h->checksum == 0xFFFF) ? 8 : -6;
  s += h->reset_vector >= 0x8000 ? 8 : -20;
  // Converts the reset vector to an offset in the image, relative to this header's bank. At the
  // second place, vector $8123 gives $81C0 + $0123 - $7FC0 = $0323, which skips the 512 leading
  // bytes.
  size_t target = size_t(P) + (h->reset_vector & 0x7FFF) - 0x7FC0;
  uint8_t op;
  if (target >= length) {
    s -= 14;
    op = 0xFF;
  } else {
    op = image[target];
  }
  // SEI and CLC are usual first instructions of a reset routine and jumps are plausible ones,
  // while $00 and $FF are typical of filler.
  if (op == 0x4C || op == 0x5C || op == 0x9C) s += 3;
  else if (op == 0x78 || op == 0x18) s += 6;
  else if (op == 0x00 || op == 0xFF || op == 0xDB) s -= 6;
  h->score = int16_t(s);
  return true;
}

int snes_load(Snes* snes, const uint8_t* image, size_t length) {
  if (!snes || !snes->cart || !image) {
    printf("Failed to load rom: no image\n");
    return 0;
  }
  if (length < 32768) {
    printf("Failed to load rom: rom to small (%d bytes)\n", int(length));
    return 0;
  }
  CartHeader cand[4];
  int best = -1;
  for (int i = 0; i < 4; i++) {
    cart_parse_header(image, length, i, &cand[i]);
    // The strict comparison lets the earlier place win a tie, so an unshifted header is preferred
    // to its shifted neighbour at equal scores.
    if (best < 0 || cand[i].score > cand[best].score) best = i;
  }
  // When nothing scores above zero the image is taken as plain LoROM. The 32 KiB minimum checked
  // above guarantees that place 0 was parsed.
  if (cand[best].score <= 0) best = 0;
  const CartHeader& h = cand[best];
  // The odd places are the ones shifted by 512 bytes, so a win there means the image starts with a
  // block that is not ROM and must be left out of the body.
  const bool copier = best == 1 || best == 3;
  const uint8_t* body = copier ? image + 512 : image;
  const size_t body_len = copier ? length - 512 : length;
  if (body_len > kMaxRomImage) {
    printf("Failed to load rom: rom too large (%zu bytes; at most %zu can be mapped)\n", body_len, kMaxRomImage);
    return 0;
  }

  // The mapping guess stands unless the chip fields name a board. An unknown custom chip only
  // prints a warning and keeps the guess, whereas an unsupported DSP combination is refused.
  int type = h.map_guess;
  if (h.coproc == 1) {
    type = CART_SUPERFX;
  } else if (h.coproc == 3) {
    type = CART_SA1;
  } else if (h.coproc == 15 && h.sub_type == 0x10) {
    type = CART_CX4;
  } else if (h.coproc == 0 && (h.chips == 3 || h.chips == 5)) {
    if (h.map_mode == 0x20 && h.chips == 3) {
      type = CART_DSP1;
    } else if (h.map_mode == 0x31 && h.chips == 5 && strcmp(h.name, "SUPER MARIO KART     ") == 0) {
      type = CART_DSP1_HIROM;
    } else {
      printf("Failed to load rom: unsupported NEC DSP board (map=%x, cartridge type=%02x)\n", h.map_mode, h.cart_type);
      return 0;
    }
  } else if (h.coproc == 15) {
    printf("Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) \u2014 its register window is unbacked; expect off-rails reads.\n",
           h.sub_type);
  }
  // This comes after the other choices so that a match replaces whatever board they selected.
  if (strncmp(h.name, "STAR OCEAN", 10) == 0 || strncmp(h.name, "STREET FIGHTER ALPHA2", 21) == 0 ||
      strncmp(h.name, "STREET FIGHTER ZERO2", 20) == 0 ||
      (h.coproc == 4 && (h.chips == 3 || h.chips == 5) && h.maker == 0x33))
    type = CART_SDD1;
  // On standard output, as the refusal lines are.
  printf("[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", h.name, h.coproc, h.chips, h.maker,
         type);

  // The image is rounded up to a power of two so that rom_at can fold addresses with a mask: 2.5
  // MiB gets a 4 MiB buffer.
  uint32_t size = 32768;
  while (size < body_len) size <<= 1;
  uint8_t* buf = static_cast<uint8_t*>(malloc(size));
  if (!buf) {
    printf("Failed to load rom: out of memory (%u bytes)\n", size);
    return 0;
  }
  memcpy(buf, body, body_len);
  // Fill the rest by mirroring: each set bit of the filled length repeats the
  // block just below it, so a 1.5 MiB image repeats its last 512 KiB.
  uint64_t e = body_len;
  // Each copy carries into the next higher bit. For 2.5 MiB, e is $280000: n = $080000 copies 512
  // KiB and makes e $300000, then n = $100000 copies 1 MiB and makes e $400000, the full size.
  for (uint64_t n = 1; e < size; n <<= 1) {
    if (e & n) {
      memcpy(buf + e, buf + e - n, size_t(n));
      e += n;
    }
  }

  // The runtime's own RAM size serves as the fallback for boards whose header declares no usable
  // battery RAM.
  uint32_t mods = mod_runtime_sram_size();
  uint32_t sram;
  switch (type) {
    case CART_SUPERFX:
      // The extended header's RAM size is preferred when it lies above 1 KiB and no higher than
      // 256 KiB. Otherwise the ordinary size byte is used, and a value of 1,024 or less becomes 64
      // KiB, so the board does not end up without work space.
      if (h.kind == 3 && h.exp_ram_size >= 1025 && h.exp_ram_size <= 262144)
        sram = h.exp_ram_size;
      else
        sram = h.sram_size <= 1024 ? 65536 : h.sram_size;
      break;
    case CART_CX4: sram = mods; break;
    case CART_DSP1:
    case CART_DSP1_HIROM:
    case CART_SA1:
    case CART_SDD1: sram = h.sram_size > 1024 ? h.sram_size : mods; break;
    // On plain boards a zero chip field means ROM only, so the RAM size byte is ignored even if it
    // is set.
    default: sram = (h.chips == 0 || h.sram_size == 0) ? mods : h.sram_size; break;
  }
  // Only the header's RAM size byte (codes $0B-$15) reaches past 1 MiB.
  if (sram > kMaxSram) {  // header bytes beyond any board's reach
    sram = kMaxSram;
    fprintf(stderr, "[snes_load] the header's RAM size byte $%02X is out of range; the battery RAM is %u bytes\n",
            h.sram_size_byte, sram);
  }

  // cart_load makes its own copy, so the padded buffer can be released whether or not it succeeds.
  bool ok = cart_load(snes->cart, type, buf, size, sram);
  free(buf);
  if (!ok) {
    printf("Failed to load rom: out of memory\n");
    return 0;
  }
  // cart_load has just recorded the padded size as the length. This restores the length before
  // mirroring, so it has to follow the load; rom_size keeps the padded value that addressing
  // needs.
  snes->cart->rom_length = uint32_t(body_len);
  return 1;
}

Cart* cart_new(Snes* snes) {
  Cart* c = static_cast<Cart*>(calloc(1, sizeof(Cart)));
  if (!c) return nullptr;
  c->snes = snes;
  // The cart borrows the machine's master clock by address and does not own it, so the machine
  // must outlive the cart or cart_set_clock_source must point it elsewhere.
  if (snes) c->clock_source = &snes->master;
  return c;
}

void cart_free(Cart* cart) {
  if (!cart) return;
  // The chip goes first because it was created with pointers to the ROM and battery RAM that are
  // released next.
  free_coprocessor(cart);
  free(cart->rom);
  free(cart->sram);
  free(cart);
}

// Resets whichever chip is present. ROM, battery RAM and board type are not touched here, so a
// reset does not require loading again.
void cart_reset(Cart* cart) {
  if (!cart) return;
  if (cart->gsu) cart->ops.gsu.reset(cart->gsu);
  if (cart->cx4) cart->ops.cx4.reset(cart->cx4);
  if (cart->dsp1) cart->ops.dsp1.reset(cart->dsp1);
  if (cart->sa1) cart->ops.sa1.reset(cart->sa1);
  if (cart->sdd1) cart->ops.sdd1.reset(cart->sdd1);
}

// Everything old is released and the type set to unknown before anything is allocated, so a failed
// load leaves an empty cartridge that reads 0, not the previous one. The new type is stored only
// once both allocations have succeeded.
bool cart_load(Cart* cart, int type, const uint8_t* rom, uint32_t size, uint32_t sram_size) {
  if (!cart) return false;
  free_coprocessor(cart);
  free(cart->rom);
  free(cart->sram);
  cart->rom = nullptr;
  cart->sram = nullptr;
  cart->rom_size = cart->rom_length = cart->sram_size = 0;
  cart->rom_odd_size = false;
  cart->type = CART_UNKNOWN;
  if (rom && size) {
    // A few zero bytes past the end, so that a word fetched through a pointer
    // to the last ROM byte cannot leave the allocation.
    cart->rom = static_cast<uint8_t*>(malloc(size_t(size) + kRomGuard));
    if (!cart->rom) return false;
    memcpy(cart->rom, rom, size);
    memset(cart->rom + size, 0, kRomGuard);
    cart->rom_size = size;
    cart->rom_length = size;
    cart->rom_odd_size = (size & (size - 1)) != 0;
  }
  if (sram_size) {
    cart->sram = static_cast<uint8_t*>(calloc(1, sram_size));
    if (!cart->sram) {
      // If battery RAM cannot be had, the ROM is given up too, so no caller meets a half-loaded
      // cartridge.
      free(cart->rom);
      cart->rom = nullptr;
      cart->rom_size = cart->rom_length = 0;
      cart->rom_odd_size = false;
      return false;
    }
    cart->sram_size = sram_size;
  }
  cart->type = uint8_t(type);
  // The board's chip, when the build offers it; without it the board runs chipless.
  cart->ops = {};
  // The function table is copied into the cart before the chip is created, since later calls go
  // through cart->ops. Chips other than the DSP-1 receive the cart's own ROM and RAM buffers. A
  // failed create leaves the chip pointer null, and the load still succeeds.
  switch (type) {
    case CART_SUPERFX:
      if (const GsuOps* t = coprocessor_gsu_ops()) {
        cart->ops.gsu = *t;
        cart->gsu = t->create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
      }
      break;
    case CART_CX4:
      if (const Cx4Ops* t = coprocessor_cx4_ops()) {
        cart->ops.cx4 = *t;
        cart->cx4 = t->create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
        if (cart->cx4) t->load_firmware(cart->cx4, nullptr);
      }
      break;
    case CART_SA1:
      if (const Sa1Ops* t = coprocessor_sa1_ops()) {
        cart->ops.sa1 = *t;
        cart->sa1 = t->create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
      }
      break;
    case CART_SDD1:
      if (const Sdd1Ops* t = coprocessor_sdd1_ops()) {
        cart->ops.sdd1 = *t;
        cart->sdd1 = t->create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
      }
      break;
    case CART_DSP1:
    case CART_DSP1_HIROM:
      if (const Dsp1Ops* t = coprocessor_dsp1_ops()) {
        cart->ops.dsp1 = *t;
        cart->dsp1 = t->create();
        if (cart->dsp1) t->configure(cart->dsp1, 0);
      }
      break;
    default: break;
  }
  return true;
}

// Gives a direct pointer to the ROM byte at an address, or null where something other than ROM
// answers. It performs no catch-up, and its decoding must agree with cart_read so that both ways
// see the same byte.
uint8_t* cart_rom_pointer(Cart* c, uint8_t bank, uint16_t offset) {
  if (!c || !c->rom || !c->rom_size) return nullptr;
  if (bank == 0x7E || bank == 0x7F) return nullptr;
  switch (c->type) {
    case CART_LOROM: return lorom_pointer(c, bank, offset, true);
    case CART_HIROM: return hirom_pointer(c, bank, offset);
    case CART_CX4: return lorom_pointer(c, bank, offset, false);
    case CART_DSP1:
    case CART_DSP1_HIROM:
      // Banks $00-$1F and $80-$9F hold the DSP-1's ports in this window, and $20-$3F and $A0-$BF
      // hold battery RAM when there is some, so neither may yield a ROM pointer.
      if (offset >= 0x6000 && offset < 0x8000 && ((bank & 0x60) == 0 || (c->sram_size && (bank & 0x60) == 0x20)))
        return nullptr;
      return c->type == CART_DSP1 ? lorom_pointer(c, bank, offset, true) : hirom_pointer(c, bank, offset);
    case CART_SA1:
      if (c->sa1) return c->ops.sa1.rom_pointer(c->sa1, bank, offset);
      return lorom_pointer(c, bank, offset, false);
    case CART_SDD1: {
      if (!(bank & 0x40) && offset >= 0x4800 && offset <= 0x4807) return nullptr;
      if (c->sdd1) {
        if (bank >= 0xC0) {
          int64_t m = c->ops.sdd1.map_address(c->sdd1, uint32_t(bank) << 16 | offset);
          // From bank $C0 up the chip's mapping is final and a negative result means no ROM there;
          // in lower banks a negative result falls back to plain LoROM.
          return m < 0 ? nullptr : rom_at(c, uint32_t(m));
        }
        int64_t m = c->ops.sdd1.map_lorom(c->sdd1, bank, offset);
        if (m >= 0) return rom_at(c, uint32_t(m));
        // Outside the chip's map the plain LoROM pointer: the byte cart_read
        // answers there, so compiled code reads what the interpreter reads.
      }
      return lorom_pointer(c, bank, offset, true);
    }
    default: return nullptr;
  }
}

uint8_t cart_read(Cart* c, uint8_t bank, uint16_t offset) {
  if (!c) return 0;
  switch (c->type) {
    case CART_LOROM: return lorom_read(c, bank, offset);
    case CART_HIROM: return hirom_read(c, bank, offset);
    case CART_SUPERFX: {
      if (!c->gsu) return 0;
      // The low bank bit selects the 64 KiB half of the chip's RAM: $71:1234 reads offset $11234.
      if (bank == 0x70 || bank == 0x71 || bank == 0xF0 || bank == 0xF1)
        return c->ops.gsu.ram_read(c->gsu, (uint32_t(bank & 1) << 16) | offset, 0);
      uint32_t rom_address;
      if (cart_gsu_rom_window(bank, offset, &rom_address)) return c->ops.gsu.rom_read(c->gsu, rom_address);
      if (!(bank & 0x40)) {
        if (offset >= 0x3000 && offset < 0x3300) return c->ops.gsu.read_register(c->gsu, offset);
        // This window shows the first 8 KiB of the same RAM, so $00:6123 and $70:0123 reach one
        // byte.
        if (offset >= 0x6000 && offset < 0x8000) return c->ops.gsu.ram_read(c->gsu, offset & 0x1FFF, 0);
        return 0;
      }
      // Banks $60-$7F outside the chip's RAM repeat the ROM from $200000.
      return c->ops.gsu.rom_read(c->gsu, (uint32_t((bank & 0x7F) - 0x40) << 16) | offset);
    }
    case CART_CX4:
      // The chip must be brought up to the present before the tests below, because its busy state
      // decides who answers $FFC0-$FFFF: the chip while it works, the ROM once it has finished.
      sync_now(c);
      if (c->cx4 && !(bank & 0x40) && offset >= 0x6000 && offset < 0x8000) return c->ops.cx4.read(c->cx4, offset);
      if (c->cx4 && (bank == 0x00 || bank == 0x80) && offset >= 0xFFC0 && c->ops.cx4.busy(c->cx4))
        return c->ops.cx4.read_vector(c->cx4, offset);
      return lorom_read(c, bank, offset);
    case CART_SA1: {
      // The SA-1 is the board's only chip: its catch-up is the whole sync.
      if (c->sa1) {
        // When the chip offers a combined call, catch-up and read happen in one step; otherwise
        // the two are made separately in the same order.
        if (c->ops.sa1.read_synced)
          return c->ops.sa1.read_synced(c->sa1, bank, offset, c->cpu_access_address, cart_clock_now(c));
        sync_sa1_now(c);
        return c->ops.sa1.read(c->sa1, bank, offset, 0xFF);
      }
      sync_now(c);
      return lorom_read(c, bank, offset);
    }
    case CART_SDD1:
      sync_now(c);
      if (c->sdd1) {
        if (!(bank & 0x40) && offset >= 0x4800 && offset <= 0x4807) return c->ops.sdd1.read_register(c->sdd1, offset);
        if (bank >= 0xC0) {
          uint32_t a = uint32_t(bank) << 16 | offset;
          uint8_t b;
          // The chip may supply its own byte for the upper half of these banks; when it declines,
          // the address reads as mapped ROM.
          if (offset >= 0x8000 && c->ops.sdd1.cpu_read(c->sdd1, a, &b)) return b;
          return c->ops.sdd1.rom_read(c->sdd1, a);
        }
      }
      {
        // The chip's LoROM map (banks $20-$3F and $A0-$BF fold onto the first
        // MiB while bit 7 of $4805 / $4807 is set): the byte the direct pointer
        // of the compiled code's bus reads at the same address.
        uint8_t* p = cart_rom_pointer(c, bank, offset);
        // Battery RAM wins over the ROM pointer where both are present, as in lorom_read.
        if (lorom_sram_mapped(c, bank, offset)) return c->sram[lorom_sram_index(c, bank, offset)];
        return p ? *p : 0;
      }
    case CART_DSP1:
    case CART_DSP1_HIROM:
      sync_now(c);
      // (Without its chip the chip's register window takes the plain path.)
      if (offset >= 0x6000 && offset < 0x8000) {
        // The chip has two ports, chosen by the half of the window: $6000-$6FFF is port 0 and
        // $7000-$7FFF is port 1.
        if ((bank & 0x60) == 0 && c->dsp1) return c->ops.dsp1.read(c->dsp1, offset < 0x7000 ? 0 : 1);
        // Smaller RAM repeats through the 8 KiB window. With 2 KiB, $20:6900 gives $0900 and then
        // $0100. The mask relies on a power-of-two size.
        if ((bank & 0x60) == 0x20 && c->sram_size) return c->sram[offset & 0x1FFF & (c->sram_size - 1)];
      }
      return c->type == CART_DSP1 ? lorom_read(c, bank, offset) : hirom_read(c, bank, offset);
    default: return 0;
  }
}

// Follows the decoding of cart_read. Chips that run in step are caught up before the write, so
// they finish earlier work with the old value still in place.
void cart_write(Cart* c, uint8_t bank, uint16_t offset, uint8_t value) {
  if (!c) return;
  switch (c->type) {
    case CART_LOROM: lorom_write(c, bank, offset, value); break;
    case CART_HIROM: hirom_write(c, bank, offset, value); break;
    case CART_SUPERFX:
      if (!c->gsu) break;
      if (!(bank & 0x40) && offset >= 0x3000 && offset < 0x3300)
        c->ops.gsu.write_register(c->gsu, offset, value);
      else if (!(bank & 0x40) && offset >= 0x6000 && offset < 0x8000)
        c->ops.gsu.ram_write(c->gsu, offset & 0x1FFF, value);
      else if (bank == 0x70 || bank == 0x71 || bank == 0xF0 || bank == 0xF1)
        c->ops.gsu.ram_write(c->gsu, (uint32_t(bank & 1) << 16) | offset, value);
      break;
    case CART_CX4:
      sync_now(c);
      if (c->cx4 && !(bank & 0x40) && offset >= 0x6000 && offset < 0x8000)
        c->ops.cx4.write(c->cx4, offset, value);
      else
        lorom_write(c, bank, offset, value);
      break;
    case CART_SA1:
      if (c->sa1 && c->ops.sa1.write_synced) {
        c->ops.sa1.write_synced(c->sa1, bank, offset, value, c->cpu_access_address, cart_clock_now(c));
      } else if (c->sa1) {
        sync_sa1_now(c);
        c->ops.sa1.write(c->sa1, bank, offset, value);
      } else {
        sync_now(c);
      }
      break;
    case CART_SDD1:
      sync_now(c);
      // With the chip present, writes from bank $C0 up are dropped, since only mapped ROM lies
      // there.
      if (c->sdd1 && !(bank & 0x40) && offset >= 0x4800 && offset <= 0x4807)
        c->ops.sdd1.write_register(c->sdd1, offset, value);
      else if (!c->sdd1 || bank < 0xC0)
        lorom_write(c, bank, offset, value);
      break;
    case CART_DSP1:
    case CART_DSP1_HIROM:
      sync_now(c);
      if (offset >= 0x6000 && offset < 0x8000 && (bank & 0x60) == 0 && c->dsp1) {
        c->ops.dsp1.write(c->dsp1, offset < 0x7000 ? 0 : 1, value);
      } else if (offset >= 0x6000 && offset < 0x8000 && (bank & 0x60) == 0x20 && c->sram_size) {
        c->sram[offset & 0x1FFF & (c->sram_size - 1)] = value;
      } else if (c->type == CART_DSP1) {
        lorom_write(c, bank, offset, value);
      } else {
        hirom_write(c, bank, offset, value);
      }
      break;
    default: break;
  }
}

void cart_settle_coprocessors(Cart* c) {
  if (c && c->sa1 && c->ops.sa1.settle) c->ops.sa1.settle(c->sa1);
}

void cart_transfer_state(Cart* cart, StateStream* stream) {
  if (!cart) return;
  // BW-RAM goes first: what the SA-1 held back must be in it.
  cart_settle_coprocessors(cart);
  // The order of these transfers is the layout of the stream, so reordering them breaks existing
  // states. Sizes and chip presence come from the loaded cartridge, which must therefore match the
  // one that was saved.
  if (cart->sram && cart->sram_size) state_transfer(stream, cart->sram, cart->sram_size);
  // State versions up to 8 carry no Super FX block; reading one from them would shift everything
  // that follows.
  if (cart->gsu && snes_state_version() > 8) cart->ops.gsu.transfer_state(cart->gsu, stream);
  if (cart->cx4) cart->ops.cx4.transfer_state(cart->cx4, stream);
  if (cart->dsp1) cart->ops.dsp1.transfer_state(cart->dsp1, stream);
  if (cart->sdd1) cart->ops.sdd1.transfer_state(cart->sdd1, stream);
  if (cart->sa1) {
    // The CPU's last address travels with the SA-1 because each later catch-up passes it to the
    // chip.
    state_transfer_value(stream, &cart->cpu_access_address);
    cart->ops.sa1.transfer_state(cart->sa1, stream);
  }
}

// Runs whichever chip is present up to an absolute master clock time. An SA-1 with a sync entry
// takes it in one call; otherwise its address is noted first and the run follows.
void cart_sync_coprocessors(Cart* c, uint64_t time) {
  if (!c) return;
  // The SA-1 is its board's only chip.
  if (c->type == CART_SA1 && c->sa1 && c->ops.sa1.sync) {
    c->ops.sa1.sync(c->sa1, c->cpu_access_address, time);
    return;
  }
  if (c->gsu) c->ops.gsu.run_to(c->gsu, time);
  if (c->cx4) c->ops.cx4.execute(c->cx4, time);
  if (c->dsp1) c->ops.dsp1.run_to(c->dsp1, time);
  if (c->sdd1) c->ops.sdd1.run_to(c->sdd1, time);
  if (c->sa1) {
    c->ops.sa1.note_cpu_address(c->sa1, c->cpu_access_address);
    c->ops.sa1.run_to(c->sa1, time);
  }
}

// The line is raised if any of these three chips asserts it. No catch-up is done here, so a caller
// that needs the state at a given time must sync first.
bool cart_irq_line(Cart* c) {
  if (!c) return false;
  if (c->gsu && c->ops.gsu.irq_line(c->gsu)) return true;
  if (c->cx4 && c->ops.cx4.irq_line(c->cx4)) return true;
  return c->sa1 && c->ops.sa1.irq_line(c->sa1);
}

// Refuses the skip on the three boards whose chips can raise an interrupt through cart_irq_line.
// The test goes by board type, so it holds even when the chip was not created.
bool cart_allows_poll_skip(const Cart* c) {
  return !c || (c->type != CART_SUPERFX && c->type != CART_CX4 && c->type != CART_SA1);
}

uint64_t cart_clock_now(Cart* c) { return c && c->clock_source ? *c->clock_source : 0; }
// Only the address is stored, so the clock must stay alive as long as the cart uses it. A null
// clock makes cart_clock_now return 0.
void cart_set_clock_source(Cart* c, const uint64_t* clock) {
  if (c) c->clock_source = clock;
}
// Unlike cart_rom_pointer this never returns null, so compiled code can read through the result
// unchecked. The CX4's RAM window is tried first because cart_rom_pointer has no ROM to offer
// there.
uint8_t* guest_rom_pointer(uint32_t address24) {
  uint8_t bank = uint8_t(address24 >> 16);
  uint16_t offset = uint16_t(address24);
  Cart* c = g_snes ? g_snes->cart : nullptr;
  if (c) {
    if (c->type == CART_CX4 && c->cx4 && offset >= 0x6000 && offset < 0x8000 && !(bank & 0x40)) {
      uint8_t* p = c->ops.cx4.ram_pointer(c->cx4, address24 & 0xFFFFFF);
      if (p) return p;
    }
    uint8_t* p = cart_rom_pointer(c, bank, offset);
    if (p) return p;
  }
  // Maps nowhere: the start of the ROM (without one a page of zeros, so that
  // the pointer is never null).
  if (!g_offrails.reported) {
    g_offrails.reported = true;
    // The environment switch is looked up only at the first address that maps nowhere, so normal
    // runs never pay for it.
    if (g_offrails.to_stderr < 0) {
      g_offrails.to_stderr = env_default_off("LUMENFORGE_OFFRAILS_STDERR") ? 1 : 0;
    }
    if (g_offrails.to_stderr) {
      uint8_t pb = 0, db = 0, ob = 0;
      uint16_t s = 0;
      const char* func = nullptr;
      uint32_t ipc = 0;
      machine_offrails_context(&pb, &db, &s, &func, &ipc, &ob);
      fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n",
              address24 & 0xFFFFFF, pb, db, s, func ? func : "<none>", ipc & 0xFFFFFF);
    }
  }
  return c && c->rom && c->rom_size ? c->rom : g_machine.open_bus.page;
}

// Marks the report as already made, so later addresses that map nowhere are not logged.
void guest_rom_offrails_mark() { g_offrails.reported = true; }

bool guest_pointer_valid(const void* pointer, size_t length) {
  // Nothing is valid on a machine without a cartridge ROM, work RAM included.
  if (!pointer || !g_snes) return false;
  Cart* c = g_snes->cart;
  if (!c || !c->rom || !c->rom_size) return false;
  const uint8_t* p = static_cast<const uint8_t*>(pointer);
  const uint8_t* ram = g_snes->ram;
  // The position is checked before the subtraction, so the remaining length cannot go negative,
  // and comparing lengths avoids overflowing pointer + length. Sixteen bytes before the end, a
  // length of 16 passes and 17 fails; a zero length at the very end passes.
  if (ram && p >= ram && p <= ram + SNES_WRAM_SIZE && length <= size_t(ram + SNES_WRAM_SIZE - p)) return true;
  // The bound is rom_size, so the zero guard bytes that cart_load adds after the ROM do not count
  // as valid.
  if (p >= c->rom && p <= c->rom + c->rom_size && length <= size_t(c->rom + c->rom_size - p)) return true;
  return false;
}
