// The on-screen display: a text panel (frames per second, the turbo mark, short
// toast messages) and a volume bar, drawn in software and composed onto pictures.
#pragma once
#include <cstdint>

struct SDL_Renderer;

void osd_toast(const char* text, int duration_ms);
void osd_toast_slot_saved(int slot);
void osd_toast_slot_loaded(int slot);
void osd_toast_slot_empty(int slot);

void osd_perf_set(bool on);
void osd_perf_toggle();
bool osd_perf_shown();
void osd_turbo_set(bool on);
bool osd_turbo_shown();

// Once per presented picture: feeds the frames-per-second ring.
void osd_frame_tick();
void osd_volume_show(int value);

bool osd_active();
// The current canvases; false (null, 0) when nothing is shown.
bool osd_panel(uint32_t** px, int* w, int* h);
bool osd_volume_canvas(uint32_t** px, int* w, int* h);
void osd_clear_done();
// Whether the presenter owes one more draw without a panel or bar that just went away.
bool osd_needs_clear();

// Draws the panel and bar onto a presented frame; divisor 1 for frames at twice the
// picture size, 2 for frames at picture size, so the display keeps its size on screen.
// A null frame draws into the overlay layer alone (which must then be set).
void osd_compose(uint32_t* frame, int pitch_bytes, int width, int height, int divisor);
// The horizontal multiplier of the frames composed next: 2 while they are
// 512-wide hi-res surfaces (the presenter's hi-res factor), else 1.
void osd_set_horizontal_multiplier(int m);
// The GPU mode 7 overlay layer of the picture presentation, when active (null = none):
// the display is also composed into it.
void osd_set_overlay_layer(uint32_t* px, int pitch_bytes, int width, int height);

// Uploads the panel to a streaming texture and draws it at (8, 8).
void osd_draw_sdl(SDL_Renderer* renderer);

// Time sources (milliseconds for deadlines; a performance counter and its frequency
// for the frames-per-second ring). Defaults: the monotonic clock.
void osd_set_time_source(uint64_t (*ticks_ms)(), uint64_t (*perf_counter)(), uint64_t perf_frequency);
// Forget every toast, text and canvas (start-up and tests).
void osd_reset();
