// The game's operations record: the slots through which a title plugs its own
// behaviour into the runtime (how a frame runs, what happens after a field,
// save-state extras, reset and frame hooks). Every slot may be null; the
// runtime checks before each use.
#pragma once
#include <cstddef>
#include <cstdint>

#include "lumenforge/machine/machine_record.h"

struct StateStream;

struct GameInfo {
  const char* id;                                      // 1 lower-case identifier ("unknown" when none)
  void (*on_machine_created)();                        // 2 once, after the ROM is loaded, before the first reset
  void (*run_frame)();                                 // 3 runs one guest frame (inside the watchdog)
  void (*on_field_done)();                             // 4 after each produced field
  int (*present_picture)(const void* picture);         // 5 1 = the game presented the picture itself
  const char* save_prefix;                             // 6 save-slot file prefix
  void (*state_save_extra)(StateStream* stream);       // 7 after the machine's sections
  void (*state_load_extra)(StateStream* stream);       // 8
  void (*after_state_load)(uint32_t version);          // 9
  void (*on_variant_activate)();                       // 10
  void (*on_reset)();                                  // 11 last step of machine_reset
  uint32_t coverage_default_on;                        // 12a
  uint32_t min_state_version;                          // 12b states are refused when this exceeds 15
  size_t (*state_extra_size)();                        // 13
  size_t (*snapshot_extra_save)(uint8_t* buffer, size_t capacity);  // 14 0 = failure
  int (*snapshot_extra_load)(const uint8_t* buffer, size_t length); // 15 0 = failure
  const char* (*state_envelope_name)();                // 16 null = plain stream
  int (*state_accept)(const uint8_t* payload, size_t length, uint32_t version);  // 17 0 refuses
  int (*state_file_filter)();                          // 18 0 refuses
  int (*before_frame)(uint32_t* pad_word);             // 19 0 skips the frame
  void (*after_frame)();                               // 20
};
static_assert(sizeof(GameInfo) == 160, "the operations record is 160 bytes");

// The bound record, g_game_info (null before a title binds one), is in the
// machine record.

// Binds the record (null unbinds). The runtime's own binding step may do more
// (coverage defaults); this is the plain pointer change.
void game_info_bind(GameInfo* info);
// The bound game's identifier, or "unknown".
const char* game_info_id();
