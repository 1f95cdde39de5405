/*
 * Keeps a ring of serialized machine states and lets the player browse back through it and restore
 * one. After snes_rewind_init has allocated the slots, rewind_tick counts passes and, once per
 * interval, has take_snapshot fill the slot at head, along with the latest picture from
 * rewind_capture_thumbnail. An open menu halts both ticks and thumbnails, so ages stay fixed while
 * position moves over them. Committing loads the chosen state and drops the snapshots newer than
 * it; cancelling leaves machine and ring alone. The functions share g_rw without locking, so they
 * belong on one thread.
 */
#include "lumenforge/saves/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "lumenforge/base/env_switch.h"
#include "lumenforge/saves/saves_host.h"
#include "lumenforge/state/save_state.h"

namespace {

// The host_ fields hold what rewind_configure was given and survive rewind_free; depth and
// interval are the values in force. Depth must not change while ring is allocated: it is the
// modulus of slot_index and bounds the loop that frees the buffers.
struct RewindState {
  bool host_enabled = true;
  int host_depth = 0, host_interval = 0;
  bool set_up = false;
  bool recording = true;
  int depth = 60, interval = 6;
  RewindSlot* ring = nullptr;
  // Beside each slot, where its buffer holds runs of zeros the serializer
  // wrote (none known for a buffer written otherwise): the next state written
  // there leaves them as they are where it has zeros too. Null when they could
  // not be had; the states are then written whole.
  StateZeroRuns* zeros = nullptr;
  int head = 0, count = 0, passes = 0;
  uint64_t snapshot_size = 0;
  bool browsing = false;
  int position = 0;
  uint32_t thumb[SLOT_THUMB_PIXELS];
  bool thumb_valid = false;
  std::vector<uint32_t> strip;  // the rewind strip's picture
};
// One rewind ring per process: the host's, for the machine it shows.
RewindState g_rw;

// Age 0 is the newest snapshot, one behind head. C++ remainders keep the sign of the dividend,
// hence the added depth: with depth 60, head 2 and age 5, -4 % 60 is -4, and adding 60 gives slot
// 56.
int slot_index(int age) { return ((g_rw.head - 1 - age) % g_rw.depth + g_rw.depth) % g_rw.depth; }

// A set, non-empty value that is a whole decimal number; one past the 64-bit
// range counts as the nearest end of it, which the clamps then bring in.
bool env_value(const char* name, long long* out) {
  const char* v = env_nonempty(name);
  return v && parse_decimal_saturated(v, out);
}

void take_snapshot() {
  // The measured state, when this snapshot measured it: nothing runs between
  // the measurement and the snapshot, so it is this snapshot's state.
  std::unique_ptr<uint8_t[]> scratch;
  uint64_t measured = 0;
  StateZeroRuns measured_zeros{};
  // Slot buffers are sized from one serialized state, so the first goes into scratch. A failure
  // leaves the size at 0 and the next attempt measures again.
  if (g_rw.snapshot_size == 0) {
    scratch.reset(new (std::nothrow) uint8_t[REWIND_SCRATCH_BYTES]);
    if (!scratch) return;
    uint64_t n = save_state_serialize_over(scratch.get(), REWIND_SCRATCH_BYTES, nullptr, &measured_zeros);
    if (n == 0) return;
    g_rw.snapshot_size = measured = n;
    fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", (size_t)n,
            (double)g_rw.depth * (double)n / 1048576.0);
  }
  RewindSlot& s = g_rw.ring[g_rw.head];
  StateZeroRuns* zeros = g_rw.zeros ? &g_rw.zeros[g_rw.head] : nullptr;
  if (!s.buffer) {
    const uint64_t size = g_rw.snapshot_size;
    // Later states may be longer than the measured one, so an eighth plus 4,096 bytes is spare:
    // 800,000 bytes measured gives 904,096.
    s.capacity = size + size / 8 + 4096;
    s.buffer = static_cast<uint8_t*>(malloc(s.capacity));
    if (!s.buffer) {
      s.capacity = 0;
      return;
    }
    if (zeros) zeros->count = 0;
  }
  uint64_t n = 0;
  if (measured && measured <= s.capacity) {
    memcpy(s.buffer, scratch.get(), measured);
    n = measured;
    if (zeros) *zeros = measured_zeros;
  } else {
    StateZeroRuns written{};
    n = save_state_serialize_over(s.buffer, s.capacity, zeros, zeros ? &written : nullptr);
    if (zeros) *zeros = n ? written : StateZeroRuns{};  // none known when written in part
  }
  // head stays put on failure, so the next attempt reuses this slot. In a full ring it is also the
  // oldest snapshot still counted, which is why readers must check valid as well as the age.
  if (n == 0) {
    s.valid = 0;
    return;
  }
  s.length = n;
  s.valid = 1;
  s.has_thumbnail = g_rw.thumb_valid;
  if (g_rw.thumb_valid) memcpy(s.thumbnail, g_rw.thumb, sizeof g_rw.thumb);
  g_rw.head = (g_rw.head + 1) % g_rw.depth;
  if (g_rw.count < g_rw.depth) ++g_rw.count;
}

