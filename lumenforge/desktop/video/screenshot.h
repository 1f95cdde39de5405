// Screenshots and the window read-back step of the OpenGL presenter: the capture
// read-back for headless frame capture, a 32-bit BMP of the whole window into
// "screenshots", and the short white flash that confirms a screenshot.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

// The 54-byte header and the rows (bottom row first, B, G, R, A per pixel) as a
// BMP file. False when the file cannot be created or a write or the close fails
// (a partly written file is removed).
bool screenshot_write_bmp(const char* path, const uint8_t* bottom_up_bgra, int width, int height);
// The file name for a time stamp in dir: "<dir>/screenshot_YYYYMMDD_HHMMSS.bmp",
// or with "_2", "_3", ... before ".bmp" when that name is taken, so that a
// second screenshot in the same second never overwrites the first. The file is created exclusively (empty)
// so the name is reserved. False when no name could be made or reserved.
bool screenshot_reserve_path(const char* dir, const struct tm* local, char* out, size_t out_size);

// The read-back step, run by end_frame before the swap with the drawable size:
// capture read-back, screenshot, flash. Reads the presenter's requests.
void gl_present_readback_step(int window_w, int window_h);
// The path of the last screenshot written ("" none) and whether it succeeded.
const char* screenshot_last_path(void);
