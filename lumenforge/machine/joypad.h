// Joypads and multitap: two ports, each a standard pad or a four-seat multitap
// (2, 5 or 8 pads); strobe and serial reads of $4016/$4017, the auto-joypad read
// at the start of V-blank, $4218-$421F and RDIO.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/machine/hardware_record.h"

struct Snes;
struct StateStream;

// Pad bits in serial order.
enum PadBit : uint16_t {
  PAD_B = 1 << 0, PAD_Y = 1 << 1, PAD_SELECT = 1 << 2, PAD_START = 1 << 3,
  PAD_UP = 1 << 4, PAD_DOWN = 1 << 5, PAD_LEFT = 1 << 6, PAD_RIGHT = 1 << 7,
  PAD_A = 1 << 8, PAD_X = 1 << 9, PAD_L = 1 << 10, PAD_R = 1 << 11,
};

// The machine's joypad block (JoypadBlock, hardware_record.h; the machine
// record's pads) is 58 bytes as saved.

void input_set_pad(int index, uint16_t bits);
uint16_t input_get_pad(int index);
int input_pad_count();
void input_set_multitap(int port, bool on);
bool input_multitap(int port);
void input_set_pad_present(int index, bool on);
bool input_pad_present(int index);

void joypad_reset();
void joypad_latch(Snes* snes);
void joypad_auto_read(Snes* snes);
void joypad_strobe_write(Snes* snes, uint8_t value);
uint8_t joypad_serial_read(Snes* snes, int port);
uint8_t joypad_auto_register_read(Snes* snes, uint16_t address);
void joypad_wrio_write(Snes* snes, uint8_t value);
uint8_t joypad_rdio_read();
void joypad_transfer_state(StateStream* stream);
JoypadBlock* joypad_state_block(size_t* size);
uint16_t bit_reverse16(uint16_t value);

// SNES_MULTITAP: "" unchanged; off/none/0; port1/1; port2/2; both/8.
// Returns false (and changes nothing) for a value it does not understand.
bool joypad_apply_multitap_setting(const char* value);
// Reads SNES_MULTITAP and applies it, once per process: the frame run calls it
// at the start of each frame and only the first call does anything.
void joypad_multitap_switch_once();

// Machine level, used by the host.
void machine_set_pad(int index, uint16_t bits);
uint16_t machine_get_pad(int index);
int machine_pad_count();
void machine_set_multitap(int port, bool on);
bool machine_multitap(int port);
void machine_set_pad_present(int index, bool on);
bool machine_pad_present(int index);
