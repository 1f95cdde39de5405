// The host sample mixer: registered PCM samples played on up to 8 voices on
// top of the console's output (linear interpolation, 32.32 fixed-point
// positions, volume in percent, pitch in 1/1024 steps).
#include "lumenforge/audio/sample_mixer.h"

#include <cstdlib>
#include <cstring>

#include "lumenforge/base/machine_mutex.h"

namespace {

// Plays copies of registered PCM samples over an output buffer. Registering fills a slot and
// returns its number plus one; playing a slot claims a voice and returns a handle that also
// carries a generation, so a handle kept after its voice ended or was reused finds nothing. Slots
// and voices share one state, and the calls that change them from outside the mix hold the machine
// lock. The mix advances the voices frame by frame and clears those that run out.
constexpr int kSlots = 64;
constexpr int kVoices = 8;
constexpr uint64_t kPoolLimit = 16777216;

struct SampleSlot {
  int16_t* data;
  uint32_t frames, rate, channels;
};
struct Voice {
  int32_t sample;     // handle, 0 = free
  uint64_t position;  // 32.32 frames
  int32_t volume, pitch, looping;
  uint32_t loop_start, loop_end;
  int32_t generation;
};

struct MixerState {
  SampleSlot slots[kSlots] = {};
  Voice voices[kVoices] = {};
  uint64_t pool_bytes = 0;
  int cursor = 0;  // the next voice to try
  int32_t generation = 0;
  uint64_t stop_all_count = 0;
};
// The host's mixer, one per process: its samples play over whatever machine runs.
constinit MixerState s_mixer;

// Holds the machine lock for a scope, so the early returns below release it too.
struct Lock {
  Lock() { machine_lock(); }
  ~Lock() { machine_unlock(); }
};

inline int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Handles are slot index plus 1, which leaves 0 free to mean failure or a free voice; a slot
// without data counts as empty.
const SampleSlot* slot_of(int32_t handle) {
  if (handle < 1 || handle > kSlots) return nullptr;
  const SampleSlot* s = &s_mixer.slots[handle - 1];
  return s->data ? s : nullptr;
}

// Handle 17 splits into 17 & 15 = 1, voice index 0, and 17 >> 4 = 1, the generation, which must
// equal the voice's own. Only 27 bits of the generation fit in a handle, hence the mask.
Voice* voice_of(int32_t handle) {
  int idx = (handle & 15) - 1;
  if (idx < 0 || idx >= kVoices) return nullptr;
  Voice* v = &s_mixer.voices[idx];
  if (!v->sample) return nullptr;
  if ((handle >> 4) != (v->generation & 0x7FFFFFF)) return nullptr;
  return v;
}

// The caller must hold the lock. Returns 0 for an empty slot or a loop shorter than two frames,
// and does so before a voice is chosen, so a refused call cuts off no sound.
int32_t start_voice(int32_t sample, int32_t volume, bool looping, uint32_t loop_start, uint32_t loop_end) {
  const SampleSlot* s = slot_of(sample);
  if (!s) return 0;
  if (looping) {
    // A loop end of 0 or past the sample means its last frame, and a start at or behind the end
    // falls back to 0. With 1000 frames, 1200 to 5000 becomes 0 to 1000.
    if (loop_end == 0 || loop_end > s->frames) loop_end = s->frames;
    if (loop_start >= loop_end) loop_start = 0;
    if (loop_end - loop_start < 2) return 0;
  }
  int idx = -1;
  for (int k = 0; k < kVoices; k++) {
    if (!s_mixer.voices[k].sample) {
      idx = k;
      break;
    }
  }
  // With no voice free, a one-shot is taken over before a loop. The search begins at the cursor
  // and leaves it behind the voice taken, so successive takeovers rotate instead of hitting the
  // same voice.
  if (idx < 0) {
    for (int k = 0; k < kVoices; k++) {
      int c = (s_mixer.cursor + k) % kVoices;
      if (!s_mixer.voices[c].looping) {
        idx = c;
        s_mixer.cursor = (c + 1) % kVoices;
        break;
      }
    }
  }
  // All eight voices loop, so the one at the cursor gives way.
  if (idx < 0) {
    idx = s_mixer.cursor;
    s_mixer.cursor = (s_mixer.cursor + 1) % kVoices;
  }
  Voice* v = &s_mixer.voices[idx];
  std::memset(v, 0, sizeof *v);
  v->generation = ++s_mixer.generation;
  v->sample = sample;
  v->pitch = 1024;
  v->position = 0;
  v->volume = clampi(volume, 0, 200);
  v->looping = looping ? 1 : 0;
  v->loop_start = loop_start;
  v->loop_end = loop_end;
  return int32_t(((int64_t(v->generation) << 4) & 0x7FFFFFF0) | (idx + 1));
}

}  // namespace

int32_t sample_mixer_register(const int16_t* data, uint32_t frames, uint32_t rate, uint32_t channels) {
  if (!data || frames == 0 || rate < 8000 || rate > 192000 || (channels != 1 && channels != 2)) return 0;
  // Widened to 64 bits before multiplying, since a 32-bit product could wrap and pass the limit
  // check.
  uint64_t bytes = uint64_t(frames) * channels * 2;
  if (bytes > kPoolLimit) return 0;
  Lock lock;
  if (s_mixer.pool_bytes + bytes > kPoolLimit) return 0;
  for (int k = 0; k < kSlots; k++) {
    if (s_mixer.slots[k].data) continue;
    int16_t* copy = static_cast<int16_t*>(std::malloc(size_t(bytes)));
    if (!copy) return 0;
    std::memcpy(copy, data, size_t(bytes));
    s_mixer.slots[k] = {copy, frames, rate, channels};
    s_mixer.pool_bytes += bytes;
    return k + 1;
  }
  return 0;
}

