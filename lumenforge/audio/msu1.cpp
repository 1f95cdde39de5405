// The MSU-1 enhancement: registers at $2000-$2007, the streamed data file and
// the 44.1 kHz audio tracks mixed into the host output.
#include "lumenforge/audio/msu1.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lumenforge/audio/audio_output.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/base/env_switch.h"

namespace {

// One stereo frame of a track, the unit in which positions, loop points and the carry are counted.
struct CarryFrame {
  int16_t left, right;
};

// msu1_init clears this with memset, so it must stay plain data. The two FILE handles and the
// buffer are owned here and have to be closed or saved before a clear, or they leak.
struct Msu1 {
  uint8_t enabled;
  uint8_t await_rom_path;
  uint8_t base_set;
  char base[1024];
  char data_path[1024];
  FILE* data_file;
  // Set before the first attempt, so a data file that cannot be opened is not looked for again on
  // each read of the data port.
  uint8_t data_open_tried;
  uint8_t seek_bytes[4];
  FILE* track_file;
  uint16_t track;
  uint8_t track_low;
  uint8_t volume;
  uint8_t selected;
  uint8_t playing;
  uint8_t repeat;
  uint8_t error;
  // Counted in frames from audio_offset, not in bytes; seeks multiply it by 4.
  uint32_t loop_point;
  uint64_t audio_offset;
  // Track frames consumed by the mixer. It is not wound back when the track loops, so it can
  // exceed the track's length; msu1_state_apply folds it into the loop.
  uint32_t position;
  double fraction;
  // Frames already read from the file but not yet consumed. The file is ahead of position by this
  // many, so whatever moves the file must also empty the carry.
  CarryFrame carry[8];
  int carry_count;
  CarryFrame* buffer;
  size_t buffer_capacity;
  Msu1TrackResolver resolver;
  void* resolver_context;
};
// One machine's MSU-1 (plain data, so the machine record can take it over).
Msu1 g_msu;

// Scoped, so that each return inside the switch of msu1_read releases the machine lock.
// msu1_open_track does not take it itself; msu1_write calls it with the lock held.
struct Lock {
  Lock() { machine_lock(); }
  ~Lock() { machine_unlock(); }
};

bool ieq(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool ends_with_ci(const char* s, const char* suffix) {
  size_t n = std::strlen(s), m = std::strlen(suffix);
  return n >= m && strcasecmp(s + n - m, suffix) == 0;
}

bool is_regular_file(const char* p) {
  struct stat st;
  return stat(p, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const char* p) {
  struct stat st;
  return stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

void close_files() {
  if (g_msu.data_file) std::fclose(g_msu.data_file);
  if (g_msu.track_file) std::fclose(g_msu.track_file);
  g_msu.data_file = nullptr;
  g_msu.track_file = nullptr;
}

void open_data_file() {
  if (g_msu.data_file || g_msu.data_open_tried) return;
  g_msu.data_open_tried = 1;
  char path[1100];
  if (g_msu.data_path[0])
    std::snprintf(path, sizeof path, "%s", g_msu.data_path);
  else if (std::snprintf(path, sizeof path, "%s.msu", g_msu.base) >= int(sizeof path))
    return;
  g_msu.data_file = std::fopen(path, "rb");
}

// Track name: prefix, dash, decimal digits, ".pcm" (any case). Returns the prefix length or 0.
size_t track_prefix(const char* name) {
  // For "game-12.pcm" the digits start at 5 and name[4] is the dash, so the result is 4, the
  // length of "game". Names of six characters or fewer cannot hold a prefix, a dash, a digit and
  // the extension.
  size_t n = std::strlen(name);
  if (n <= 6 || !ends_with_ci(name, ".pcm")) return 0;
  size_t end = n - 4;
  size_t k = end;
  while (k > 0 && std::isdigit(uint8_t(name[k - 1]))) k--;
  if (k == end || k == 0 || name[k - 1] != '-') return 0;
  return k - 1;
}

// Reads up to n frames from the track file into dst; returns the count.
size_t read_frames(CarryFrame* dst, size_t n) {
  // Samples are put together from little-endian bytes, whatever the host's order. A partial frame
  // at the end of the file is dropped. The track file must be open.
  size_t got = 0;
  uint8_t raw[4];
  while (got < n && std::fread(raw, 1, 4, g_msu.track_file) == 4) {
    dst[got].left = int16_t(raw[0] | raw[1] << 8);
    dst[got].right = int16_t(raw[2] | raw[3] << 8);
    got++;
  }
  return got;
}

}  // namespace

void msu1_init() {
  // Has to come before the clear below, which would lose the handles.
  close_files();
  // The whole block is cleared, an installed track resolver with it; only
  // the carry buffer's allocation is kept for reuse.
  CarryFrame* buf = g_msu.buffer;
  size_t cap = g_msu.buffer_capacity;
  std::memset(&g_msu, 0, sizeof g_msu);
  g_msu.buffer = buf;
  g_msu.buffer_capacity = cap;
  g_msu.volume = 255;
  const char* v = env_raw("LUMENFORGE_MSU1");
  if (!v || !*v) return;
  g_msu.enabled = 1;
  if (ieq(v, "1") || ieq(v, "on") || ieq(v, "auto") || ieq(v, "true")) {
    g_msu.await_rom_path = 1;
  } else {
    std::snprintf(g_msu.base, sizeof g_msu.base, "%s", v);
    g_msu.base_set = 1;
    size_t n = std::strlen(g_msu.base);
    // Naming the data file itself gives both paths: "/x/game.msu" is kept as the data path, and
    // the base becomes "/x/game" for the track names. Other values are taken as a base, or
    // searched if they are a directory.
    if (n >= 5 && ends_with_ci(g_msu.base, ".msu") && is_regular_file(v)) {
      std::snprintf(g_msu.data_path, sizeof g_msu.data_path, "%s", v);
      g_msu.base[n - 4] = 0;
    } else {
      msu1_find_pack();
    }
  }
  std::printf("[MSU-1] enabled: base='%s'\n", g_msu.base_set ? g_msu.base : "(awaiting ROM path)");
}

void msu1_find_pack() {
  // A base that is not a directory is already a file prefix and stays as it is.
  if (!is_directory(g_msu.base)) return;
  char dir[1024];
  std::snprintf(dir, sizeof dir, "%s", g_msu.base);
  size_t n = std::strlen(dir);
  while (n > 0 && (dir[n - 1] == '/' || dir[n - 1] == '\\')) dir[--n] = 0;
  DIR* d = opendir(n ? dir : "/");
  if (!d) return;
  char prefixes[16][256];
  int counts[16] = {0};
  int np = 0;
  while (dirent* e = readdir(d)) {
    size_t plen = track_prefix(e->d_name);
    if (plen == 0 || plen >= 256) continue;
    int found = -1;
    for (int k = 0; k < np; k++)
      if (std::strlen(prefixes[k]) == plen && std::strncmp(prefixes[k], e->d_name, plen) == 0) found = k;
    if (found < 0) {
      // With the table full, new prefixes are passed over, while tracks of the 16 known ones are
      // still counted.
      if (np >= 16) continue;
      std::memcpy(prefixes[np], e->d_name, plen);
      prefixes[np][plen] = 0;
      found = np++;
    }
    counts[found]++;
  }
  closedir(d);
  // The prefix with the most tracks; among equals the first one found.
  int best = -1;
  for (int k = 0; k < np; k++)
    if (best < 0 || counts[k] > counts[best]) best = k;
  if (best < 0) return;
  char joined[1024];
  if (std::snprintf(joined, sizeof joined, "%s/%s", dir, prefixes[best]) >= int(sizeof joined)) return;
  std::snprintf(g_msu.base, sizeof g_msu.base, "%s", joined);
  std::printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", g_msu.base, counts[best]);
}

void msu1_set_rom_path(const char* path) {
  // Takes effect only when the switch asked for the ROM's own path, and only once: base_set turns
  // later calls away until the next msu1_init.
  if (!g_msu.enabled || !g_msu.await_rom_path || g_msu.base_set || !path || !*path) return;
  std::snprintf(g_msu.base, sizeof g_msu.base, "%s", path);
  const char* slash = std::strrchr(g_msu.base, '/');
  const char* bslash = std::strrchr(g_msu.base, '\\');
  const char* sep = slash > bslash ? slash : bslash;
  char* dot = std::strrchr(g_msu.base, '.');
  // The dot must come after the last separator, or a path such as "/roms.v2/game" would be cut
  // inside its directory name.
  if (dot && (!sep || dot > sep)) *dot = 0;
  g_msu.base_set = 1;
}

bool msu1_active() { return g_msu.enabled && g_msu.base_set; }
const char* msu1_base() { return g_msu.base; }
bool msu1_playing() { return g_msu.playing != 0; }

uint8_t msu1_read(uint16_t address) {
  Lock lock;
  switch (address & 7) {
    case 0:
      // Bit 0 is constant; a repeating track that is playing reads 1 + 16 + 32 = 49.
      return uint8_t(1 | (g_msu.error ? 8 : 0) | (g_msu.playing ? 16 : 0) | (g_msu.repeat ? 32 : 0));
    case 1: {
      open_data_file();
      if (!g_msu.data_file) return 0;
      // Each read moves the data file on by one byte. A missing file and the end of the file both
      // read as 0.
      int c = std::fgetc(g_msu.data_file);
      return c == EOF ? 0 : uint8_t(c);
    }
    case 2: return 'S';
    case 3: return '-';
    case 4: return 'M';
    case 5: return 'S';
    case 6: return 'U';
    default: return '1';
  }
}

void msu1_write(uint16_t address, uint8_t value) {
  Lock lock;
  switch (address & 7) {
    case 0: case 1: case 2:
      // Only latched; the seek happens when the fourth byte is written, so that one must come
      // last.
      g_msu.seek_bytes[address & 7] = value;
      break;
    case 3: {
      g_msu.seek_bytes[3] = value;
      open_data_file();
      if (g_msu.data_file) {
        uint32_t off = uint32_t(g_msu.seek_bytes[0]) | uint32_t(g_msu.seek_bytes[1]) << 8 |
                       uint32_t(g_msu.seek_bytes[2]) << 16 | uint32_t(g_msu.seek_bytes[3]) << 24;
        std::fseek(g_msu.data_file, long(off), SEEK_SET);
      }
      break;
    }
    case 4: g_msu.track_low = value; break;
    // The high byte selects the track, using the low byte latched by register 4: 2 and then 1
    // opens track 258.
    case 5: msu1_open_track(uint16_t(value << 8 | g_msu.track_low)); break;
    case 6: g_msu.volume = value; break;
    default:
      g_msu.repeat = (value >> 1) & 1;
      // A play request is dropped unless a track is open, so the track has to be selected first.
      g_msu.playing = (value & 1) && g_msu.track_file && !g_msu.error;
      break;
  }
}

void msu1_open_track(uint16_t track) {
  // The old track is gone even if the new one fails to open. On failure track_file stays null and
  // error is set, which keeps the play bit from working. Volume and repeat carry over.
  if (g_msu.track_file) std::fclose(g_msu.track_file);
  g_msu.track_file = nullptr;
  g_msu.playing = 0;
  g_msu.error = 0;
  g_msu.selected = 1;
  g_msu.track = track;
  g_msu.position = 0;
  g_msu.fraction = 0;
  g_msu.carry_count = 0;
  char path[1056];
  if (g_msu.resolver) {
    // The resolver must succeed and leave a non-empty, terminated path in the buffer; anything
    // else counts as a missing track.
    if (!g_msu.resolver(g_msu.resolver_context, track, path, sizeof path) || !path[0] ||
        std::memchr(path, 0, sizeof path) == nullptr) {
      g_msu.error = 1;
      return;
    }
  } else if (std::snprintf(path, sizeof path, "%s-%u.pcm", g_msu.base, unsigned(track)) >= int(sizeof path)) {
    g_msu.error = 1;
    return;
  }
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    g_msu.error = 1;
    return;
  }
  // A file that starts with "MSU1" has its header, even one cut short: its
  // samples then start past the end and the track does not open.
  uint8_t head[8] = {};
  size_t got = std::fread(head, 1, 8, f);
  if (got >= 4 && std::memcmp(head, "MSU1", 4) == 0) {
    // The top byte is widened before its shift, since shifting it by 24 as an int could reach the
    // sign bit.
    g_msu.loop_point = uint32_t(head[4] | head[5] << 8 | head[6] << 16) | uint32_t(head[7]) << 24;
    g_msu.audio_offset = 8;
  } else {
    g_msu.loop_point = 0;
    g_msu.audio_offset = 0;
  }
  uint8_t frame[4];
  // Reading one frame proves that the track is not empty; the second seek puts the file back on
  // its first frame for the mixer.
  if (std::fseek(f, long(g_msu.audio_offset), SEEK_SET) != 0 || std::fread(frame, 1, 4, f) != 4 ||
      std::fseek(f, long(g_msu.audio_offset), SEEK_SET) != 0) {
    std::fclose(f);
    g_msu.error = 1;
    return;
  }
  g_msu.track_file = f;
}

void msu1_mix_audio(int16_t* out, int count) {
  if (!msu1_active() || !g_msu.playing || !g_msu.track_file || count <= 0 || !out) return;
  double rate = audio_output_rate();
  double c = 44100.0 / (rate < 1 ? 44100.0 : rate);
  // Enough frames to interpolate the last output frame. At 32,000 Hz c is 1.378125; with count 4
  // and fraction 0.5 the last position is 4.63, which needs frames 4 and 5, so n is 6.
  size_t n = size_t(std::floor((count - 1) * c + g_msu.fraction)) + 2;
  if (n < 2) n = 2;
  if (g_msu.buffer_capacity < n) {
    // Kept in a separate pointer so that the old buffer survives a failed allocation.
    CarryFrame* p = static_cast<CarryFrame*>(std::realloc(g_msu.buffer, n * sizeof(CarryFrame)));
    if (!p) return;
    g_msu.buffer = p;
    g_msu.buffer_capacity = n;
  }
  CarryFrame* buf = g_msu.buffer;
  size_t have = 0;
  for (int k = 0; k < g_msu.carry_count && have < n; k++) buf[have++] = g_msu.carry[k];
  // Allows one jump to the loop point per call. Seeking at or past the end of the file succeeds
  // but yields no frames, so without this flag such a loop point would spin here forever.
  bool wrapped = false;
  while (have < n && g_msu.playing) {
    size_t got = read_frames(buf + have, n - have);
    have += got;
    if (have >= n) break;
    // End of file.
    if (g_msu.repeat && !wrapped &&
        std::fseek(g_msu.track_file, long(g_msu.audio_offset + uint64_t(g_msu.loop_point) * 4), SEEK_SET) == 0) {
      wrapped = true;
      continue;
    }
    g_msu.playing = 0;
  }
  for (size_t k = have; k < n; k++) buf[k] = {0, 0};
  // At volume 0 only the mixing is skipped; the frames are still consumed, so a muted track keeps
  // its place.
  if (g_msu.volume != 0) {
    int vol = g_msu.volume;
    for (int i = 0; i < count; i++) {
      double pos = i * c + g_msu.fraction;
      size_t m = size_t(std::floor(pos));
      double f = pos - double(m);
      size_t m0 = m < n - 1 ? m : n - 1;
      size_t m1 = m + 1 < n - 1 ? m + 1 : n - 1;
      int sl = int(buf[m0].left + (buf[m1].left - buf[m0].left) * f);
      int sr = int(buf[m0].right + (buf[m1].right - buf[m0].right) * f);
      int l = out[2 * i] + vol * sl / 255;
      int r = out[2 * i + 1] + vol * sr / 255;
      out[2 * i] = int16_t(l < -32768 ? -32768 : l > 32767 ? 32767 : l);
      out[2 * i + 1] = int16_t(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
    }
  }
  // The next call's starting position, split into whole frames and a fraction. At 48,000 Hz with
  // count 4 and fraction 0, n is 4 and e is 3.675: three frames are consumed, one is carried and
  // 0.675 remains.
  double e = count * c + g_msu.fraction;
  size_t consumed = size_t(std::floor(e));
  if (consumed > n) consumed = n;
  g_msu.position += uint32_t(consumed);
  // Below 22,050 Hz a call can step past the whole buffer: the frames it
  // stepped over beyond the buffer stay in the fraction for the next call.
  g_msu.fraction = e - double(consumed);
  size_t left = n - consumed;
  if (left > 8) left = 8;
  for (size_t k = 0; k < left; k++) g_msu.carry[k] = buf[consumed + k];
  g_msu.carry_count = int(left);
}

// ---- State record "MSUP" ----
void msu1_state_capture(uint8_t* r) {
  if (!r) return;
  std::memset(r, 0, MSU1_STATE_SIZE);
  std::memcpy(r, "MSUP", 4);
  r[4] = 1;
  // These bits are the record's own and differ from the status register's: a selected, playing,
  // repeating track gives 7.
  r[5] = uint8_t((g_msu.selected ? 1 : 0) | (g_msu.playing ? 2 : 0) | (g_msu.repeat ? 4 : 0) | (g_msu.error ? 8 : 0));
  r[6] = g_msu.volume;
  r[7] = g_msu.track_low;
  r[8] = uint8_t(g_msu.track);
  r[9] = uint8_t(g_msu.track >> 8);
  uint64_t pos = g_msu.position;
  std::memcpy(r + 16, &pos, 8);
  std::memcpy(r + 24, &g_msu.fraction, 8);
}

bool msu1_state_valid(const uint8_t* r) {
  if (!r || std::memcmp(r, "MSUP", 4) != 0 || r[4] != 1 || r[5] > 15) return false;
  for (int k = 10; k < 16; k++)
    if (r[k]) return false;
  uint8_t fl = r[5];
  bool sel = fl & 1, play = fl & 2, err = fl & 8;
  // Playing and error exclude each other, and both need a selected track, because msu1_open_track
  // sets selected before anything else can set them.
  if (play && (!sel || err)) return false;
  if (err && !sel) return false;
  double fr;
  std::memcpy(&fr, r + 24, 8);
  return std::isfinite(fr) && fr >= 0 && fr < 1;
}

bool msu1_state_apply(const uint8_t* r) {
  // False is returned only here, before any state changes. A track that fails to open later still
  // returns true and shows in the error flag.
  if (!msu1_state_valid(r) || !msu1_active()) return false;
  if (g_msu.track_file) std::fclose(g_msu.track_file);
  g_msu.track_file = nullptr;
  g_msu.selected = g_msu.playing = g_msu.error = 0;
  g_msu.position = 0;
  g_msu.fraction = 0;
  g_msu.carry_count = 0;
  uint8_t fl = r[5];
  g_msu.repeat = (fl >> 2) & 1;
  g_msu.volume = r[6];
  g_msu.track_low = r[7];
  uint16_t track = uint16_t(r[8] | r[9] << 8);
  uint64_t pos;
  std::memcpy(&pos, r + 16, 8);
  double fr;
  std::memcpy(&fr, r + 24, 8);
  // A recorded error is restored as it was, without trying the file again.
  if (fl & 8) {
    g_msu.selected = 1;
    g_msu.track = track;
    g_msu.error = 1;
    return true;
  }
  if (fl & 1) {
    // Resets position, fraction and playing, so these are restored after it. The loop point is not
    // in the record; it comes from the file again.
    msu1_open_track(track);
    if (!g_msu.error && g_msu.track_file) {
      std::fseek(g_msu.track_file, 0, SEEK_END);
      long size = std::ftell(g_msu.track_file);
      uint64_t frames = size > long(g_msu.audio_offset) ? (uint64_t(size) - g_msu.audio_offset) / 4 : 0;
      if (frames < 1) {
        g_msu.error = 1;
        return true;
      }
      // With 1000 frames, a loop point of 400 and position 2300, this gives 1300 % 600 + 400 =
      // 500. Without a usable loop the position stops at the end, and playing then stays off.
      if (pos >= frames) {
        if (g_msu.repeat && g_msu.loop_point < frames)
          pos = (pos - frames) % (frames - g_msu.loop_point) + g_msu.loop_point;
        else
          pos = frames;
      }
      if (std::fseek(g_msu.track_file, long(g_msu.audio_offset + pos * 4), SEEK_SET) != 0) {
        g_msu.error = 1;
        return true;
      }
      g_msu.playing = (fl & 2) && pos < frames;
      g_msu.position = uint32_t(pos);
      g_msu.fraction = fr;
    }
  }
  return true;
}

void msu1_restart_at(uint64_t position) {
  // Goes through a state record so that the file, the carry and the position move together;
  // repeat, volume and the playing flag are kept. Does nothing when no track is selected.
  uint8_t r[MSU1_STATE_SIZE];
  msu1_state_capture(r);
  std::memcpy(r + 16, &position, 8);
  double zero = 0;
  std::memcpy(r + 24, &zero, 8);
  if (r[5] & 1) msu1_state_apply(r);
}

void msu1_set_track_resolver(Msu1TrackResolver resolver, void* context) {
  g_msu.resolver = resolver;
  g_msu.resolver_context = context;
}

void msu1_shutdown() {
  close_files();
  std::free(g_msu.buffer);
  // Must be cleared, because msu1_init keeps this pointer and the mixer passes it to realloc.
  g_msu.buffer = nullptr;
  g_msu.buffer_capacity = 0;
}
