/*
 * Saves and loads the machine state by slot number and keeps a small picture beside each state
 * file. A picture reaches a slot in two steps: a frame is sampled into one shared candidate, then
 * a successful save writes that candidate to the slot's thumbnail file and reloads the menu's
 * copies from disk. Candidates come from presented pictures or, right after the state is written,
 * from the installed capture function. The getters hand out pointers into this shared state, so
 * what they point at changes with the next sample or load.
 */
#include "lumenforge/saves/state_slots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/saves/atomic_file_writer.h"
#include "lumenforge/saves/save_paths.h"
#include "lumenforge/saves/saves_host.h"
#include "lumenforge/saves/state_menu.h"
#include "lumenforge/state/save_state.h"

namespace {

struct SlotPictures {
  SlotThumbnail candidate = {};  // the picture the next saved slot takes
  bool candidate_valid = false;
  StateCaptureFn capture = nullptr;
  // Sized on the first save that has a capture function, then kept for later ones.
  std::vector<uint32_t> capture_buf;
  SlotThumbnail menu_thumbs[SAVE_SLOT_COUNT] = {};  // the SAVE STATES menu's pictures
  // Tells which entries of menu_thumbs hold a picture; the pixels of the others may be stale.
  bool menu_present[SAVE_SLOT_COUNT] = {};
  bool menu_loaded = false;
};
// One set of slot pictures per process: the host's one slot menu shows them.
constinit SlotPictures s_slots;

void put_u32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
// The top byte is widened before its shift: as a plain int, a byte of 128 or more shifted by 24
// would run into the sign bit.
uint32_t get_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace

bool save_slot_command(int op, int slot) {
  const bool save = op == 1;
  save_make_folders();
  char path[512];
  save_slot_path(slot, path, sizeof path);
  if (!path[0]) {
    fprintf(stderr, "*** %s slot %d FAILED: save path too long\n", save ? "Saving" : "Loading", slot);
    saves_log("savestate %s FAILED: path too long", save ? "save" : "load");
    return false;
  }
  printf("*** %s slot %d: %s\n", save ? "Saving" : "Loading", slot, path);
  saves_log("savestate %s: %s", save ? "save" : "load", path);
  return save ? save_state_write_file(path) : save_state_read_file(path);
}

// The state file comes first, so a failed write leaves the slot's thumbnail alone. Once the state
// is written the result is true, even if the thumbnail then fails.
bool state_slot_save(int slot) {
  if (slot < 0) return false;
  save_make_folders();
  char path[512];
  save_slot_path(slot, path, sizeof path);
  if (!path[0]) {
    fprintf(stderr, "*** Saving slot %d FAILED: save path too long\n", slot);
    return false;
  }
  printf("*** Saving slot %d: %s\n", slot, path);
  if (!save_state_write_file(path)) return false;
  if (s_slots.capture) {
    if (s_slots.capture_buf.empty()) s_slots.capture_buf.resize(SLOT_CAPTURE_PIXELS);
    int w = 0, h = 0;
    // The product is taken in 64 bits so that large reported sizes cannot wrap past the limit; 512
    // x 448 gives 229,376 and fits. If the capture fails or is refused, the candidate taken
    // earlier stays and is the one stored.
    if (s_slots.capture(s_slots.capture_buf.data(), SLOT_CAPTURE_PIXELS, &w, &h) && w > 0 && h > 0 &&
        (int64_t)w * h <= SLOT_CAPTURE_PIXELS)
      slot_thumbnail_downscale(s_slots.capture_buf.data(), w, h);
  }
  slot_thumbnail_store(slot);
  return true;
}

// Takes slots 0 to 11 only; slot 12 is refused here, though state_slot_save accepts it.
bool state_slot_save_numbered(int slot) { return slot >= 0 && slot < 12 && state_slot_save(slot); }

// An empty file counts as no save.
bool state_slot_exists(int slot) {
  char path[512];
  save_slot_path(slot, path, sizeof path);
  struct stat st;
  return path[0] && stat(path, &st) == 0 && st.st_size > 0;
}

int state_slot_count() { return saves_netplay_active() ? 12 : 13; }

bool slot_thumbnail_path(int slot, char* out, size_t size) {
  char path[512];
  save_slot_path(slot, path, sizeof path);
  if (!path[0]) return false;
  int n = size ? snprintf(out, size, "%s.thumb", path) : -1;
  // snprintf returns the length it needed, so a result of size or more means the name was cut. A
  // cut name is emptied, as it could name another file.
  if (n < 0 || (size_t)n >= size) {
    if (out && size) out[0] = 0;
    fprintf(stderr, "[saves] slot %d thumbnail path too long\n", slot);
    return false;
  }
  return true;
}

bool slot_thumbnail_write(int slot, const uint32_t* pixels) {
  char path[600];
  if (!pixels || !slot_thumbnail_path(slot, path, sizeof path)) return false;
  std::vector<uint8_t> file(SLOT_THUMB_FILE_BYTES);
  memcpy(file.data(), "STHB", 4);
  put_u32(&file[4], SLOT_THUMB_W);
  put_u32(&file[8], SLOT_THUMB_H);
  // Pixel i stands at byte 12 + 4 * i, so the last, 14,335, starts at 57,352 and ends the file at
  // 57,356.
  for (int i = 0; i < SLOT_THUMB_PIXELS; ++i) put_u32(&file[12 + 4 * i], pixels[i]);
  // Written in place: a thumbnail cut short reads as none.
  FILE* f = output_file_open(path);
  if (!f) {
    unlink(path);  // the old thumbnail would show another save's scene
    return false;
  }
  const bool written = fwrite(file.data(), 1, file.size(), f) == file.size();
  // The close stands first in the && so that it also runs after a short write.
  return output_file_close(f) && written;
}

bool slot_thumbnail_read(int slot, uint32_t* pixels) {
  char path[600];
  if (!pixels || !slot_thumbnail_path(slot, path, sizeof path)) return false;
  // Never waits on a FIFO; only the thumbnail's own bytes are read.
  int fd = file_open_checked(path, UINT64_MAX, nullptr);
  if (fd < 0) return false;
  std::vector<uint8_t> file(SLOT_THUMB_FILE_BYTES);
  long long got = file_read_up_to(fd, file.data(), file.size());
  close(fd);
  // The caller's pixels are written only after every check has passed, so a refused file leaves
  // them as they were.
  if (got != (long long)file.size() || memcmp(file.data(), "STHB", 4) != 0 || get_u32(&file[4]) != SLOT_THUMB_W ||
      get_u32(&file[8]) != SLOT_THUMB_H)
    return false;
  for (int i = 0; i < SLOT_THUMB_PIXELS; ++i) pixels[i] = get_u32(&file[12 + 4 * i]);
  return true;
}

void slot_thumbnails_load() {
  for (int s = 0; s < SAVE_SLOT_COUNT; ++s) s_slots.menu_present[s] = slot_thumbnail_read(s, s_slots.menu_thumbs[s].px);
  s_slots.menu_loaded = true;
}

namespace {
// Whole steps: every thumbnail column is step source columns on.
template <int kStep>
void sample_in_steps(const uint32_t* pixels, int width, int height, int step, uint32_t* out) {
  // A non-zero kStep makes the step a compile-time constant in the loop below; 0 keeps the
  // run-time step.
  if (kStep) step = kStep;
  for (int y = 0; y < SLOT_THUMB_H; ++y) {
    const uint32_t* row = pixels + (size_t)((int64_t)y * height / SLOT_THUMB_H) * (size_t)width;
    uint32_t* o = out + y * SLOT_THUMB_W;
    for (int x = 0; x < SLOT_THUMB_W; ++x) o[x] = row[x * step] | 0xFF000000u;
  }
}
}  // namespace

// Width and height must be positive; the callers here check that. A width of 256 takes the fixed
// step of 2 and 512 a step of 4. A width of 300 goes through the column table, where column 127
// reads source column 127 * 300 / 128 = 297. Pictures smaller than the thumbnail repeat pixels.
void thumbnail_sample(const uint32_t* pixels, int width, int height, uint32_t out[SLOT_THUMB_PIXELS]) {
  if (width % SLOT_THUMB_W == 0) {
    const int step = width / SLOT_THUMB_W;
    if (step == 2)
      sample_in_steps<2>(pixels, width, height, step, out);
    else
      sample_in_steps<0>(pixels, width, height, step, out);
    return;
  }
  // The source column of each thumbnail column, worked out once a picture.
  uint32_t column[SLOT_THUMB_W];
  for (int x = 0; x < SLOT_THUMB_W; ++x) column[x] = (uint32_t)((int64_t)x * width / SLOT_THUMB_W);
  for (int y = 0; y < SLOT_THUMB_H; ++y) {
    const uint32_t* row = pixels + (size_t)((int64_t)y * height / SLOT_THUMB_H) * (size_t)width;
    uint32_t* o = out + y * SLOT_THUMB_W;
    for (int x = 0; x < SLOT_THUMB_W; ++x) o[x] = row[column[x]] | 0xFF000000u;
  }
}

void slot_thumbnail_downscale(const uint32_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return;
  thumbnail_sample(pixels, width, height, s_slots.candidate.px);
  s_slots.candidate_valid = true;
}

void slot_thumbnail_store(int slot) {
  if (s_slots.candidate_valid) slot_thumbnail_write(slot, s_slots.candidate.px);
  if (slot >= 0 && slot < SAVE_SLOT_COUNT) {
    slot_thumbnails_load();
    state_menu_mark_dirty();
  }
}

void state_thumbnail_capture(const uint32_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return;
  // While the menu is open the candidate stays as it was, so the menu's own picture does not
  // replace it. The exception is netplay whose pause is not yet synced, when pictures are still
  // taken.
  if (state_menu_is_open() && !(saves_netplay_active() && !saves_netplay_pause_synced())) return;
  slot_thumbnail_downscale(pixels, width, height);
}

void state_menu_set_capture(StateCaptureFn fn) { s_slots.capture = fn; }

const SlotThumbnail* slot_thumbnail_candidate() { return s_slots.candidate_valid ? &s_slots.candidate : nullptr; }
const SlotThumbnail* slot_menu_thumbnail(int slot) {
  return slot >= 0 && slot < SAVE_SLOT_COUNT && s_slots.menu_present[slot] ? &s_slots.menu_thumbs[slot] : nullptr;
}
bool slot_thumbnails_loaded() { return s_slots.menu_loaded; }
// Clears only the loaded flag; slot_menu_thumbnail goes on returning the old pictures until the
// next load.
void slot_thumbnails_invalidate() { s_slots.menu_loaded = false; }

void state_slots_reset() {
  s_slots.candidate_valid = false;
  s_slots.capture = nullptr;
  memset(s_slots.menu_present, 0, sizeof s_slots.menu_present);
  s_slots.menu_loaded = false;
}
