// The variant picker: a band over the picture that lets the player step
// through the variants of the active variant's profile group and their
// profiles with the pad. The input side lives here; the band is drawn by the
// desktop (variant_picker_draw).
#pragma once
#include <cstdint>

struct VariantRecord;

// Pad bits in console order (B $0001 ... R $0800).
constexpr uint32_t VARIANT_PAD_B = 0x0001;
constexpr uint32_t VARIANT_PAD_Y = 0x0002;
constexpr uint32_t VARIANT_PAD_SELECT = 0x0004;
constexpr uint32_t VARIANT_PAD_START = 0x0008;
constexpr uint32_t VARIANT_PAD_UP = 0x0010;
constexpr uint32_t VARIANT_PAD_DOWN = 0x0020;
constexpr uint32_t VARIANT_PAD_LEFT = 0x0040;
constexpr uint32_t VARIANT_PAD_RIGHT = 0x0080;
constexpr uint32_t VARIANT_PAD_A = 0x0100;
constexpr uint32_t VARIANT_PAD_X = 0x0200;
// Every button but Select, L and R: what the game does not see while the
// cursor rests on another variant.
constexpr uint32_t VARIANT_PAD_CAPTURED = 0x03FB;

void variant_picker_open();
// Returns the pad bits left for the game.
uint32_t variant_picker_input(uint32_t pad_bits, const uint8_t* rom);
bool variant_picker_take_request(VariantRecord** out, int* profile);
bool variant_picker_shown();
int variant_picker_cursor();
int variant_picker_profile();

// The current list (rebuilt on each call): its entries and their count.
uint32_t variant_picker_list(VariantRecord** out, uint32_t capacity);
uint32_t variant_picker_input_count();

void variant_picker_reset();  // tests
