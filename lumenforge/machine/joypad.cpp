// Joypads and multitap.
#include "lumenforge/machine/joypad.h"

#include <cstdio>
#include <cstring>

#include "lumenforge/base/env_switch.h"
#include "lumenforge/base/state_stream.h"
#include "lumenforge/machine/snes.h"

namespace {

// Turns the host's pad words into what a program reads from the two controller ports. A latch
// copies the words and rewinds the bit counters; serial reads then shift the copies out, while the
// automatic read stores whole words. The multitap switches and I/O lines choose which seats
// answer. With no multitap on, the Snes record's two button words are the source for pads 0 and 1,
// and each latch given a Snes refreshes the block from them.
constexpr JoypadBlock& g_pads = g_machine.pads;

int pad_count_for(const JoypadBlock& b) {
  if (b.multitap[0] && b.multitap[1]) return 8;
  if (b.multitap[0] || b.multitap[1]) return 5;
  return 2;
}

void mark_present_up_to_count() {
  int n = pad_count_for(g_pads);
  for (int i = 0; i < 8; i++) g_pads.present[i] = i < n ? 1 : 0;
}

// Pad index wired to a port's data line under the current I/O lines, or -1.
int seat_for(int port, int line) {
  const JoypadBlock& b = g_pads;
  if (port == 0) {
    if (b.multitap[0]) return (b.io_line[0] ? 0 : 2) + line;
    return line == 0 ? 0 : -1;
  }
  if (b.multitap[1]) {
    int base = b.multitap[0] ? 4 : 1;
    return base + (b.io_line[1] ? 0 : 2) + line;
  }
  if (line != 0) return -1;
  return b.multitap[0] ? 4 : 1;
}

bool any_multitap() { return g_pads.multitap[0] || g_pads.multitap[1]; }

// The live pad word of a seat while the strobe is high.
uint16_t live_pad(Snes* snes, int seat) {
  // Read straight from the Snes record, since the block's copy is only as new as the last latch or
  // set.
  if (snes && !any_multitap() && (seat == 0 || seat == 1)) return seat == 0 ? snes->pad1_buttons : snes->pad2_buttons;
  return g_pads.pads[seat];
}

}  // namespace

uint16_t bit_reverse16(uint16_t v) {
  // Swaps neighbouring bits, then pairs, nibbles and bytes: 0x0001 becomes 0x8000.
  v = uint16_t(((v >> 1) & 0x5555) | ((v & 0x5555) << 1));
  v = uint16_t(((v >> 2) & 0x3333) | ((v & 0x3333) << 2));
  v = uint16_t(((v >> 4) & 0x0F0F) | ((v & 0x0F0F) << 4));
  v = uint16_t((v >> 8) | (v << 8));
  return v;
}

void input_set_pad(int index, uint16_t bits) {
  if (index < 0 || index > 7) return;
  // Twelve buttons fit, so serial positions 12 to 15 read 0.
  g_pads.pads[index] = bits & 0xFFF;
}

uint16_t input_get_pad(int index) { return index < 0 || index > 7 ? 0 : g_pads.pads[index]; }
int input_pad_count() { return pad_count_for(g_pads); }

void input_set_multitap(int port, bool on) {
  if (port < 0 || port > 1) return;
  uint8_t v = on ? 1 : 0;
  // Setting the same value again must not reach the loop below, which would mark pads present that
  // the host had marked absent.
  if (g_pads.multitap[port] == v) return;
  g_pads.multitap[port] = v;
  int n = pad_count_for(g_pads);
  for (int i = 0; i < n; i++) g_pads.present[i] = 1;
}

bool input_multitap(int port) { return port >= 0 && port <= 1 && g_pads.multitap[port]; }

void input_set_pad_present(int index, bool on) {
  if (index < 0 || index > 7) return;
  g_pads.present[index] = on ? 1 : 0;
}

bool input_pad_present(int index) { return index >= 0 && index <= 7 && g_pads.present[index]; }

