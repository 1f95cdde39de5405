// The title's frame operations and descriptor hooks: the game_info record the
// machine core binds, and the hooks the desktop host calls around it.
#pragma once
#include <cstddef>
#include <cstdint>

struct GameInfo;
struct DesktopFrameTiming;

// game_info operations.
void sws_run_frame();
void sws_on_field_done();
void sws_on_reset();
// The title's record (every ROM runs under the beam scheduler).
const GameInfo* sws_game_info();

// Descriptor hooks.
void sws_screen_setup();
double sws_field_rate();
int sws_second_core_wanted();
void sws_guest_thread_start(int role);
void sws_after_frame(const DesktopFrameTiming* timing);

// Installs the title's seam on the machine (machine_set_title_hooks): the
// title has nothing to do on work-RAM writes or interpreted instructions, so
// every slot is null.
void sws_install_title_hooks();

// Whether the loaded ROM is the title's: decided once the machine exists (its
// SHA-256 equals the generated module's, or without a module the encounter
// table check passes). The game-touching hooks act only when it is.
void sws_decide_title_rom();
bool sws_title_rom();
// Whether an image file's bytes (no copier header) are the title's, by the same
// rule before any machine holds them.
bool sws_title_image(const uint8_t* image, size_t length);
// True once a machine holds a ROM that is not the title's (false while no
// machine exists yet, when nothing is known).
bool sws_other_rom();
void sws_set_title_rom_for_test(int on);  // -1 = decide again
