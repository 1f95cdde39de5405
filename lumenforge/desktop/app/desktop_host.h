// The desktop host's own state from start-up through the main loop to shutdown,
// and the steps each phase is made of. Internal to the app layer: other layers
// reach what they need through the session (desktop_session.h) and the host
// structs installed into them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/input/pad_gesture.h"
#include "lumenforge/desktop/pacing/pacing_clock.h"
#include "lumenforge/desktop/rom/rom_verify.h"
#include "lumenforge/desktop/video/enhanced_picture.h"
#include "lumenforge/desktop/video/picture_blend.h"
#include "lumenforge/machine/snes.h"

struct DesktopDescriptor;
struct FrameBlendHistory;
struct HdCapture;
struct SDL_AudioStream;
struct SDL_Window;

// What the presentation composed, reported at exit as lumenforge_frame_outputs.
// The enhanced members count the fields the title's game operations presented
// themselves; the external member counts the picture provider's surfaces.
struct FrameOutputCounts {
  uint64_t enhanced_fields_produced;
  uint64_t enhanced_compositions;
  uint64_t game_compositions;      // the title's present hook composed the picture
  uint64_t ppu_compositions;       // the PPU's picture copied as it is
  uint64_t external_compositions;
  uint64_t hires_compositions;     // 512-wide pictures of hi-res lines
};

// The one allocation behind the hi-res pictures: the 512-wide composition in its
// first 2 x W x H pixels, the averaged normal-width picture in the next W x H.
// Grown when needed (hires_buffer_ensure) and kept.
using HiresBuffer = std::vector<uint32_t>;

struct DesktopHost {
  const DesktopDescriptor* d = nullptr;

  // Titles, rates and the picture.
  char window_title[128] = "";
  char launcher_title[160] = "";
  double sim_hz = SNES_FIELDS_PER_SECOND;
  int pic_w = 256, pic_h = 224;
  int margin = 0;  // of a wide picture: (width - 256) / 2

  // Command line, configuration, folders, ROM.
  const char* program = "<game>";
  // argv[0] made absolute before the anchoring moves (the folder of keybinds.ini);
  // a bare name found on PATH stays as it is, and one that cannot be made
  // absolute is left empty (no folder of the program's).
  char program_path[CMDLINE_PATH_MAX] = "";
  CommandLineOptions opts = {};
  bool headless = false;  // headless capture
  const char* config_path = nullptr;
  char saves_folder[512] = "saves";
  std::vector<KnownRomRow> known_roms;
  char own_rom_label[160] = "";
  PadGesture rewind_gesture = {}, launcher_gesture = {};
  char rom_path[1024] = "";
  char mod_state_path[1100] = "";  // the mods' state file while mods run

  // The restart after the in-game launcher (at shutdown).
  bool restart_wanted = false, restart_with_launcher = false, resume_written = false;
  char restart_rom[1024] = "";
  char resume_path[1024] = "";

  // Window, presenter and audio.
  int window_w = 0, window_h = 0;
  uint64_t window_flags = 0;
  int audio_freq = 44100;
  SDL_AudioStream* audio = nullptr;
  std::vector<int16_t> capture_audio;  // one frame's samples in headless capture

  // Pictures.
  std::vector<uint32_t> frame_buffer;  // the PPU's picture
  std::vector<uint32_t> last_picture;  // the last composed one (the menus draw on it)
  int last_w = 0, last_h = 0, last_factor = 1;  // its size and the hi-res factor it was composed at
  int hires_factor = 1;                // of the picture being presented: 2 for a 512-wide composition
  float present_alpha = 1.0f;          // the presentation's blend factor (-1 for the second core's)
  std::vector<uint32_t> hires_sub;     // the sub screen of hi-res lines (the PPU writes it)
  HiresBuffer hires_buffer;
  std::vector<uint32_t> staging;       // frame blending's copy
  FrameBlendHistory* blend = nullptr;
  uint32_t last_blended_frame = 0xFFFFFFFFu;
  HdCapture* hd_capture = nullptr;     // the mode 7 capture for the OpenGL presenter
  PictureBlendBuffer picture_blend = {};  // the overlay handed with an HD picture
  EnhancedPicture enhanced;            // the title's own picture of this field
  std::vector<uint32_t> pipeline_picture;  // composed for the second core's presentation
  std::vector<uint32_t> pipeline_emulated;  // the field's picture for the title's line copy there
  FrameOutputCounts outputs = {};

