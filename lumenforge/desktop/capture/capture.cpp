// Headless capture: PNG frames, the WAV file of the mixed audio, the exit frame.
#include "lumenforge/desktop/capture/capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/desktop/capture/file_encoders.h"
#include "lumenforge/desktop/capture/input_file.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/session/desktop_env.h"

namespace {
struct CaptureState {
  bool headless;
  bool failed;
  int width, height;
  int64_t from, to;
  int every;
  int64_t exit_frame;
  char frame_dir[1024];
  uint8_t* canvas;
  std::vector<uint8_t> png;
  FILE* wav;
  uint64_t frames_written;
  uint64_t audio_frames;
};
CaptureState g_cap = {false, false, 1920, 1080, -1, -1, 1, -1, "", nullptr, {}, nullptr, 0, 0};

}  // namespace

bool capture_setup(const CommandLineOptions* o) {
  // Start from a clean state (a second set-up replaces the first).
  if (g_cap.wav) fclose(g_cap.wav);
  free(g_cap.canvas);
  g_cap.wav = nullptr;
  g_cap.canvas = nullptr;
  g_cap.headless = g_cap.failed = false;
  g_cap.frame_dir[0] = 0;
  g_cap.frames_written = g_cap.audio_frames = 0;
  // An option given is the value, even an empty one; only the environment's
  // empty value counts as none.
  const char* dir = o ? o->capture_out_dir : nullptr;
  if (!dir) dir = desktop_getenv("CAPTURE_OUT");
  const char* wav = o ? o->capture_wav_path : nullptr;
  if (!wav) wav = desktop_getenv("CAPTURE_WAV");
  g_cap.width = o && o->capture_width > 0 ? o->capture_width : 1920;
  g_cap.height = o && o->capture_height > 0 ? o->capture_height : 1080;
  g_cap.from = o ? o->capture_from : -1;
  g_cap.to = o ? o->capture_to : -1;
  g_cap.every = o && o->capture_every > 0 ? o->capture_every : 1;
  g_cap.exit_frame = o ? o->exit_at_frame : -1;
  if (o && o->input_script_path && !input_file_load(o->input_script_path)) {
    fprintf(stderr, "capture: could not read input script '%s'\n", o->input_script_path);
    g_cap.failed = true;
    return false;
  }
  if (!dir && !wav) return false;
  g_cap.headless = true;
  if (dir) {
    size_t n = strlen(dir);
    if (n >= sizeof g_cap.frame_dir || (mkdir(dir, 0755) != 0 && errno != EEXIST)) {
      fprintf(stderr, "capture: cannot create frame directory '%s'\n", dir);
      g_cap.failed = true;
    } else {
      struct stat st;
      if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "capture: cannot create frame directory '%s'\n", dir);
        g_cap.failed = true;
      } else {
        memcpy(g_cap.frame_dir, dir, n + 1);
        g_cap.canvas = (uint8_t*)malloc((size_t)g_cap.width * (size_t)g_cap.height * 3);
        if (!g_cap.canvas) {
          fprintf(stderr, "capture: cannot allocate %dx%d frame canvas\n", g_cap.width, g_cap.height);
          g_cap.failed = true;
        }
      }
    }
  }
  if (wav) {
    g_cap.wav = output_file_open(wav);
    // A frame's samples are a few kilobytes: the file is written in larger
    // pieces than stdio's own buffer would make. One file at a time has the
    // buffer (the old one is closed above first).
    static char buffer[1 << 16];
    if (g_cap.wav) setvbuf(g_cap.wav, buffer, _IOFBF, sizeof buffer);
    uint8_t h[44];
    wav_header(h, 0);
    if (!g_cap.wav || fwrite(h, 1, 44, g_cap.wav) != 44) {
      fprintf(stderr, "capture: cannot start WAV '%s'\n", wav);
      if (g_cap.wav) fclose(g_cap.wav);
      g_cap.wav = nullptr;
      g_cap.failed = true;
    }
  }
  return true;
}

bool capture_failed(void) { return g_cap.failed; }
bool capture_active(void) { return g_cap.headless; }
int capture_audio_rate(void) { return 48000; }
void capture_present_size(int* w, int* h) {
  if (w) *w = g_cap.width;
  if (h) *h = g_cap.height;
}
int64_t capture_exit_frame(void) { return g_cap.exit_frame < 0 ? 0 : g_cap.exit_frame; }
uint64_t capture_frames_written(void) { return g_cap.frames_written; }

void capture_headless_video_driver(bool opengl) {
  if (opengl) {
    if (getenv("SDL_VIDEODRIVER") || getenv("DISPLAY") || getenv("WAYLAND_DISPLAY")) return;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  } else {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
  }
}

