// The host audio output path: adaptive resampling of the S-DSP ring to the
// device rate, fades around underruns, factor averaging for multi-field
// presentation, MSU-1 and host sample mixing, suppression during hidden
// frames, the back-pressure hook, and the DSP capture.
#include "lumenforge/audio/audio_output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/audio/apu.h"
#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/audio/dsp.h"
#include "lumenforge/audio/msu1.h"
#include "lumenforge/audio/sample_mixer.h"
#include "lumenforge/base/machine_mutex.h"

namespace {

struct OutputState {
  double output_rate = 32040.0;
  int field_factor = 1;
  int current_factor = 1;
  uint8_t priming = 1;
  // Smoothed ring fill in frames; a negative value means none yet, and the next block starts it
  // from the actual fill.
  double rate_ema = -1.0;
  // Fraction of a ring frame already passed by the read position, carried from block to block so
  // that the resampling has no seam.
  double phase = 0.0;
  uint8_t fade_in_active = 0;
  int32_t fade_in_count = 0;
  // Frames of fade-out still to play. Priming cannot end before this reaches 0.
  int32_t fade_remaining = 0;
  int16_t last_left = 0, last_right = 0;
  uint64_t underruns = 0;
  uint8_t suppressed = 0;
  int16_t* scratch = nullptr;
  // Capacity of scratch in stereo frames, not in samples.
  size_t scratch_frames = 0;
  uint8_t paused = 0;
  int32_t resume_countdown = 0;
  int32_t crossfade_count = 0;
  int16_t crossfade_left = 0, crossfade_right = 0;
  // The last frame handed out after all mixing, whereas last_left and last_right hold the
  // resampler's own last frame before other sources are added.
  int16_t prev_last_left = 0, prev_last_right = 0;
  void (*backpressure_hook)() = nullptr;
  DspRingBlock stash = {};
  bool stash_valid = false;
};
// Per thread: set while this thread is inside the back-pressure wait.
thread_local bool t_in_backpressure = false;

// Ring fill that ends priming and that the rate control then steers towards; the second value,
// twice as large, serves factors of 2 and more.
constexpr uint32_t kPrimeTarget = 2136;
constexpr uint32_t kPrimeTargetMulti = 4272;
constexpr int kFadeFrames = 64;
constexpr uint32_t kResumeKeep = 2136;
constexpr int kCrossfadeFrames = 128;

Dsp* output_dsp();

// ---- DSP capture state ----
struct CaptureState {
  // Set once the path is settled, so the environment is consulted at most once until
  // dsp_capture_set_path clears it.
  bool read = false;
  char* path = nullptr;  // the whole path as given (owned), or none
  bool path_override = false;
  FILE* file = nullptr;
  // Count of produced frames up to which the capture has been written; the next span starts here.
  // It means something only while mark_valid is set and mark_epoch matches the machine's epoch.
  uint64_t mark = 0;
  uint64_t mark_epoch = 0;
  bool mark_valid = false;
};

struct AudioOutput {
  OutputState play;
  CaptureState capture;
  Dsp* (*dsp_source)() = nullptr;  // the machine whose DSP the output plays
  uint64_t epoch = 0;              // that machine's epoch (a new one after each reset or load)
};
// One audio output per process (one host device): it plays the machine installed here.
constinit AudioOutput s_output;

Dsp* output_dsp() { return s_output.dsp_source ? s_output.dsp_source() : nullptr; }

// Stores its own copy, with null or empty meaning no capture. The old copy is freed first, so path
// must not point into it.
void capture_path_keep(const char* path) {
  std::free(s_output.capture.path);
  s_output.capture.path = path && *path ? strdup(path) : nullptr;
}

const char* capture_path() {
  if (!s_output.capture.read) {
    s_output.capture.read = true;
    if (!s_output.capture.path_override) capture_path_keep(env_raw("LUMENFORGE_DSPOUT"));
  }
  return s_output.capture.path;
}

[[noreturn]] void capture_fail(const char* msg) {
  std::fprintf(stderr, "%s", msg);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace

// Rates outside 8000 to 192000 are ignored and the former rate stays.
void audio_set_output_rate(double hz) {
  if (hz >= 8000 && hz <= 192000) s_output.play.output_rate = hz;
}
double audio_output_rate() { return s_output.play.output_rate; }

// Clamps to 1 through 4: 0 gives 1, and 7 gives 4. Only the wish is set here; rendering moves
// current_factor to it when the ring's fill allows.
void audio_set_field_factor(int n) { s_output.play.field_factor = n <= 0 ? 1 : n >= 5 ? 4 : n; }
int audio_field_factor() { return s_output.play.field_factor; }
int audio_current_factor() { return s_output.play.current_factor; }

// The larger target holds while either factor is above 1, so it also covers the time in which
// playback is still changing over.
uint32_t audio_buffer_target() {
  return (s_output.play.field_factor < 2 && s_output.play.current_factor < 2) ? 4096 : 7600;
}

void audio_set_suppressed(bool flag) {
  Dsp* d = output_dsp();
  if (d) {
    // Rendering holds the same lock, so the output's flag and the DSP's change together as seen
    // from there.
    machine_lock();
    s_output.play.suppressed = flag ? 1 : 0;
    dsp_set_suppressed(d, flag);
    machine_unlock();
  } else {
    s_output.play.suppressed = flag ? 1 : 0;
  }
}

bool audio_suppressed() { return s_output.play.suppressed != 0; }
uint64_t audio_underrun_count() { return s_output.play.underruns; }
bool audio_output_priming() { return s_output.play.priming != 0; }

void audio_output_set_dsp_source(Dsp* (*source)()) { s_output.dsp_source = source; }
Dsp* audio_output_dsp() { return output_dsp(); }

void audio_backpressure_hook_set(void (*hook)()) {
  s_output.play.backpressure_hook = hook;
  // The runner goes on the machine mutex's outermost release; without a hook it
  // does nothing, so it may stay there.
  if (hook) machine_mutex_set_release_hook(audio_backpressure_run);
}

void audio_backpressure_run() {
  void (*hook)() = s_output.play.backpressure_hook;
  // The thread-local flag stops recursion: a hook that takes and releases the machine mutex would
  // otherwise re-enter this runner through the release hook.
  if (!hook || s_output.play.paused || s_output.play.suppressed || t_in_backpressure) return;
  t_in_backpressure = true;
  hook();
  t_in_backpressure = false;
}

// Starts over from priming: the last frame played fades out over 64 frames, then the ring has to
// fill to the target, and new sound fades in.
void audio_fade_reset() {
  s_output.play.phase = 0;
  s_output.play.rate_ema = -1;
  s_output.play.priming = 1;
  s_output.play.fade_in_active = 1;
  s_output.play.fade_in_count = 0;
  s_output.play.fade_remaining = kFadeFrames;
}

// Puts playback back to its defaults but keeps the back-pressure hook, the underrun count and the
// ring stash.
void audio_output_reset_state() {
  std::free(s_output.play.scratch);
  s_output.play.scratch = nullptr;
  s_output.play.scratch_frames = 0;
  void (*hook)() = s_output.play.backpressure_hook;
  s_output.play.output_rate = 32040.0;
  s_output.play.field_factor = 1;
  s_output.play.current_factor = 1;
  s_output.play.priming = 1;
  s_output.play.rate_ema = -1;
  s_output.play.phase = 0;
  s_output.play.fade_in_active = 0;
  s_output.play.fade_in_count = 0;
  s_output.play.fade_remaining = 0;
  s_output.play.last_left = s_output.play.last_right = 0;
  s_output.play.suppressed = 0;
  s_output.play.paused = 0;
  s_output.play.resume_countdown = 0;
  s_output.play.crossfade_count = 0;
  s_output.play.prev_last_left = s_output.play.prev_last_right = 0;
  s_output.play.backpressure_hook = hook;
}

// Fills all n frames, falling in a straight line from the last frame played and then staying
// silent. From a level of 6400 with 64 frames remaining it gives 6300, 6200 and so on to 0. A fade
// longer than the block continues in the next call.
void audio_fade_apply(int16_t* out, int n) {
  for (int k = 0; k < n; k++) {
    int e = s_output.play.fade_remaining > 0 ? s_output.play.fade_remaining - 1 : 0;
    out[2 * k] = int16_t(s_output.play.last_left * e / kFadeFrames);
    out[2 * k + 1] = int16_t(s_output.play.last_right * e / kFadeFrames);
    if (s_output.play.fade_remaining > 0) s_output.play.fade_remaining--;
  }
  // Once faded out, the level is forgotten, so another fade without new sound in between stays
  // silent.
  if (s_output.play.fade_remaining == 0) {
    s_output.play.last_left = 0;
    s_output.play.last_right = 0;
  }
}

// Writes n stereo frames in every case: interpolated ring frames as far as they reach, then the
// fade-out. A null dsp counts as an empty ring.
void audio_resample(Dsp* dsp, int16_t* out, int n) {
  if (n < 1) return;
  uint32_t avail = dsp ? dsp_ring_available(dsp) : 0;
  double target = s_output.play.current_factor < 2 ? kPrimeTarget : kPrimeTargetMulti;
  if (s_output.play.priming) {
    // Both conditions must be met to start: enough fill, and a finished fade-out, since starting
    // earlier would cut the fade off.
    if (avail < target || s_output.play.fade_remaining != 0) {
      audio_fade_apply(out, n);
      audio_stats_priming(avail);
      return;
    }
    s_output.play.priming = 0;
    s_output.play.fade_in_active = 1;
    s_output.play.fade_in_count = 0;
    s_output.play.rate_ema = avail;
  } else {
    // Each block moves the average by 5% of the difference, so a short burst hardly changes the
    // pitch: an average of 2136 and a fill of 2336 give 2146.
    s_output.play.rate_ema = s_output.play.rate_ema < 0
                                 ? double(avail)
                                 : s_output.play.rate_ema + 0.05 * (double(avail) - s_output.play.rate_ema);
  }
  // A fuller ring is read slightly faster and an emptier one slower, which holds the fill near the
  // target despite clock drift. The limit of 0.5% either way is reached when the average is 10%
  // off the target.
  double ratio = 1.0 + 0.05 * (s_output.play.rate_ema - target) / target;
  if (ratio < 0.995) ratio = 0.995;
  if (ratio > 1.005) ratio = 1.005;
  // Ring frames per output frame: 0.6675 for a 48000 Hz device at ratio 1.
  double step = 32040.0 / s_output.play.output_rate * ratio;
  double phase = s_output.play.phase;

  int count;
  // Interpolation reads a frame and its successor, so a full block needs the whole part of its
  // last position plus 2. For 512 frames at step 0.6675 and phase 0, the last position is 341.09
  // and 343 ring frames are needed.
  if (avail < 2) {
    count = 0;
  } else if (double(avail) >= std::floor((n - 1) * step + phase) + 2) {
    count = n;
  } else {
    // Too little for the block: counts the positions that still have a successor. With 100 frames,
    // phase 0 and step 0.6675 that is 147; the last, at 97.455, reads frames 97 and 98.
    double room = double(avail) - 2 - phase;
    int m = room > 0 ? int(std::floor(room / step)) + 1 : 0;
    count = m < n ? m : n;
  }

  for (int i = 0; i < count; i++) {
    double pos = i * step + phase;
    uint32_t k = uint32_t(pos);
    double f = pos - k;
    int16_t l0, r0, l1, r1;
    dsp_ring_peek(dsp, k, &l0, &r0);
    dsp_ring_peek(dsp, k + 1, &l1, &r1);
    int l = int((l1 - l0) * f + l0);
    int r = int((r1 - r0) * f + r0);
    if (s_output.play.fade_in_active) {
      // The gain starts at 0/64 and rises by 1/64 per frame, running on across blocks if needed.
      int c = s_output.play.fade_in_count < kFadeFrames ? s_output.play.fade_in_count : kFadeFrames;
      l = l * c / kFadeFrames;
      r = r * c / kFadeFrames;
      s_output.play.fade_in_count++;
      if (s_output.play.fade_in_count >= kFadeFrames) s_output.play.fade_in_active = 0;
    }
    out[2 * i] = int16_t(l);
    out[2 * i + 1] = int16_t(r);
  }
  if (count > 0) {
    s_output.play.last_left = out[2 * (count - 1)];
    s_output.play.last_right = out[2 * (count - 1) + 1];
    // Only whole frames passed are consumed; the fraction becomes the next phase. After 512 frames
    // at step 0.6675 the end is 341.76, so 341 are consumed and 0.76 is kept.
    double end = count * step + phase;
    uint32_t used = uint32_t(std::floor(end));
    dsp_ring_consume(dsp, used);
    s_output.play.phase = end - used;
  }
  // An underrun: the rest of the block fades out from the last good frame, and playback returns to
  // priming at factor 1 so that it doesn't restart on a nearly empty ring.
  if (count < n) {
    s_output.play.fade_in_active = 1;
    s_output.play.fade_in_count = 0;
    s_output.play.priming = 1;
    s_output.play.phase = 0;
    s_output.play.fade_remaining = kFadeFrames;
    s_output.play.current_factor = 1;
    s_output.play.underruns++;
    audio_stats_underflow(avail, uint32_t(n - count));  // the fill the block started from
    audio_fade_apply(out + 2 * count, n - count);
  }
}

// Renders one block under the machine lock, as n interleaved stereo pairs; channels is only handed
// on to the sample mixer.
void audio_render_output_from(Dsp* dsp, int16_t* out, int n, int channels) {
  if (!out || n <= 0) return;
  machine_lock();
  uint32_t target = s_output.play.field_factor < 2 ? kPrimeTarget : kPrimeTargetMulti;
  uint32_t avail = dsp ? dsp_ring_available(dsp) : 0;

  // Resume after a pause: keep only the newest frames for a while.
  if (s_output.play.resume_countdown > 0 && dsp) {
    // The trimming lasts for 30 rendered blocks, counted only while there is a DSP.
    s_output.play.resume_countdown--;
    uint32_t dropped = dsp_ring_drop(dsp, kResumeKeep);
    if (dropped) audio_stats_trimmed(dropped, dsp_ring_available(dsp));
    avail = dsp_ring_available(dsp);
  }

  // A rise waits until priming is over and the larger target is buffered, as a higher factor
  // drains the ring faster. A drop waits until the surplus is used up: from 2 to 1 with n 512,
  // until the fill is below 1024 + 2136 = 3160. The average restarts because the target changes
  // with the factor.
  int cf = s_output.play.current_factor;
  int ff = s_output.play.field_factor;
  if ((cf > ff && avail < uint32_t(n) * uint32_t(cf) + target) ||
      (cf < ff && !s_output.play.priming && avail >= target)) {
    s_output.play.current_factor = ff;
    s_output.play.rate_ema = -1;
  }
  int c = s_output.play.current_factor;
  bool averaged = false;
  if (c > 1) {
    size_t need = size_t(n) * size_t(c);
    if (s_output.play.scratch_frames < need) {
      // If this fails, the old buffer stays valid and owned, and the block is resampled directly
      // without averaging.
      int16_t* p = static_cast<int16_t*>(std::realloc(s_output.play.scratch, need * 2 * sizeof(int16_t)));
      if (p) {
        s_output.play.scratch = p;
        s_output.play.scratch_frames = need;
      }
    }
    if (s_output.play.scratch_frames >= need) {
      audio_resample(dsp, s_output.play.scratch, int(need));
      // Each output frame is the mean of c successive resampled frames, so c times as much sound
      // passes in the same time. At c = 2, values 100 and 200 give 150.
      for (int i = 0; i < n; i++) {
        int sl = 0, sr = 0;
        for (int j = 0; j < c; j++) {
          sl += s_output.play.scratch[2 * (i * c + j)];
          sr += s_output.play.scratch[2 * (i * c + j) + 1];
        }
        out[2 * i] = int16_t(sl / c);
        out[2 * i + 1] = int16_t(sr / c);
      }
      averaged = true;
    }
  }
  if (!averaged) audio_resample(dsp, out, n);

  // These sources join after the resampler, so they are mixed even while the ring is priming or
  // fading.
  msu1_mix_audio(out, n);
  sample_mixer_mix(out, n, int(std::lround(s_output.play.output_rate)), channels);

  if (s_output.play.crossfade_count > 0) {
    for (int j = 0; j < n && s_output.play.crossfade_count > 0; j++) {
      // The weights cc - 1 and 129 - cc add up to 128: the first frame is 127 parts held level and
      // 1 part new sound, the last is new sound alone.
      int cc = s_output.play.crossfade_count;  // 128 down to 1
      out[2 * j] = int16_t((s_output.play.crossfade_left * (cc - 1) + out[2 * j] * (129 - cc)) / kCrossfadeFrames);
      out[2 * j + 1] =
          int16_t((s_output.play.crossfade_right * (cc - 1) + out[2 * j + 1] * (129 - cc)) / kCrossfadeFrames);
      s_output.play.crossfade_count--;
    }
  }
  // Taken after mixing and crossfade, so a later resume starts from the level really handed out.
  s_output.play.prev_last_left = out[2 * (n - 1)];
  s_output.play.prev_last_right = out[2 * (n - 1) + 1];
  machine_unlock();
}

void audio_render_output(int16_t* out, int frames, int channels) {
  audio_render_output_from(output_dsp(), out, frames, channels);
}

void audio_output_pause(bool paused) {
  machine_lock();
  if (paused) {
    // Pausing only sets the flag, which also keeps the back-pressure hook from being called; the
    // resume work is prepared when it is cleared.
    s_output.play.paused = 1;
  } else if (s_output.play.paused) {
    // Reached only on a real change from paused to running, so repeated resume calls do not
    // restart the crossfade or the trimming.
    s_output.play.paused = 0;
    s_output.play.resume_countdown = 30;
    s_output.play.crossfade_count = kCrossfadeFrames;
    s_output.play.crossfade_left = s_output.play.prev_last_left;
    s_output.play.crossfade_right = s_output.play.prev_last_right;
  }
  machine_unlock();
}

bool audio_output_paused() { return s_output.play.paused != 0; }

void audio_ring_stash() {
  Dsp* d = output_dsp();
  if (!d) return;
  machine_lock();
  // The ring must be captured before it is cleared. There is one stash, so a second call replaces
  // the first; equal indices afterwards make the ring empty.
  dsp_ring_capture(d, &s_output.play.stash);
  s_output.play.stash_valid = true;
  std::memset(d->ring, 0, sizeof d->ring);
  d->ring_write = d->ring_read = 0;
  machine_unlock();
}

void audio_ring_unstash() {
  Dsp* d = output_dsp();
  // A stash is restored once; without a valid one the ring is left alone.
  if (!d || !s_output.play.stash_valid) return;
  machine_lock();
  dsp_ring_restore(d, &s_output.play.stash);
  s_output.play.stash_valid = false;
  machine_unlock();
}

// ---- DSP capture ----
void audio_set_machine_epoch(uint64_t epoch) { s_output.epoch = epoch; }
uint64_t audio_machine_epoch() { return s_output.epoch; }

// Closes the current file and drops the mark, so a new dsp_capture_mark has to come before the
// next capture. A null path returns the choice to the environment, read again on next use.
void dsp_capture_set_path(const char* path) {
  if (s_output.capture.file) {
    std::fclose(s_output.capture.file);
    s_output.capture.file = nullptr;
  }
  s_output.capture.mark_valid = false;
  if (path) {
    capture_path_keep(path);
    s_output.capture.path_override = true;
    s_output.capture.read = true;
  } else {
    capture_path_keep(nullptr);
    s_output.capture.path_override = false;
    s_output.capture.read = false;
  }
}

// The path and mark survive, so a later dsp_capture opens the path again.
void dsp_capture_close() {
  if (s_output.capture.file) output_file_close(s_output.capture.file);
  s_output.capture.file = nullptr;
}

void dsp_capture_mark() {
  if (!capture_path() || s_output.play.suppressed || !output_dsp()) return;
  // A mark from the same epoch is kept, so calling this before every capture neither skips nor
  // repeats frames. A new epoch starts from the present count.
  if (s_output.capture.mark_valid && s_output.capture.mark_epoch == s_output.epoch) return;
  s_output.capture.mark = audio_stats_produced();
  s_output.capture.mark_epoch = s_output.epoch;
  s_output.capture.mark_valid = true;
}

// Appends the frames from the mark up to the present count. A valid mark of the current epoch is a
// precondition; a missing one, or any failure to read or write, ends the process rather than
// leaving a gap in the file.
void dsp_capture() {
  const char* path = capture_path();
  if (!path || s_output.play.suppressed || !output_dsp()) return;
  if (!s_output.capture.file) {
    s_output.capture.file = output_file_open(path);
    if (!s_output.capture.file) capture_fail("[dsp_capture] cannot open requested output\n");
  }
  uint64_t now = audio_stats_produced();
  if (!s_output.capture.mark_valid || s_output.capture.mark_epoch != s_output.epoch || now < s_output.capture.mark ||
      now - s_output.capture.mark > 65536)
    capture_fail("[dsp_capture] invalid epoch or overwritten sample span\n");
  int16_t chunk[512 * 2];
  uint64_t at = s_output.capture.mark;
  // Copies in chunks of up to 512 frames: a mark of 1000 and a count of 2068 give 512, 512 and 44.
  while (at < now) {
    uint32_t n = uint32_t(now - at < 512 ? now - at : 512);
    uint32_t got = dsp_history_read(at, n, chunk);
    // Both ends are checked after the read, so a chunk overwritten in the history while being
    // copied is not written out.
    if (got != n || !dsp_history_holds(at) || !dsp_history_holds(now - 1))
      capture_fail("[dsp_capture] unavailable or overwritten sample span\n");
    if (std::fwrite(chunk, 4, n, s_output.capture.file) != n) {
      output_file_flush(&s_output.capture.file);
      capture_fail("[dsp_capture] sample write failed\n");
    }
    at += n;
  }
  if (!output_file_flush(&s_output.capture.file))
    capture_fail("[dsp_capture] sample flush failed\n");
  // The mark moves only after a successful flush, and the next span begins exactly where this one
  // ended.
  s_output.capture.mark = now;
}
