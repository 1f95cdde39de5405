// Save-state slots and their "STHB" thumbnails. Slot files are the machine
// core's save-state files (save_state_write_file); a thumbnail is written in
// place (one cut short reads as none), and one whose file cannot be opened
// takes the old one away, so that a slot never shows the picture of an
// earlier save.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int SLOT_THUMB_W = 128;
constexpr int SLOT_THUMB_H = 112;
constexpr int SLOT_THUMB_PIXELS = SLOT_THUMB_W * SLOT_THUMB_H;
constexpr size_t SLOT_THUMB_FILE_BYTES = 12 + 4 * SLOT_THUMB_PIXELS;  // 57,356
constexpr int SLOT_CAPTURE_PIXELS = 262144;

struct SlotThumbnail {
  uint32_t px[SLOT_THUMB_PIXELS];
};

// Copies the picture shown now: (buffer, capacity in pixels, width out, height
// out) -> non-zero on success.
typedef int (*StateCaptureFn)(uint32_t* pixels, int capacity, int* width, int* height);

// op 1 saves, any other loads; true when the save or load succeeded (an input
// script's run ends as failed on false). No thumbnail.
bool save_slot_command(int op, int slot);
bool state_slot_save(int slot);
bool state_slot_save_numbered(int slot);
bool state_slot_exists(int slot);
int state_slot_count();
bool slot_thumbnail_path(int slot, char* out, size_t size);
// False when the file could not be written (one that could not be opened is
// removed with the old thumbnail).
bool slot_thumbnail_write(int slot, const uint32_t* pixels);
bool slot_thumbnail_read(int slot, uint32_t* pixels);
void slot_thumbnails_load();
void slot_thumbnail_downscale(const uint32_t* pixels, int width, int height);
// Nearest-pixel sampling of a tightly packed picture into 128 x 112 pixels,
// the top byte forced to 0xFF (slot and rewind thumbnails).
void thumbnail_sample(const uint32_t* pixels, int width, int height, uint32_t out[SLOT_THUMB_PIXELS]);
void slot_thumbnail_store(int slot);
void state_thumbnail_capture(const uint32_t* pixels, int width, int height);
void state_menu_set_capture(StateCaptureFn fn);

// The candidate thumbnail (of the last presented picture) and the menu's
// thumbnails.
const SlotThumbnail* slot_thumbnail_candidate();  // null when none is valid
const SlotThumbnail* slot_menu_thumbnail(int slot);  // null when absent
bool slot_thumbnails_loaded();
void slot_thumbnails_invalidate();
// Forgets the candidate, the capture function and the menu's thumbnails (tests).
void state_slots_reset();
