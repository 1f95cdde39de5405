// DesktopDescriptor: the one static record a title hands to the desktop host.
// Every hook is optional; a null hook means the host's default applies.
#pragma once
#include <cstdint>

// Declares the table of texts, numbers, flags and callbacks that describes a title to the host,
// with the small structs some callbacks receive or fill. A title provides one record through
// desktop_set_descriptor, and desktop_descriptor gives it back. Types of other modules are only
// named here and used through pointers, so that this header needs nothing but the integer types.
struct KnownRomRow;
struct HdCaptureView;
struct LauncherHostConfig;
union LauncherSettings;
struct ReplayOptions;
struct GameMenuOps;
struct KestrelLauncherCModProvider;
struct WidescreenControl;

// Opaque record owned by the machine core (game operations of the title).
struct GameInfo;

// Passed to after_frame by pointer to const, so the hook can read the figures but not change them.
struct DesktopFrameTiming {
  uint32_t frame;
  double seconds_since_loop;
  double seconds_since_fields;
  uint32_t audio_rate;
};

// Result of picture_provider, which fills it through its last parameter. The pixels are untyped
// and the pitch is separate from the width, so rows may be longer than the visible picture.
struct DesktopPresentSurface {
  void* pixels;
  int64_t pitch;
  int32_t width;
  int32_t height;
};

// Result of viewport_hook, written through its rect parameter.
struct DesktopRect {
  int x, y, w, h;
};

// Four bytes wide, like int32_t, so that a flag's size in the record does not depend on how a
// compiler lays out bool.
typedef uint32_t desk_bool;

