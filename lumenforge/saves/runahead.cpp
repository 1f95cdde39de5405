/*
 * Runs the machine past the real frame and puts it back, so that the picture shown comes from a
 * later frame. runahead_run_frame drives this: it runs the real frame, saves the machine to a
 * buffer, runs the further frames, has the capture callback present the last one, then loads the
 * buffer. It returns false only before any frame has run, and the caller then still has this
 * pass's frame to run. A failed save or load turns the feature off by setting frames to 0.
 */
#include "lumenforge/saves/runahead.h"

#include <cstdio>
#include <cstdlib>

#include "lumenforge/audio/audio_output.h"
#include "lumenforge/base/decimal_text.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/state/machine_snapshot.h"
#include "lumenforge/state/save_state.h"
#include "lumenforge/state/snapshot_buffer.h"

namespace {

struct RunaheadState {
  bool allowed = true;
  int frames = 0;
  RunaheadFrameCapture capture = nullptr;
  void* user = nullptr;
  uint8_t* buffer = nullptr;
  uint64_t capacity = 0;
  int unrewindable = 0;
  bool warned = false;
};
// One run-ahead per process: the host's, for the machine it shows.
RunaheadState g_ra;

void log_frames(int n, bool off) { fprintf(stderr, "[runahead] %d frame(s)%s\n", n, off ? " (off)" : ""); }

// allowed stays as it was, so a later runahead_set_frames can turn run-ahead on again.
void switch_off() {
  if (g_ra.frames > 0) g_ra.frames = 0;
}

void capture(int flag) {
  if (g_ra.capture) g_ra.capture(g_ra.user, flag);
}

}  // namespace

void runahead_set_frames(int n) {
  if (!g_ra.allowed || n < 0) {
    if (g_ra.frames > 0) {
      g_ra.frames = 0;
      log_frames(0, true);
    }
    return;
  }
  if (n > 4) n = 4;
  if (n == g_ra.frames) return;
  g_ra.frames = n;
  log_frames(n, n == 0);
}

void runahead_set_allowed(bool allowed) {
  g_ra.allowed = allowed;
  if (!allowed) runahead_set_frames(0);
}

int runahead_frames() { return g_ra.frames; }

void runahead_set_frame_capture(RunaheadFrameCapture fn, void* user) {
  g_ra.capture = fn;
  g_ra.user = user;
}

void runahead_read_env() {
  // A whole decimal frame count; any count past the cap is the cap.
  const char* v = getenv("LUMENFORGE_RUNAHEAD");
  long long n = 0;
  // Clamped while still a long long, so the cast to int cannot lose bits; any negative becomes -1,
  // which runahead_set_frames takes as off.
  if (v && v[0] && parse_decimal_saturated(v, &n)) runahead_set_frames(n > 4 ? 4 : n < -1 ? -1 : (int)n);
}

bool runahead_active() { return g_ra.frames > 0 && g_snes != nullptr; }
bool runahead_frame_hidden() { return g_snes && g_snes->frame_hidden; }
uint64_t runahead_buffer_bytes() { return g_ra.capacity; }

bool runahead_run_frame(uint32_t pad) {
  if (!runahead_active()) return false;
  if (!g_ra.capture) {
    if (!g_ra.warned) fprintf(stderr, "[runahead] host provided no frame capture; disabling run-ahead\n");
    g_ra.warned = true;
    switch_off();
    return false;
  }
  machine_run_frame(pad);
  GameInfo* gi = g_game_info;
  if (gi && gi->state_extra_size && gi->state_extra_size() == 0) {
    // Only an unbroken run of 120 such passes switches run-ahead off; one pass that gets beyond
    // this block restarts the count. Until then the real frame is shown.
    if (++g_ra.unrewindable >= 120) {
      fprintf(stderr, "[runahead] this build cannot rewind the game's execution position; disabling run-ahead\n");
      switch_off();
    }
    capture(1);
    return true;
  }
  g_ra.unrewindable = 0;
  const uint64_t bound = save_state_size_bound();
  // The save state, the game's snapshot block (bounded by the state's extra
  // size) and the snapshot record.
  const uint64_t need = bound && bound < UINT64_MAX - SNAPSHOT_BUFFER_TAIL ? bound + SNAPSHOT_BUFFER_TAIL : 0;
  // realloc keeps the old block on failure, so buffer and capacity change only on success, and the
  // check below catches a block that is still too small.
  if (need && (!g_ra.buffer || g_ra.capacity < need)) {
    uint8_t* grown = static_cast<uint8_t*>(realloc(g_ra.buffer, need));
    if (grown) {
      g_ra.buffer = grown;
      g_ra.capacity = need;
      fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", (size_t)need);
    }
  }
  if (!need || !g_ra.buffer || g_ra.capacity < need) {
    if (!g_ra.warned) fprintf(stderr, "[runahead] no snapshot buffer; running normally\n");
    g_ra.warned = true;
    capture(1);
    return true;
  }
  capture(0);
  const uint64_t length = snapshot_buffer_save(g_ra.buffer, g_ra.capacity);
  if (length == 0) {
    fprintf(stderr, "[runahead] snapshot failed; disabling speculation\n");
    switch_off();
    return true;
  }
  const uint8_t was_hidden = g_snes->frame_hidden;
  const uint32_t frame = g_frame;
  const uint32_t audio_pos = machine_audio_write_pos();
  audio_set_suppressed(true);
  const bool rendering = ppu_render_enabled();
  const int n = g_ra.frames;
  // With n = 3, frames 1 and 2 run hidden and unrendered; frame 3 is rendered, if rendering was
  // on, and presented by capture(1) after the loop.
  for (int i = 1; i <= n; ++i) {
    const bool last = i == n;
    g_snes->frame_hidden = last ? 0 : 1;
    ppu_set_render_enabled(last && rendering);
    machine_run_frame(pad);
    if (!last) capture(0);
  }
  ppu_set_render_enabled(rendering);
  g_snes->frame_hidden = was_hidden;
  // This must precede the load, while the machine still holds the last further frame.
  capture(1);
  machine_audio_set_write_pos(audio_pos);
  if (!snapshot_buffer_load(g_ra.buffer, length)) {
    // The machine stays where the hidden frames left it; the frame counter
    // still counts the pass's one frame.
    fprintf(stderr,
            "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra frame(s))\n", n);
    switch_off();
  }
  g_frame = frame;
  g_snes->frame_hidden = was_hidden;
  audio_set_suppressed(false);
  return true;
}

void runahead_free() {
  free(g_ra.buffer);
  g_ra.buffer = nullptr;
  g_ra.capacity = 0;
}

void runahead_reset() {
  // The buffer has to be freed first, since the fresh state overwrites the pointer to it.
  runahead_free();
  g_ra = RunaheadState{};
}
