// The default config.ini text, the host's environment lookup, pad gestures, the
// ROM digests of the descriptor and a few small text helpers.
#pragma once
#include <cstddef>
#include <cstdint>

enum { DEFAULT_CONFIG_TEXT_LENGTH = 2008 };

const char* default_config_text(void);
const char* builtin_default_config_text(void);
void write_default_config_next_to(const char* program_path);

// LUMENFORGE_<name>, then <descriptor env_prefix>_<name>; null when neither is set
// and non-empty.
const char* desktop_getenv(const char* name);

struct PadGesture {
  uint32_t pad_mask;
  uint32_t gamepad_mask;
  uint8_t enabled;
  uint8_t previously_held;
};
void pad_gesture_load(PadGesture* out, const char* configured, const char* fallback,
                      const char* log_name, const char* key);
int pad_gesture_parse(const char* text, PadGesture* out, const char* log_name, const char* key);
bool pad_gesture_pressed(PadGesture* g);
// The input layer supplies what player 1 holds (pad bits) and the first gamepad
// slot's held buttons (SDL gamepad button bits).
void pad_gesture_set_sources(uint32_t (*pad_held)(void), uint32_t (*gamepad_held)(void));
uint32_t pad_held_buttons(void);
uint32_t pad_held_buttons_latch(void);
uint32_t pad_held_latch_take(void);

bool descriptor_rom_digests(uint8_t sha256[32], uint32_t* crc32);
int hex_digit_value(int c);
bool text_equal_nocase(const char* a, const char* b);
bool hex_text_equal(const char* a, const char* b);
int descriptor_player_count(void);
