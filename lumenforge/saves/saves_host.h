// What the saves library asks of the host that runs it: its log and toasts, the
// netplay session (absent in this program), and the OverlayCanvas drawing
// routines of the software pictures. Installed by a setter; a null slot is
// "nothing": no line, no toast, no session, nothing drawn.
#pragma once
#include <cstddef>
#include <cstdint>

struct SavesHost {
  void* user;
  void (*log)(void* user, const char* text);
  void (*toast)(void* user, const char* text, int duration_ms);
  // kind 0 saved, 1 loaded, 2 empty; slot as shown (slot + 1)
  void (*toast_slot)(void* user, int kind, int shown_slot);

  bool (*netplay_active)(void* user);
  bool (*netplay_is_host)(void* user);
  bool (*netplay_request_pause)(void* user);
  bool (*netplay_pause_active)(void* user);
  bool (*netplay_pause_synced)(void* user);
  void (*netplay_share_menu_slot)(void* user, int slot);
  bool (*netplay_request_state_save)(void* user, int slot);
  bool (*netplay_request_state_load)(void* user, int slot);
  bool (*netplay_request_resume)(void* user);
  // A timing sample for the session's statistics (milliseconds).
  void (*netplay_note_timing)(void* user, const char* name, int milliseconds);

  // The replay recorder's view of the host and the mods runtime.
  bool (*path_next_to_app)(void* user, const char* name, char* out, size_t size);
  // The effective mod set text ("" without mods); null: none.
  const char* (*effective_mod_set)(void* user);
  // Registers the replay feature with the mods runtime: a reset callback and a
  // presentation plugin of that name; false when either is refused.
  bool (*register_feature)(void* user, const char* name, void (*on_reset)(void), void (*on_activate)(void));

  void (*fill_rect)(uint32_t* px, int width, int height, int x, int y, int w, int h, uint32_t colour);
  void (*draw_rect)(uint32_t* px, int width, int height, int x, int y, int w, int h, uint32_t colour);
  void (*draw_text)(uint32_t* px, int width, int height, int x, int y, const char* text, uint32_t colour,
                    int scale);
  void (*draw_button)(uint32_t* px, int width, int height, int x, int y, char letter, uint32_t colour);
};

void saves_set_host(const SavesHost* host);  // copied; null removes it
const SavesHost& saves_host();

// Formatted helpers over the installed host.
void saves_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void saves_toast(const char* text, int duration_ms);
void saves_toast_slot(int kind, int shown_slot);
bool saves_netplay_active();
bool saves_netplay_is_host();
bool saves_netplay_pause_synced();
bool saves_netplay_pause_active();
void saves_netplay_note_timing(const char* name, int milliseconds);