void strip_text(int x, int y, const char* t, uint32_t c, int scale) {
  if (saves_host().draw_text)
    saves_host().draw_text(g_rw.strip.data(), REWIND_STRIP_W, REWIND_STRIP_H, x, y, t, c, scale);
}

void draw_strip() {
  g_rw.strip.assign((size_t)REWIND_STRIP_W * REWIND_STRIP_H, 0xe0101014u);
  strip_text(12, 10, "REWIND", 0xffffd24du, 2);
  const float s = rewind_menu_seconds();
  int whole = (int)s;
  // Tenths are rounded, and ten of them carry: position 29 at interval 2 is 0.967 seconds, which
  // rounds to 10 tenths and is shown as -1.0S.
  int tenths = (int)((s - (float)whole) * 10.0f + 0.5f);
  if (tenths >= 10) {
    whole += 1;
    tenths = 0;
  }
  char secs[32];
  snprintf(secs, sizeof secs, "-%d.%dS", whole, tenths);
  strip_text(500 - 16 * (int)strlen(secs), 10, secs, 0xffe2e5ebu, 2);
  rewind_fill_rect(12, 30, 488, 4, 0xff303030u);
  if (g_rw.count > 1) {
    // The bar shrinks as the position gets older, down to a 2-pixel stub: with 60 snapshots,
    // position 30 gives p = 248 and a width of 240.
    int p = g_rw.position * 488 / (g_rw.count - 1);
    rewind_fill_rect(12, 30, p >= 487 ? 2 : 488 - p, 4, 0xffe0e0e0u);
  }
  const SavesHost& h = saves_host();
  if (h.fill_rect) h.fill_rect(g_rw.strip.data(), REWIND_STRIP_W, REWIND_STRIP_H, 0, 132, 512, 44, 0xff171b25u);
  if (h.draw_button) {
    h.draw_button(g_rw.strip.data(), REWIND_STRIP_W, REWIND_STRIP_H, 12, 145, 'A', 0xff6be06bu);
    h.draw_button(g_rw.strip.data(), REWIND_STRIP_W, REWIND_STRIP_H, 120, 145, 'B', 0xffff6b6bu);
  }
  strip_text(36, 150, "SELECT", 0xffe2e5ebu, 1);
  strip_text(144, 150, "BACK", 0xffe2e5ebu, 1);
  // Six ages are shown, oldest at the left, with the position kept near the middle: position 10 of
  // 60 gives first = 7, so ages 12 to 7 run left to right. The last clamp serves rings of fewer
  // than six snapshots, whose leftmost cells stay empty.
  int first = g_rw.position - 3;
  if (first < 0) first = 0;
  if (first + 6 > g_rw.count) first = g_rw.count - 6;
  if (first < 0) first = 0;
  for (int k = 0; k < 6; ++k) {
    const int x0 = 78 * k, age = first + 5 - k;
    if (age >= g_rw.count) continue;
    const RewindSlot& slot = g_rw.ring[slot_index(age)];
    if (slot.has_thumbnail) {
      for (int ty = 0; ty < 63; ++ty)
        for (int tx = 0; tx < 72; ++tx) {
          const int x = x0 + 12 + tx;
          if (x >= REWIND_STRIP_W) continue;
          g_rw.strip[(size_t)(42 + ty) * REWIND_STRIP_W + x] =
              slot.thumbnail[(ty * SLOT_THUMB_H / 63) * SLOT_THUMB_W + tx * SLOT_THUMB_W / 72] | 0xFF000000u;
        }
    } else {
      rewind_fill_rect(x0 + 12, 42, 72, 63, 0xff202028u);
    }
    const bool here = age == g_rw.position;
    const int t = here ? 2 : 1;
    const uint32_t c = here ? 0xffffffffu : 0xff404048u;
    rewind_fill_rect(x0 + 11, 41, 74, t, c);
    rewind_fill_rect(x0 + 11, 106 - t, 74, t, c);
    rewind_fill_rect(x0 + 11, 41, t, 65, c);
    rewind_fill_rect(x0 + 85 - t, 41, t, 65, c);
  }
}

}  // namespace