void joypad_reset() {
  // The tap switches are settings and outlive a reset; presence is worked out again from them.
  uint8_t tap0 = g_pads.multitap[0], tap1 = g_pads.multitap[1];
  memset(&g_pads, 0, sizeof g_pads);
  g_pads.multitap[0] = tap0;
  g_pads.multitap[1] = tap1;
  mark_present_up_to_count();
}

void joypad_latch(Snes* snes) {
  if (snes && !any_multitap()) {
    g_pads.pads[0] = snes->pad1_buttons & 0xFFF;
    g_pads.pads[1] = snes->pad2_buttons & 0xFFF;
  }
  // Must follow the refresh above, or the latch would hold old buttons.
  memcpy(g_pads.latched, g_pads.pads, sizeof g_pads.latched);
  memset(g_pads.counters, 0, sizeof g_pads.counters);
  if (snes) {
    snes->latched_pad1 = g_pads.latched[0];
    snes->latched_pad2 = g_pads.latched[1];
    snes->serial_count1 = 0;
    snes->serial_count2 = 0;
  }
}

void joypad_strobe_write(Snes* snes, uint8_t value) {
  uint8_t was = snes ? snes->strobe : 0;
  // Latches on a write with bit 0 set and also on the write that ends the strobe, so writing 1
  // then 0 leaves the buttons as they were at the second write.
  if ((value & 1) || was) joypad_latch(snes);
  if (snes) snes->strobe = value & 1;
}

uint8_t joypad_serial_read(Snes* snes, int port) {
  if (port < 0 || port > 1) return 1;
  bool tap = g_pads.multitap[port] != 0;
  // A tapped port has one counter for each pair of seats, so switching the I/O line resumes that
  // pair at its own position. Port 1 with a tap and its line low uses counter 3.
  int ci = port * 2 + ((tap && !g_pads.io_line[port]) ? 1 : 0);
  unsigned pos = g_pads.counters[ci];
  bool strobe = snes && snes->strobe;
  uint8_t result = 0;
  for (int line = 0; line < 2; line++) {
    int seat = seat_for(port, line);
    unsigned bit = 0;
    if (strobe) {
      if (tap)
        bit = line == 1 ? 1 : (seat >= 0 ? live_pad(snes, seat) & 1 : 0);
      else
        bit = seat >= 0 ? live_pad(snes, seat) & 1 : 0;
    } else if (seat < 0) {
      bit = 0;
    } else if (pos < 16) {
      bit = (g_pads.latched[seat] >> pos) & 1;
    } else if (pos == 16 && tap) {
      // The seventeenth read from a tap tells whether the seat has a pad; later ones give 1.
      bit = g_pads.present[seat] ? 1 : 0;
    } else {
      bit = 1;
    }
    result |= uint8_t(bit << line);
  }
  if (!strobe) {
    // Stops at 255, as wrapping to 0 would replay the buttons. Reads under strobe do not advance
    // it.
    if (g_pads.counters[ci] < 255) g_pads.counters[ci]++;
    if (!tap && snes) {
      uint8_t* count = port == 0 ? &snes->serial_count1 : &snes->serial_count2;
      if (*count < 16) (*count)++;
    }
  }
  return result;
}

void joypad_auto_read(Snes* snes) {
  joypad_latch(snes);
  for (int port = 0; port < 2; port++) {
    for (int line = 0; line < 2; line++) {
      int seat = seat_for(port, line);
      g_pads.auto_result[line * 2 + port] = seat >= 0 ? bit_reverse16(g_pads.latched[seat]) : 0;
    }
    bool tap = g_pads.multitap[port] != 0;
    int ci = port * 2 + ((tap && !g_pads.io_line[port]) ? 1 : 0);
    // The automatic read has used up the 16 button bits, so a serial read after it starts at
    // position 16.
    g_pads.counters[ci] = 16;
  }
  if (snes) {
    snes->serial_count1 = 16;
    snes->serial_count2 = 16;
  }
  g_pads.auto_done = 1;
}