bool capture_frame_in_range(unsigned n) {
  return g_cap.from <= (int64_t)n && (uint64_t)n <= (uint64_t)g_cap.to;
}

bool capture_frame_due(unsigned n) {
  if (!g_cap.canvas || !capture_frame_in_range(n)) return false;
  int64_t start = g_cap.from < 0 ? 1 : g_cap.from;
  // Frame 0 (a paused start's picture) lies one before the first frame: due
  // only when every frame is.
  return ((int64_t)n - start) % g_cap.every == 0;
}

void capture_write_frame(const uint32_t* pixels, int pitch_bytes, int width, int height, int x,
                         int y, int w, int h, unsigned n) {
  if (!capture_frame_due(n)) return;
  if (!pixels || width <= 0 || height <= 0) {
    fprintf(stderr, "capture: no presented pixels for frame %u\n", n);
    g_cap.failed = true;
    return;
  }
  const int cw = g_cap.width, ch = g_cap.height;
  memset(g_cap.canvas, 0, (size_t)cw * (size_t)ch * 3);
  if (w <= 0 || h <= 0) {
    x = 0, y = 0, w = cw, h = ch;
  }
  for (int i = 0; i < h; i++) {
    int dy = y + i;
    if (dy < 0 || dy >= ch) continue;
    int sy = (int)((int64_t)i * height / h);
    const uint8_t* srow = (const uint8_t*)pixels + (int64_t)sy * pitch_bytes;
    const uint32_t* src = (const uint32_t*)srow;
    uint8_t* drow = g_cap.canvas + (size_t)dy * (size_t)cw * 3;
    for (int k = 0; k < w; k++) {
      int dx = x + k;
      if (dx < 0 || dx >= cw) continue;
      int sx = (int)((int64_t)k * width / w);
      uint32_t p = src[sx];
      drow[dx * 3] = (uint8_t)(p >> 16);
      drow[dx * 3 + 1] = (uint8_t)(p >> 8);
      drow[dx * 3 + 2] = (uint8_t)p;
    }
  }
  char path[1100];
  snprintf(path, sizeof path, "%s/frame_%06u.png", g_cap.frame_dir, n);
  // The frame is written where its name leads, as an open for writing does;
  // a FIFO nobody reads at the name is refused: it would hold the capture
  // forever.
  FILE* f = png_encode_rgb(g_cap.canvas, cw, ch, &g_cap.png) ? output_file_open(path) : nullptr;
  const bool written = f && fwrite(g_cap.png.data(), 1, g_cap.png.size(), f) == g_cap.png.size();
  if (!(f && output_file_close(f) && written)) {
    fprintf(stderr, "capture: failed to write frame '%s'\n", path);
    g_cap.failed = true;
    return;
  }
  g_cap.frames_written++;
}

unsigned capture_samples_for_frame(unsigned n) {
  if (n == 0) return 0;
  const double per = 48000.0 / 60.0988;
  unsigned long long a = (unsigned long long)(n * per + 0.5);
  unsigned long long b = (unsigned long long)((n - 1) * per + 0.5);
  return (unsigned)(a - b);
}

void capture_write_audio(const int16_t* frames, int count, unsigned n) {
  if (!g_cap.wav || !capture_frame_in_range(n) || count <= 0 || !frames) return;
  if (fwrite(frames, 4, (size_t)count, g_cap.wav) != (size_t)count) {
    fprintf(stderr, "capture: WAV sample write failed\n");
    g_cap.failed = true;
    return;
  }
  g_cap.audio_frames += (uint64_t)count;
}

void capture_finish(void) {
  if (g_cap.wav) {
    uint8_t h[44];
    uint64_t bytes = g_cap.audio_frames * 4;
    // A WAV's sizes are 32-bit: past about 6.2 hours of audio the data size
    // stays at the largest the RIFF size can follow (36 + data), so that the
    // file still opens instead of claiming a wrapped, tiny length.
    wav_header(h, bytes > 0xFFFFFFDBull ? 0xFFFFFFDBu : (uint32_t)bytes);
    bool ok = fseek(g_cap.wav, 0, SEEK_SET) == 0 && fwrite(h, 1, 44, g_cap.wav) == 44;
    if (!output_file_close(g_cap.wav)) ok = false;
    g_cap.wav = nullptr;
    if (!ok) {
      fprintf(stderr, "capture: WAV finalization failed\n");
      g_cap.failed = true;
    }
  }
  input_file_free();
  free(g_cap.canvas);
  g_cap.canvas = nullptr;
  std::vector<uint8_t>().swap(g_cap.png);
  if (g_cap.headless)
    fprintf(stderr, "capture: %llu frames written, %llu audio samples, present size %dx%d\n",
            (unsigned long long)g_cap.frames_written, (unsigned long long)g_cap.audio_frames,
            g_cap.width, g_cap.height);
}