void rewind_configure(bool enabled, int depth, int interval) {
  g_rw.host_enabled = enabled;
  if (depth > 0) g_rw.host_depth = depth;
  if (interval > 0) g_rw.host_interval = interval;
}

// set_up is set before anything can fail, so a disabled or failed init is not tried again until
// rewind_free clears it. Environment values override the host's and are clamped to 4..240 slots
// and 1..60 passes.
void snes_rewind_init() {
  if (g_rw.set_up) return;
  g_rw.set_up = true;
  const char* off = getenv("LUMENFORGE_REWIND");
  if (!g_rw.host_enabled || (off && off[0] == '0')) {
    g_rw.recording = false;
    return;
  }
  long long v;
  g_rw.depth = g_rw.host_depth > 0 ? g_rw.host_depth : 60;
  if (env_value("LUMENFORGE_REWIND_DEPTH", &v)) g_rw.depth = (int)(v < 4 ? 4 : v > 240 ? 240 : v);
  g_rw.interval = g_rw.host_interval > 0 ? g_rw.host_interval : 6;
  if (env_value("LUMENFORGE_REWIND_INTERVAL", &v)) g_rw.interval = (int)(v <= 0 ? 1 : v > 60 ? 60 : v);
  g_rw.ring = static_cast<RewindSlot*>(calloc((size_t)g_rw.depth, sizeof(RewindSlot)));
  g_rw.zeros = g_rw.ring ? static_cast<StateZeroRuns*>(calloc((size_t)g_rw.depth, sizeof(StateZeroRuns))) : nullptr;
  if (!g_rw.ring) {
    fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", g_rw.depth);
    g_rw.recording = false;
    return;
  }
  fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", g_rw.depth, g_rw.interval,
          g_rw.depth * g_rw.interval / 60.0);
}

void rewind_free() {
  if (g_rw.ring)
    for (int i = 0; i < g_rw.depth; ++i) free(g_rw.ring[i].buffer);
  free(g_rw.ring);
  g_rw.ring = nullptr;
  free(g_rw.zeros);
  g_rw.zeros = nullptr;
  g_rw.head = g_rw.count = g_rw.position = g_rw.passes = 0;
  g_rw.snapshot_size = 0;
  g_rw.thumb_valid = false;
  g_rw.browsing = false;
  g_rw.recording = true;
  g_rw.set_up = false;
}

bool rewind_enabled() { return g_rw.ring && g_rw.recording; }

void rewind_tick() {
  if (!rewind_enabled() || g_rw.browsing) return;
  // With interval 6, five passes only count and the sixth takes the snapshot. After a failed
  // snapshot a whole interval passes before the next attempt.
  if (g_rw.passes + 1 < g_rw.interval) {
    ++g_rw.passes;
    return;
  }
  g_rw.passes = 0;
  take_snapshot();
}

void rewind_capture_thumbnail(const uint32_t* pixels, int width, int height) {
  if (!rewind_enabled() || g_rw.browsing || !pixels || width < 1 || height <= 0) return;
  thumbnail_sample(pixels, width, height, g_rw.thumb);
  g_rw.thumb_valid = true;
}