uint8_t joypad_auto_register_read(Snes* snes, uint16_t address) {
  if (address < 0x4218 || address > 0x421F) return 0;
  unsigned i = address - 0x4218;
  if (any_multitap()) {
    // With a tap, the registers give the stored words, and 0 until an automatic read has run.
    if (!g_pads.auto_done) return 0;
    uint16_t w = g_pads.auto_result[i / 2];
    return uint8_t(i & 1 ? w >> 8 : w);
  }
  if (i >= 4 || !snes) return 0;
  // Without a tap the value comes from the current button words: Start, 0x0008, reverses to
  // 0x1000, so $4219 reads 0x10.
  uint16_t w = bit_reverse16(i < 2 ? snes->pad1_buttons : snes->pad2_buttons);
  return uint8_t(i & 1 ? w >> 8 : w);
}

void joypad_wrio_write(Snes*, uint8_t value) {
  // Bit 6 drives port 0 and bit 7 port 1; joypad_rdio_read returns them in the same places.
  g_pads.io_line[0] = (value >> 6) & 1;
  g_pads.io_line[1] = (value >> 7) & 1;
}

uint8_t joypad_rdio_read() { return uint8_t((g_pads.io_line[1] ? 0x80 : 0) | (g_pads.io_line[0] ? 0x40 : 0)); }

void joypad_transfer_state(StateStream* stream) { state_transfer(stream, &g_pads, sizeof g_pads); }

JoypadBlock* joypad_state_block(size_t* size) {
  if (size) *size = sizeof g_pads;
  return &g_pads;
}

bool joypad_apply_multitap_setting(const char* value) {
  if (!value || !*value) return true;
  bool p1, p2;
  if (!strcmp(value, "off") || !strcmp(value, "none") || !strcmp(value, "0")) {
    p1 = p2 = false;
  } else if (!strcmp(value, "port1") || !strcmp(value, "1")) {
    p1 = true; p2 = false;
  } else if (!strcmp(value, "port2") || !strcmp(value, "2")) {
    p1 = false; p2 = true;
  } else if (!strcmp(value, "both") || !strcmp(value, "8")) {
    p1 = p2 = true;
  } else {
    fprintf(stderr, "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) \u2014 ignoring\n", value);
    return false;
  }
  input_set_multitap(0, p1);
  input_set_multitap(1, p2);
  fprintf(stderr, "lumenforge: multitap port1=%d port2=%d (%d seats)\n", p1 ? 1 : 0, p2 ? 1 : 0, input_pad_count());
  return true;
}

void joypad_multitap_switch_once() {
  static bool read = false;
  if (read) return;
  // Set before the lookup, so an absent or rejected value is not tried again.
  read = true;
  if (const char* v = env_raw("SNES_MULTITAP")) joypad_apply_multitap_setting(v);
}

void machine_set_pad(int index, uint16_t bits) {
  if (index < 0 || index > 7) return;
  // Opposite directions held together cancel out: Up, Down and B, 0x31, become 0x01. input_set_pad
  // does not do this.
  if ((bits & 0x30) == 0x30) bits &= uint16_t(~0x30);
  if ((bits & 0xC0) == 0xC0) bits &= uint16_t(~0xC0);
  bits &= 0xFFF;
  input_set_pad(index, bits);
  // Without a tap the next latch copies these words over the block's, so setting the block alone
  // would be lost.
  if (g_snes) {
    if (index == 0) g_snes->pad1_buttons = bits;
    if (index == 1) g_snes->pad2_buttons = bits;
  }
}

uint16_t machine_get_pad(int index) { return input_get_pad(index); }
int machine_pad_count() { return input_pad_count(); }
void machine_set_multitap(int port, bool on) { input_set_multitap(port, on); }
bool machine_multitap(int port) { return input_multitap(port); }
void machine_set_pad_present(int index, bool on) { input_set_pad_present(index, on); }
bool machine_pad_present(int index) { return input_pad_present(index); }