  // Main loop.
  bool running = true;
  const char* exit_reason = "loop ended";
  uint32_t frames = 0;
  uint64_t presentations = 0;
  bool last_rendered = false;  // the last pass's picture was rendered (not skipped in turbo)
  PacingClock clock = {};
  bool paced_by_clock = false;
  double display_rate = 60;
  double next_rate_poll = 0;
  bool device_paused = false;
  uint64_t reset_count = 0;
  double start_time = 0, start_cpu = -1;

  // Main-loop settings from the host settings. run_frames is RUN_FRAMES, or
  // the --exit-at-frame limit of the input script's options when that is set.
  int64_t run_frames = 0;
  FILE* state_trace = nullptr;
  int64_t trace_start = 1;
  const char* timing_path = nullptr;
};
extern DesktopHost g_desktop;

// ---- Glue installed into the other layers (host_glue.cpp) ----
void install_report_sources(void);
void install_sdl_glue(void);
void install_hotkey_host(void);
void install_script_host(void);
void install_menu_host(void);
void install_launcher_glue(void);  // kui_run_launcher behind the bridge's run table

// ---- Pictures (presentation.cpp) ----
void frame_blend_setup(void);
void frame_blend_set(bool on);
bool frame_blend_enabled(void);
void apply_picture_geometry(void);
// Attaches the host's HdCapture to the PPU while high-resolution mode 7 is on
// with the OpenGL presenter and the title brings no capture of its own;
// detaches it otherwise.
void apply_hd_capture(void);
// Presents the field's picture: composed (below), blended with the previous
// one, kept as the last picture, fed to the picture-blend buffer, decorated
// with the on-screen display, dumped and logged, and shown. compose_only (the
// second core, alpha -1): the same steps into the host's own buffer, handed to
// the pipeline's presentation instead of being shown.
void present_frame(double alpha, bool compose_only = false);
// The field's picture into target, in order of preference: the 512-wide hi-res
// composition (when the picture is presented at the hi-res factor 2), the
// title's own picture of the field, the title's present hook, the PPU's frame.
// True when the title made the picture.
bool compose_picture(uint32_t* target, size_t pitch_bytes);
// The field has hi-res lines the host can compose (the PPU fills the sub
// screen, so the title composes them itself or leaves them to the host).
bool hires_available(void);
// The 512-wide picture of this field into out (pitch at least 8 x the picture
// width): the title's hi-res hook, else the built-in composition.
bool hires_compose(uint32_t* out, size_t out_pitch_bytes);
void picture_handoff(uint32_t frame);
// The audio statistics' measurement window, driven after each frame while a
// replay is recorded (measuring) and once more at shutdown (final): closed
// without measuring; a report the statistics ask for is printed with the
// host's back-end lines when they ask for those.
struct DesktopFrameTiming;
void audio_window_step(bool measuring, const DesktopFrameTiming* timing, bool final_step);