bool rewind_menu_open() {
  if (!rewind_enabled() || g_rw.count < 2) return false;
  g_rw.browsing = true;
  g_rw.position = 0;
  return true;
}

bool rewind_menu_is_open() { return g_rw.browsing; }

// A negative direction goes one snapshot older; zero or positive goes one newer. Both ends stop
// rather than wrap.
void rewind_menu_step(int direction) {
  if (!g_rw.browsing) return;
  int p = g_rw.position + (direction < 0 ? 1 : -1);
  if (p < 0) p = 0;
  if (p > g_rw.count - 1) p = g_rw.count - 1;
  g_rw.position = p;
}

float rewind_menu_seconds() { return (float)(g_rw.position * g_rw.interval) / 60.0f; }

void rewind_menu_cancel() {
  g_rw.browsing = false;
  g_rw.position = 0;
}

// The menu closes first, so a missing, invalid or refused snapshot also ends browsing, with the
// ring left as it was.
void rewind_menu_commit() {
  if (!g_rw.browsing) return;
  g_rw.browsing = false;
  const int pos = g_rw.position;
  if (!rewind_slot_at(pos)) return;
  RewindSlot& slot = g_rw.ring[slot_index(pos)];
  if (!slot.valid) return;
  if (!save_state_deserialize(slot.buffer, slot.length)) {
    fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", pos);
    return;
  }
  // The restored snapshot becomes the newest: with head 10, count 20 and pos 3, slot 6 was loaded;
  // count becomes 17 and head 7, so age 0 is slot 6 again. The dropped slots keep their buffers
  // for reuse.
  g_rw.count -= pos;
  g_rw.head = ((g_rw.head - pos) % g_rw.depth + g_rw.depth) % g_rw.depth;
  g_rw.position = 0;
  g_rw.passes = 0;
}

bool rewind_menu_picture(const uint32_t** pixels, int* width, int* height) {
  if (!g_rw.browsing) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return false;
  }
  draw_strip();
  if (pixels) *pixels = g_rw.strip.data();
  if (width) *width = REWIND_STRIP_W;
  if (height) *height = REWIND_STRIP_H;
  return true;
}

const RewindSlot* rewind_slot_at(int age) {
  if (!g_rw.ring || age < 0 || age >= g_rw.count) return nullptr;
  return &g_rw.ring[slot_index(age)];
}

// The far edges are computed before x and y are clamped, so a rectangle that starts outside loses
// its hidden part: x = -5 with w = 10 fills columns 0 to 4.
void rewind_fill_rect(int x, int y, int w, int h, uint32_t colour) {
  if (g_rw.strip.empty() || w <= 0 || h <= 0) return;
  int x1 = x + w, y1 = y + h;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x1 > REWIND_STRIP_W) x1 = REWIND_STRIP_W;
  if (y1 > REWIND_STRIP_H) y1 = REWIND_STRIP_H;
  for (int yy = y; yy < y1; ++yy)
    for (int xx = x; xx < x1; ++xx) g_rw.strip[(size_t)yy * REWIND_STRIP_W + xx] = colour;
}

int rewind_depth() { return g_rw.depth; }
int rewind_interval() { return g_rw.interval; }
int rewind_count() { return g_rw.count; }
int rewind_position() { return g_rw.position; }
uint64_t rewind_snapshot_size() { return g_rw.snapshot_size; }
uint64_t rewind_memory_bytes() {
  if (!g_rw.ring) return 0;
  uint64_t total = (uint64_t)g_rw.depth * sizeof(RewindSlot);
  if (g_rw.zeros) total += (uint64_t)g_rw.depth * sizeof(StateZeroRuns);
  for (int i = 0; i < g_rw.depth; ++i) total += g_rw.ring[i].capacity;
  return total;
}

// Nothing is written to out when 0 is returned.
uint64_t rewind_state_at(int age, uint8_t* out, uint64_t capacity) {
  const RewindSlot* s = rewind_slot_at(age);
  if (!s || !s->valid || s->length > capacity) return 0;
  memcpy(out, s->buffer, s->length);
  return s->length;
}
