// Menus that run with the guest frozen: the SAVE STATES browser, the rewind
// filmstrip and the title's game menu. Each runs a small loop of its own inside
// a pass of the main loop: events, menu keys, the pad word, the frozen picture
// with the menu on top every 8 ms.
#pragma once
#include <cstdint>

// The title's game menu.
struct GameMenuOps {
  void (*open)(void);
  int (*is_open)(void);
  void (*close)(void);
  void (*key_input)(int key, int repeat);
  void (*pad_input)(uint32_t pad_word, uint32_t now_ms);
  int (*picture)(const uint32_t** pixels, int* width, int* height);
  uint32_t chord;  // pad bits that open the menu (0 = none)
};

// What the saves service offers the menus: the SAVE STATES browser and the rewind
// filmstrip. Missing operations count as "not available".
struct SavesMenuService {
  // Browser: opened by the pad word (its own Select+R chord, newly pressed); true when open after.
  // held_word is every button down now, remembered as the browser's last pad
  // word when it opens.
  bool (*browser_open_with_pad)(uint32_t pad_word, uint32_t held_word);
  // Opens it whatever the pad holds, remembering the pad word that opened it.
  void (*browser_open)(uint32_t pad_word);
  bool (*browser_is_open)(void);
  void (*browser_close)(void);
  void (*browser_key)(int key, int repeat);
  void (*browser_pad)(uint32_t pad_word, uint32_t now_ms);
  bool (*browser_picture)(const uint32_t** pixels, int* width, int* height);
  // Rewind browsing.
  bool (*rewind_can_start)(void);  // at least two snapshots
  bool (*rewind_start)(void);
  bool (*rewind_active)(void);
  void (*rewind_step)(int direction);  // +1 newer, -1 older
  void (*rewind_commit)(void);
  void (*rewind_cancel)(void);
  // The filmstrip drawn across the bottom of the frozen picture while browsing.
  bool (*rewind_picture)(const uint32_t** pixels, int* width, int* height);
  // The pad word without the buttons that were held when the browser closed
  // and have not been released since.
  uint32_t (*browser_filter_pad)(uint32_t pad_word);
};
void frozen_menus_set_saves(const SavesMenuService* service);
const SavesMenuService* frozen_menus_saves(void);


// The host side of the loops; every slot is optional.
struct FrozenMenuHost {
  void (*present_menu_overlay)(void);
  void (*audio_pause)(bool paused);   // pause / resume the audio device
  void (*audio_flush)(void);
  bool (*paused)(void);               // the player's pause (the device stays paused)
  void (*after_load)(void);
  void (*pacing_reset)(void);
  void (*wait_ms)(uint32_t ms);       // default SDL_Delay
  uint64_t (*ticks_ms)(void);         // default SDL_GetTicks
  // Takes the machine's reset count as the one the host has followed (a
  // committed rewind snapshot is not taken for a reset).
  void (*note_reset_count)(void);
  void (*selftest_pump)(int kind, unsigned pump);  // pad self-test per pump (0 browser, 1 rewind)
  void (*state_binding_poll)(void);   // SAVE STATES pad binding poll
  bool (*state_binding_fired)(void);
  uint32_t (*pad_word)(void);         // default: pad_word_all_sources
};
void frozen_menus_set_host(const FrozenMenuHost* host);
// The menus' pad word now: the host's pad_word, else every pad source.
uint32_t frozen_menus_pad_word(void);

// Polls every SDL event: device events go to the pads, key presses to the
// handler, key releases to the key commands as released, quit clears *running.
// Afterwards the keyboard pad bits are re-read. Returns the events seen.
int menu_event_pump(bool* running, void (*key_handler)(int key, int repeat));

void state_menu_loop(bool* running);
void game_menu_loop(const GameMenuOps* ops, bool* running);
// The rewind filmstrip loop (a part of the main loop's pass): returns false when
// it did not open.
bool rewind_menu_loop(bool* running);
// Filmstrip auto-repeat: step (+1/-1/0) for the held Left/Right bits of this pump.
struct RewindRepeat {
  int dir;
  uint64_t first_ms, last_ms;
};
int rewind_repeat_step(RewindRepeat* r, uint32_t pad, uint32_t newly, uint64_t now_ms);

// Pumps of the last loop that ran (tests and reports).
unsigned frozen_menu_last_pumps(void);
// The game menu chord: true on the pass where all chord bits became held.
bool game_menu_chord_check(const GameMenuOps* ops, uint32_t pad_word);
// Host self-test triggers of the browser (OVERLAY_SELFTEST and _LOADAT).
void overlay_selftest_check(long frame);
