// Headless capture: PNG frames (stored deflate blocks), the WAV file, PPM
// screenshots and the frame-indexed input file.
#include "lumenforge/desktop/capture/capture.h"

#include "lumenforge/base/hashes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/diag/host_log.h"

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

struct InputFileEntry {
  int64_t frame;
  int32_t player;
  uint16_t mask;
};
std::vector<InputFileEntry> g_input;
size_t g_input_cursor = 0;
uint16_t g_input_words[4];

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24), p[1] = (uint8_t)(v >> 16), p[2] = (uint8_t)(v >> 8), p[3] = (uint8_t)v;
}
void put_le32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}
void put_le16(uint8_t* p, uint16_t v) { p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8); }
}  // namespace

uint32_t png_adler32(const uint8_t* data, size_t n) {
  uint32_t a = 1, b = 0;
  while (n) {
    size_t chunk = n < 5552 ? n : 5552;
    n -= chunk;
    while (chunk--) {
      a += *data++;
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return b << 16 | a;
}

static void png_chunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, size_t n) {
  size_t at = out->size();
  out->resize(at + 12 + n);
  uint8_t* p = out->data() + at;
  put_be32(p, (uint32_t)n);
  memcpy(p + 4, type, 4);
  if (n) memcpy(p + 8, data, n);
  put_be32(p + 8 + n, crc32_buffer(p + 4, n + 4));
}

bool png_encode_rgb(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* out) {
  if (!rgb || width <= 0 || height <= 0 || !out) return false;
  size_t row = (size_t)width * 3;
  size_t raw = (row + 1) * (size_t)height;
  size_t blocks = (raw + 65534) / 65535;
  std::vector<uint8_t> z;
  z.reserve(raw + 5 * blocks + 6);
  z.push_back(0x78);
  z.push_back(0x01);
  // Raw stream: filter byte 0 then the row, blocks cut purely by count.
  size_t pos = 0;
  size_t y = 0, x = 0;  // position inside the raw stream (row y, byte x; x == 0 is the filter byte)
  while (pos < raw) {
    size_t len = raw - pos < 65535 ? raw - pos : 65535;
    bool last = pos + len == raw;
    z.push_back(last ? 1 : 0);
    uint8_t h[4];
    put_le16(h, (uint16_t)len);
    put_le16(h + 2, (uint16_t)~len);
    for (uint8_t c : h) z.push_back(c);
    size_t left = len;
    while (left) {
      if (x == 0) {
        z.push_back(0);
        x = 1;
        left--;
        continue;
      }
      size_t take = row - (x - 1);
      if (take > left) take = left;
      const uint8_t* src = rgb + y * row + (x - 1);
      z.insert(z.end(), src, src + take);
      x += take;
      left -= take;
      if (x - 1 == row) {
        x = 0;
        y++;
      }
    }
    pos += len;
  }
  // Adler-32 of the raw stream.
  uint32_t a = 1, b = 0;
  for (int yy = 0; yy < height; yy++) {
    a = (a + 0) % 65521;
    b = (b + a) % 65521;
    const uint8_t* r = rgb + (size_t)yy * row;
    size_t n = row;
    while (n) {
      size_t chunk = n < 5552 ? n : 5552;
      n -= chunk;
      while (chunk--) {
        a += *r++;
        b += a;
      }
      a %= 65521;
      b %= 65521;
    }
  }
  uint8_t ad[4];
  put_be32(ad, b << 16 | a);
  for (uint8_t c : ad) z.push_back(c);

  out->clear();
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (uint8_t c : kSig) out->push_back(c);
  uint8_t ihdr[13];
  put_be32(ihdr, (uint32_t)width);
  put_be32(ihdr + 4, (uint32_t)height);
  ihdr[8] = 8, ihdr[9] = 2, ihdr[10] = 0, ihdr[11] = 0, ihdr[12] = 0;
  png_chunk(out, "IHDR", ihdr, 13);
  png_chunk(out, "IDAT", z.data(), z.size());
  png_chunk(out, "IEND", nullptr, 0);
  return true;
}

static bool write_all(const char* path, const uint8_t* data, size_t n) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, n, f) == n;
  if (fclose(f) != 0) ok = false;
  return ok;
}

bool png_write_rgb(const char* path, const uint8_t* rgb, int width, int height) {
  std::vector<uint8_t> png;
  if (!png_encode_rgb(rgb, width, height, &png)) return false;
  return write_all(path, png.data(), png.size());
}

void wav_header(uint8_t h[44], uint32_t data_bytes) {
  memcpy(h, "RIFF", 4);
  put_le32(h + 4, data_bytes + 36);
  memcpy(h + 8, "WAVE", 4);
  memcpy(h + 12, "fmt ", 4);
  put_le32(h + 16, 16);
  put_le16(h + 20, 1);
  put_le16(h + 22, 2);
  put_le32(h + 24, 48000);
  put_le32(h + 28, 192000);
  put_le16(h + 32, 4);
  put_le16(h + 34, 16);
  memcpy(h + 36, "data", 4);
  put_le32(h + 40, data_bytes);
}