// The slots in their fixed order; the number after each is its place in the record.
struct DesktopDescriptor {
  // New slots belong at the end: one put in between would move all later ones, which breaks
  // initialisers that go by position and the numbers noted here. Slots that an initialiser leaves
  // out at the end become null or zero.
  const char* display_name;                                   // 1
  const char* window_title;                                   // 2
  const char* launcher_title;                                 // 3
  const char* region_label;                                   // 4
  const char* rom_file_name;                                  // 5
  // Digests are given as text, in the same form as those of KnownRomRow.
  const char* rom_sha256;                                     // 6
  const char* rom_crc32;                                      // 7
  const char* mod_game_id;                                    // 8
  const char* version;                                        // 9
  const char* env_prefix;                                     // 10
  const char* battery_path;                                   // 11
  const char* config_text;                                    // 12
  // A fixed pointer; game_info_provider further down supplies the same type through a call, for a
  // title that can only tell at run time.
  const GameInfo* game_info;                                  // 13
  int32_t player_count;                                       // 14
  desk_bool launcher_aspect_lock;                             // 15
  // The typed hooks are plain function pointers without a user-data parameter. A lambda with
  // captures cannot be stored, and any state a hook needs must be reachable from elsewhere, such
  // as a static.
  const WidescreenControl* (*widescreen_control)(void);       // 16
  desk_bool msu1_offered;                                     // 17
  // A double, because console rates are not whole numbers: an NTSC SNES runs at about 60.1 fields
  // a second.
  double simulation_hz;                                       // 18
  int32_t picture_width;                                      // 19
  int32_t picture_height;                                     // 20
  desk_bool wide_picture;                                     // 21
  desk_bool alt_default_hotkeys;                              // 22
  desk_bool display_aspect_row;                               // 23
  desk_bool shader_row;                                       // 24
  void* (*spc_player_factory)(void);                          // 25
  KestrelLauncherCModProvider* (*mods_provider)(void);        // 26
  const ReplayOptions* replay_options;                        // 27
  const HdCaptureView* (*hd_capture_source)(void);            // 28
  void (*on_screen_setup)(void);                              // 29
  // The bytes are const here; a title that has to change the image uses rom_transform.
  void (*on_rom_loaded)(const uint8_t* bytes, uint32_t size); // 30
  void (*on_state_loaded)(void);                              // 31
  void (*before_fields)(void);                                // 32
  void (*after_frame)(const DesktopFrameTiming* timing);      // 33
  int (*keep_cadence)(void);                                  // 34
  // The out_ values are inputs despite their prefix; the hook answers through pic_w and pic_h.
  void (*on_window_size)(int out_w, int out_h, int* pic_w, int* pic_h);  // 35
  void (*before_picture)(uint32_t frame);                     // 36
  void (*picture_ready)(const uint32_t* pixels, uint32_t frame);  // 37
  // pixels is the source and target is what the hook writes. The pitch comes next to the target
  // and need not equal w.
  int (*present_hook)(uint32_t* target, int pitch, const uint32_t* pixels, int w, int h,
                      float alpha);                           // 38
  double (*display_rate_check)(double display_hz);            // 39
  int (*second_core_wanted)(void);                            // 40
  // Untyped, so the compiler cannot check the signature of what is stored. The code that fills the
  // slot and the code that calls it must agree on it.
  void* present_lines_hook;                                   // 41
  void (*guest_thread_start)(int which);                      // 42
  double (*field_rate)(void);                                 // 43
  int (*window_width_for)(int picture_width);                 // 44
  int (*window_height_for)(void);                             // 45
  void (*viewport_hook)(int scale, int height, int out_w, int out_h, DesktopRect* rect);  // 46
  // Goes with the count in the next slot, which must not exceed the number of entries. The
  // accepted digests, known dumps and pad action names are paired in the same way.
  const char* const* aspect_options;                          // 47
  int32_t aspect_option_count;                                // 48
  const char* aspect_label;                                   // 49
  const char* aspect_help;                                    // 50
  const char* const* accepted_sha256;                         // 51
  int32_t accepted_sha256_count;                              // 52
  desk_bool rewind_supported;                                 // 53
  desk_bool ingame_launcher;                                  // 54
  void (*on_launcher_config)(LauncherHostConfig* config);     // 55
  // Reserved slots carry no meaning here but hold their places: dropping this one would move
  // on_exit from 59 to 58.
  void* reserved_56;                                          // 56
  void* reserved_57;                                          // 57
  void* reserved_58;                                          // 58
  void (*on_exit)(void);                                      // 59
  const KnownRomRow* known_roms;                              // 60
  int32_t known_rom_count;                                    // 61
  const char* rom_help_text;                                  // 62
  // Has the signature of picture_ready, so one function can serve both slots.
  void (*picture_ready_late)(const uint32_t* pixels, uint32_t frame);  // 63
  desk_bool pad_state_actions;                                // 64
  // Differs from present_hook in its source, an untyped pointer that the hook has to cast.
  int (*present_hires_hook)(uint32_t* target, int pitch, void* sources, int w, int h,
                            float alpha);                     // 65
  const char* const* pad_action_names;                        // 66
  int32_t pad_action_count;                                   // 67
  int (*coverage_wanted)(void);                               // 68
  void (*on_window_created)(void* window);                    // 69
  // The event comes as an untyped const pointer, which keeps SDL's headers out of this one; the
  // hook casts it back and cannot alter it.
  int (*event_filter)(const void* sdl_event);                 // 70
  int (*pause_toggle_check)(int paused, double now, double cpu_time);  // 71
  int (*picture_provider)(const uint32_t* frame_buffer, int w, int h, int out_w, int out_h,
                          DesktopPresentSurface* out);        // 72
  void (*on_machine_created)(void);                           // 73
  void* player_view_drawer;                                   // 74
  // Receives the addresses of both the pointer and the size, so the hook can put another buffer in
  // place or change the length. The two must be updated together.
  int (*rom_transform)(uint8_t** bytes, uint32_t* size, const char* path, uint32_t file_size);  // 75
  const GameInfo* (*game_info_provider)(void);                // 76
  // Both pointers are non-const, so the hook can edit the settings as well as the configuration.
  void (*on_launcher_settings)(LauncherHostConfig* config, LauncherSettings* settings);  // 77
  void (*after_launcher)(LauncherSettings* settings);         // 78
  void* reserved_79;                                          // 79
  void* blend_hook;                                           // 80
  void* blend_hook_b;                                         // 81
  desk_bool runahead_unsupported;                             // 82
  desk_bool frame_blend_unsupported;                          // 83
  desk_bool provider_blend;                                   // 84
  int (*overlay_active)(void);                                // 85
  void (*overlay_report)(const void* report);                 // 86
  void* reserved_87;                                          // 87
  // Unlike the other arrays of texts, this one has no count beside it, so its length cannot be
  // read from the record.
  const char* const* required_mod_ids;                        // 88
  int (*battery_load_gate)(void);                             // 89
  int (*battery_store_gate)(void);                            // 90
  void* reserved_91;                                          // 91
  void (*before_rom_check)(void);                             // 92
  desk_bool pad_quick_save;                                   // 93
  int (*pad_quick_save_allowed)(void);                        // 94
  void (*prepare_content)(const char* rom_path);              // 95
  const char* prepare_title;                                  // 96
  // An int32_t where similar slots use desk_bool; both take four bytes, so the layout is the same.
  int32_t prepare_window_on_request;                          // 97
  const char* saves_dir;                                      // 98
  const GameMenuOps* game_menu;                               // 99
  int (*fields_per_picture)(void);                            // 100
};

// The descriptor in use (stored first by lumenforge_desktop_main); null before.
const DesktopDescriptor* desktop_descriptor(void);
// Must run before any code that relies on desktop_descriptor, which gives null until then.
void desktop_set_descriptor(const DesktopDescriptor* d);