void sample_mixer_unregister(int32_t handle) {
  Lock lock;
  if (!slot_of(handle)) return;
  // Voices on this slot are cleared before the data is freed; otherwise they would go on with
  // whatever sample is registered there next.
  for (Voice& v : s_mixer.voices)
    if (v.sample == handle) std::memset(&v, 0, sizeof v);
  SampleSlot& s = s_mixer.slots[handle - 1];
  s_mixer.pool_bytes -= uint64_t(s.frames) * s.channels * 2;
  std::free(s.data);
  std::memset(&s, 0, sizeof s);
}

int32_t sample_mixer_play(int32_t sample, int32_t volume) {
  Lock lock;
  return start_voice(sample, volume, false, 0, 0);
}

bool sample_mixer_play_ok(int32_t sample, int32_t volume) { return sample_mixer_play(sample, volume) != 0; }

int32_t sample_mixer_play_looped(int32_t sample, int32_t volume, uint32_t loop_start, uint32_t loop_end) {
  Lock lock;
  return start_voice(sample, volume, true, loop_start, loop_end);
}

bool sample_mixer_set_volume(int32_t voice, int32_t volume) {
  Lock lock;
  Voice* v = voice_of(voice);
  if (!v) return false;
  v->volume = clampi(volume, 0, 200);
  return true;
}

bool sample_mixer_set_pitch(int32_t voice, int32_t pitch) {
  Lock lock;
  Voice* v = voice_of(voice);
  if (!v) return false;
  v->pitch = clampi(pitch, 256, 4096);
  return true;
}

bool sample_mixer_stop(int32_t voice) {
  Lock lock;
  Voice* v = voice_of(voice);
  if (!v) return false;
  std::memset(v, 0, sizeof *v);
  return true;
}

bool sample_mixer_is_playing(int32_t voice) {
  Lock lock;
  return voice_of(voice) != nullptr;
}

void sample_mixer_stop_all() {
  Lock lock;
  // The generation counter is left alone, so handles from before the stop do not match voices
  // started after it.
  std::memset(s_mixer.voices, 0, sizeof s_mixer.voices);
  s_mixer.cursor = 0;
  s_mixer.stop_all_count++;
}

uint64_t sample_mixer_stop_all_count() { return s_mixer.stop_all_count; }
uint64_t sample_mixer_pool_bytes() { return s_mixer.pool_bytes; }

void sample_mixer_mix(int16_t* out, int n, int rate, int channels) {
  if (!out || n <= 0 || rate < 8000 || rate > 192000 || (channels != 1 && channels != 2)) return;
  bool any = false;
  for (const Voice& v : s_mixer.voices) any |= v.sample != 0;
  if (!any) return;
  for (int f = 0; f < n; f++) {
    int64_t acc[2];
    acc[0] = out[f * channels];
    acc[1] = channels == 2 ? out[f * 2 + 1] : 0;
    for (Voice& v : s_mixer.voices) {
      if (!v.sample) continue;
      const SampleSlot* s = slot_of(v.sample);
      uint64_t ipos = v.position >> 32;
      // This check comes before the sample data is indexed, so a position past the end ends the
      // voice instead of reading beyond the buffer.
      if (!s || ipos >= s->frames) {
        std::memset(&v, 0, sizeof v);
        continue;
      }
      uint64_t frac = v.position & 0xFFFFFFFFull;
      // The final frame has no successor to interpolate towards, so it is used as it stands.
      bool last = ipos + 1 >= s->frames;
      auto at = [&](int ch) -> int64_t {
        int64_t a = s->data[ipos * s->channels + uint32_t(ch)];
        if (last) return a;
        int64_t b = s->data[(ipos + 1) * s->channels + uint32_t(ch)];
        return a + ((b - a) * int64_t(frac)) / (int64_t(1) << 32);
      };
      if (channels == 1 && s->channels == 2) {
        acc[0] += ((at(0) + at(1)) / 2) * v.volume / 100;
      } else {
        for (int c = 0; c < channels; c++) acc[c] += at(s->channels == 1 ? 0 : c) * v.volume / 100;
      }
      int32_t pitch = v.pitch < 1 ? 1024 : v.pitch;
      // The step per output frame in 32.32: a 22050 Hz sample on 44100 Hz output at pitch 1024
      // moves half a frame, at pitch 2048 a whole one.
      uint64_t inc = ((uint64_t(s->rate) << 32) / uint64_t(rate)) * uint64_t(pitch) / 1024;
      if (v.position > UINT64_MAX - inc) {
        std::memset(&v, 0, sizeof v);
        continue;
      }
      v.position += inc;
      uint64_t np = v.position >> 32;
      if (v.looping) {
        if (np >= v.loop_end) {
          // Subtracting the loop length keeps the fraction: in a loop from 100 to 110, 110.5
          // becomes 100.5. A step longer than the loop can still land outside, as 125 gives 115,
          // and then restarts at 100.
          v.position -= uint64_t(v.loop_end - v.loop_start) << 32;
          np = v.position >> 32;
          if (np < v.loop_start || np >= v.loop_end) v.position = uint64_t(v.loop_start) << 32;
        }
      } else if (np >= s->frames) {
        std::memset(&v, 0, sizeof v);
      }
    }
    for (int c = 0; c < channels; c++) {
      int64_t x = acc[c];
      // Saturates only after all voices are added, so loud voices of opposite sign can still
      // cancel.
      out[f * channels + c] = int16_t(x < -32768 ? -32768 : x > 32767 ? 32767 : x);
    }
  }
}