bool ppm_write(const char* path, const uint32_t* pixels, int pitch_bytes, int width, int height,
               unsigned frame, bool report) {
  if (!path || !pixels || width <= 0 || height <= 0) return false;
  FILE* f = fopen(path, "wb");
  if (!f) {
    host_log("screenshot: cannot open %s", path);
    return false;
  }
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  std::vector<uint8_t> row((size_t)width * 3);
  bool ok = true;
  for (int y = 0; y < height; y++) {
    const uint32_t* src = (const uint32_t*)((const uint8_t*)pixels + (size_t)y * (size_t)pitch_bytes);
    for (int x = 0; x < width; x++) {
      row[(size_t)x * 3] = (uint8_t)(src[x] >> 16);
      row[(size_t)x * 3 + 1] = (uint8_t)(src[x] >> 8);
      row[(size_t)x * 3 + 2] = (uint8_t)src[x];
    }
    if (fwrite(row.data(), 1, row.size(), f) != row.size()) ok = false;
  }
  if (fclose(f) != 0) ok = false;
  if (ok && report) host_log("screenshot: wrote %s (%dx%d) at frame %u", path, width, height, frame);
  return ok;
}

bool capture_setup(const CommandLineOptions* o) {
  // Start from a clean state (a second set-up replaces the first).
  if (g_cap.wav) fclose(g_cap.wav);
  free(g_cap.canvas);
  g_cap.wav = nullptr;
  g_cap.canvas = nullptr;
  g_cap.headless = g_cap.failed = false;
  g_cap.frame_dir[0] = 0;
  g_cap.frames_written = g_cap.audio_frames = 0;
  const char* dir = o ? o->capture_out_dir : nullptr;
  if (!dir || !*dir) {
    const char* e = getenv("LUMENFORGE_CAPTURE_OUT");
    dir = e && *e ? e : nullptr;
  }
  const char* wav = o ? o->capture_wav_path : nullptr;
  if (!wav || !*wav) {
    const char* e = getenv("LUMENFORGE_CAPTURE_WAV");
    wav = e && *e ? e : nullptr;
  }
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
    g_cap.wav = fopen(wav, "wb");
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
  int64_t d = (int64_t)n - start;
  return d >= 0 && d % g_cap.every == 0;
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
  if (!png_encode_rgb(g_cap.canvas, cw, ch, &g_cap.png) ||
      !write_all(path, g_cap.png.data(), g_cap.png.size())) {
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
    wav_header(h, bytes > 0xFFFFFFDBull ? 0xFFFFFFDBu : (uint32_t)bytes);
    bool ok = fseek(g_cap.wav, 0, SEEK_SET) == 0 && fwrite(h, 1, 44, g_cap.wav) == 44;
    if (fclose(g_cap.wav) != 0) ok = false;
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

// --input-script -------------------------------------------------------------

static uint16_t input_button(const char* name, size_t n) {
  static const char* const kNames[12] = {"B",     "Y",    "SELECT", "START", "UP", "DOWN",
                                         "LEFT",  "RIGHT", "A",     "X",     "L",  "R"};
  for (int i = 0; i < 12; i++)
    if (strlen(kNames[i]) == n && strncasecmp(name, kNames[i], n) == 0) return (uint16_t)(1u << i);
  return 0;
}

bool input_file_load(const char* path) {
  g_input.clear();
  g_input_cursor = 0;
  memset(g_input_words, 0, sizeof g_input_words);
  FILE* f = path ? fopen(path, "r") : nullptr;
  if (!f) return false;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    char* hash = strchr(line, '#');
    if (hash) *hash = 0;
    char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (*p < '0' || *p > '9') continue;
    int64_t frame = 0;
    while (*p >= '0' && *p <= '9') frame = frame * 10 + (*p++ - '0');
    while (*p == ' ' || *p == '\t') p++;
    int player = 0;
    if (*p >= '0' && *p <= '9' && p[1] == ':') {
      if (*p < '1' || *p > '4') continue;
      player = *p - '1';
      p += 2;
      while (*p == ' ' || *p == '\t') p++;
    }
    uint16_t mask = 0;
    if (*p != '-') {
      while (*p && *p != '\n' && *p != '\r') {
        while (*p == '+' || *p == ' ' || *p == '\t') p++;
        const char* start = p;
        while (*p && *p != '+' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') p++;
        if (p > start) mask |= input_button(start, (size_t)(p - start));
      }
    }
    g_input.push_back({frame, player, mask});
  }
  bool bad = ferror(f) != 0;
  fclose(f);
  if (bad) {
    g_input.clear();
    return false;
  }
  std::stable_sort(g_input.begin(), g_input.end(), [](const InputFileEntry& a, const InputFileEntry& b) {
    return a.frame != b.frame ? a.frame < b.frame : a.player < b.player;
  });
  return true;
}

bool input_file_active(void) { return !g_input.empty(); }

static void input_apply(unsigned n) {
  while (g_input_cursor < g_input.size() && g_input[g_input_cursor].frame <= (int64_t)n) {
    const InputFileEntry& e = g_input[g_input_cursor++];
    g_input_words[e.player] = e.mask;
  }
}

uint32_t input_file_pads(unsigned n) {
  input_apply(n);
  return (uint32_t)g_input_words[1] << 12 | g_input_words[0];
}

uint16_t input_file_pad(int player, unsigned n) {
  if (player < 0 || player > 3) return 0;
  input_apply(n);
  return g_input_words[player];
}

void input_file_free(void) {
  std::vector<InputFileEntry>().swap(g_input);
  g_input_cursor = 0;
}