// ---- Start-up (startup.cpp), in the order lumenforge_desktop_main runs them ----
// A step with a status argument ends the program when it returns false, with the
// exit status in *status; an unusable descriptor ends it with status 2.
bool descriptor_usable(const DesktopDescriptor* d);
void adopt_descriptor(const DesktopDescriptor* d);
void take_titles_and_rates(void);
void install_crash_handling(void);
bool read_command_line(int* argc, char*** argv, int* status);
void anchor_working_directory_unless_given(void);
void read_configuration(void);
void choose_save_folder(void);
void run_screen_setup(void);
void apply_config_migrations(void);
void load_pad_gestures(void);
void build_known_roms(void);
// The mods runtime: opened with the known ROM rows, committed before play, and
// the pads' buttons passed through its input transforms.
void start_mods(void);
// The descriptor's required packages: each must be the package of a feature of
// the running mods (else the program ends with the fatal message).
void check_required_mods(void);
bool commit_mods(int* status);
// Activates the committed plan's plugins (reset callbacks, then each claim's
// activation); called once the machine exists, since a plugin may set it up.
void activate_mods(void);
uint32_t mods_transform_pads(uint32_t pad);
bool resolve_rom(int* status);
void apply_launch_switches(void);
void clamp_window_and_audio_settings(void);
bool init_sdl(int* status);
void choose_window_size(void);
bool load_rom_and_create_machine(int* status);  // content preparation closed: status 0
bool create_window(int* status);
bool start_presenter(int* status);
void create_machine_mutex(void);
bool open_audio(int* status);
void create_save_folder(void);  // the save folders, the battery save, the self-test pad and the gamepads
bool load_states(int* status);
bool check_scripting_port(int* status);  // LUA_PORT: no local scripting control here
bool start_scripts_and_dumps(int* status);
void read_main_loop_settings(void);
void prepare_main_loop(void);
// The rate the presentation follows: the title's display-rate check with the
// display's refresh when it gives one above 0, else the simulation rate.
double display_rate_now(SDL_Window* window);

// ---- The saves library inside the host (saves_glue.cpp) ----
void install_saves_host(void);
// save_set_application_folder, mirrored into g_desktop.saves_folder.
bool apply_application_save_folder(const char* folder);
// The ROM's own save folder (the title's ROM keeps the application folder),
// the folder's lock, then the battery save unless the descriptor's load gate
// says no.
void load_battery_save(void);
// Unless the descriptor's store gate says no; battery RAM left unsaved or kept
// aside is told on standard error.
void store_battery_save(void);
void register_picture_capture(void);
// The slot thumbnails' picture (the saves service's capture callback): the
// current picture at normal width into out, a hi-res field averaged pixel
// pair by pixel pair, else the title's enhanced picture of the field, else the
// presented one. 0 when it does not fit capacity pixels.
int picture_for_capture(uint32_t* out, int capacity, int* width, int* height);
void start_rewind(void);
// Run-ahead's frames, once the machine exists: allowed by the descriptor, the
// RunAhead setting, then LUMENFORGE_RUNAHEAD.
void set_runahead_frames(void);
// Before the loop: run-ahead's frame capture and the pad actions' host.
void start_runahead(void);
// The pass's frame through run-ahead (a changed RunAhead setting applied
// first); false when the caller runs its fields itself.
bool run_frame_ahead(uint32_t pad);  // the [Rewind] settings when the title offers them, then the ring
// After each pass's fields: the slot thumbnail candidate and rewind, from the
// same picture picture_for_capture gives.
void picture_feed(void);
// Slot loads and saves of the key commands, the pad quick slot and input
// scripts; true when the slot was loaded or saved.
bool host_load_slot(int slot);
bool host_save_slot(int slot);

// ---- The main loop (main_loop.cpp) ----
void run_main_loop(void);
// The overlay's end report, once the guest worker is joined (shut_down).
void main_loop_end_report(void);

// ---- The in-game launcher (ingame_launcher.cpp) ----
struct HostConfig;
// The launcher when OpenLauncher, its pad gesture or the self-test asks; true
// when it ran (the pass ends with it).
bool ingame_launcher_pass(void);
void ingame_settings_apply(const HostConfig& before);
// A player's pads must be assigned again after the in-game launcher: its input
// source or gamepad flag changed, or (with its gamepad on) its pinned GUID
// changed or it is pinned to another gamepad that is connected.
bool ingame_pad_player_changed(const HostConfig& before, int player);
// At the end of shutdown: the restart the in-game launcher asked for; false
// when it could not start.
bool restart_after_shutdown(void);

// ---- Shutdown (shutdown.cpp) ----
int shut_down(void);
