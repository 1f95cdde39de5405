// Sprite evaluation against a plain line-by-line model written from the
// sprite rules (every sprite tested against the line, every pixel drawn on its
// own), over random OAM, sizes, character bases, priority rotation, OBJ
// interlace, overscan lines, widescreen sprite columns and margins, host X
// overrides, repeated sprites and OAM changes between lines (through the OAM
// port and straight into the OAM). Lines with pixels must give the model's
// whole sprite line and flags; lines without pixels (state only) the same
// range-over and time-over flags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "lumenforge/ppu/ppu.h"
#include "lumenforge/ppu/ppu_render.h"
#include "support/ppu_handle.h"

namespace {

constexpr int kWidths[2][8] = {{8, 8, 8, 16, 16, 32, 16, 16}, {16, 32, 64, 32, 64, 64, 32, 32}};
constexpr int kHeights[2][8] = {{8, 8, 8, 16, 16, 32, 32, 32}, {16, 32, 64, 32, 64, 64, 64, 32}};

struct ModelFlags {
  bool range_over = false;
  bool time_over = false;
};

bool margin_bit(const uint8_t* bits, int i) { return (bits[i >> 3] >> (i & 7)) & 1; }

bool edge_clip_default_on() {
  const char* e = getenv("LUMENFORGE_WS_OBJ_EDGE_CLIP");
  return !(e && e[0] == '0');
}

// One line of sprites as the rules give it, drawn into `obj` (entry x + 544
// for column x). Returns whether any sprite pixel was drawn.
bool model_line(const Ppu* p, int line, uint16_t* obj, ModelFlags* flags) {
  const PpuRegs& r = p->r;
  const PpuWidescreen& ws = p->ws;
  const int y = line - 1;
  const int f = (r.oamaddh & 0x80) ? (r.oamaddl >> 1) : 0;
  const int size = (r.obsel >> 5) & 7;
  const bool interlace = (r.setini & 2) != 0;
  const bool no_limits = (p->render_flags & 8) != 0;
  const bool widescreen = ws.configured != 0;
  const bool own = (ws.anchor & 0x80) != 0;
  struct Taken {
    int i, x, ex;
    bool hud;
  };
  std::vector<Taken> list;
  int on_screen = 0;
  for (int k = 0; k < 128; k++) {
    const int i = (f + k) & 127;
    const int sy = p->oam[i * 4 + 1];
    const bool big = (p->oam[512 + (i >> 2)] >> ((i & 3) * 2 + 1)) & 1;
    int h = kHeights[big][size];
    if (interlace) h /= 2;
    if (((y - sy) & 0xFF) >= h) continue;
    const int w = kWidths[big][size];
    const int x = ppu_sprite_x(p, i);
    const bool hud = ppu_hud_sprite(p, i, sy);
    const int L = (hud && own) ? ws.obj_left : ws.bg_left;
    const int ex = ppu_hud_sprite_x(p, i, sy, x);
    if (x >= 0 || !ws.left_margin_flag || x + w > 0) {
      if (ex + w <= -L) continue;
      if (x <= 255 && x + w > 0) {
        if (on_screen == 32 && !no_limits) {
          flags->range_over = true;
          if (!widescreen) break;
          continue;
        }
        on_screen++;
      }
    } else {
      if (ex + w <= -L) continue;
      if (!margin_bit(ws.left_margin_bits, i) && (!ws.hold_enabled || p->tracker_hold[i] == 0)) continue;
    }
    list.push_back({i, x, ex, hud});
  }

  bool any = false;
  int tiles = 0;
  for (size_t n = list.size(); n-- > 0;) {
    const Taken& t = list[n];
    const int i = t.i;
    const int sy = p->oam[i * 4 + 1];
    const int tile = p->oam[i * 4 + 2];
    const int attr = p->oam[i * 4 + 3];
    const bool big = (p->oam[512 + (i >> 2)] >> ((i & 3) * 2 + 1)) & 1;
    const int w = kWidths[big][size], h = kHeights[big][size];
    int row = (y - sy) & 0xFF;
    if (interlace) row = 2 * row + (1 - p->field_parity);
    if (attr & 0x80) row = h - 1 - row;
    unsigned base = unsigned(r.obsel & 7) << 13;
    if (attr & 1) base += unsigned(((r.obsel >> 3) & 3) + 1) << 12;
    const int pal = (attr >> 1) & 7;
    const int entry = ((4 * ((attr >> 4) & 3) + 2) << 12) | ((pal >= 4 ? 4 : 6) << 8) | (128 + 16 * pal);
    const int L = (t.hud && own) ? ws.obj_left : ws.bg_left;
    const int R = (t.hud && own) ? ws.obj_right : ws.bg_right;
    const bool hflip = (attr & 0x40) != 0;
    const bool clip_left = edge_clip_default_on() && ws.left_margin_flag && !margin_bit(ws.left_margin_bits, i) &&
                           (!ws.hold_enabled || p->tracker_hold[i] == 0);
    bool stop = false;
    for (int c = 0; c < w; c += 8) {
      const int s = t.ex + c;
      if (s <= -L - 8 || s > 255 + R) continue;
      const int start = t.x + c;
      if (start >= -7 && start <= 255) {
        if (tiles == 34 && !no_limits) {
          flags->time_over = true;
          if (!widescreen) {
            stop = true;
            break;
          }
          continue;
        }
        tiles++;
      }
      const int column_tile = hflip ? (w - 1 - c) / 8 : c / 8;
      const int number = ((tile >> 4) + row / 8) * 16 + ((column_tile + tile) & 15);
      const unsigned addr = (unsigned(number) * 16 + base + unsigned(row & 7)) & 0x7FFF;
      const uint16_t p01 = p->vram[addr], p23 = p->vram[(addr + 8) & 0x7FFF];
      for (int k = 0; k < 8; k++) {
        const int col = s + k;
        if (col < -544 || col >= 800) continue;
        if (clip_left && col < 0) continue;
        const int bit = hflip ? k : 7 - k;
        const int px = ((p01 >> bit) & 1) | ((p01 >> (bit + 8)) & 1) << 1 | ((p23 >> bit) & 1) << 2 |
                       ((p23 >> (bit + 8)) & 1) << 3;
        if (!px) continue;
        obj[col + PPU_LINE_ORIGIN] = uint16_t(entry + px);
        any = true;
      }
    }
    if (stop) break;
  }
  return any;
}

// The line driver's fill of the sprite layer's columns before evaluation.
void model_fill(const Ppu* p, uint16_t* obj) {
  const int ol = p->ws.obj_left < 544 ? p->ws.obj_left : 544;
  const int orr = p->ws.obj_right < 544 ? p->ws.obj_right : 544;
  const int a = (544 - ol) & ~3;
  int b = (orr + 803) & ~3;
  if (b > PPU_LINE_COLUMNS) b = PPU_LINE_COLUMNS;
  for (int i = a; i < b; i++) obj[i] = PPU_BACKDROP_ENTRY;
}

struct Scene {
  std::mt19937 rng;
  explicit Scene(uint32_t seed) : rng(seed) {}
  int below(int n) { return int(rng() % uint32_t(n)); }

  // Sprites gathered round a few rows so that lines hold many of them.
  void sprite(Ppu* p, int i) {
    static const int kCentres[3] = {0, 60, 200};
    const int centre = kCentres[below(3)];
    p->oam[i * 4] = uint8_t(rng());
    p->oam[i * 4 + 1] = below(8) == 0 ? uint8_t(rng()) : uint8_t(centre + below(24) - 12);
    p->oam[i * 4 + 2] = uint8_t(rng());
    p->oam[i * 4 + 3] = uint8_t(rng());
    const int sh = (i & 3) * 2;
    uint8_t& hi = p->oam[512 + (i >> 2)];
    const int x_high = below(8) == 0 ? 1 : 0;  // mostly on the screen
    hi = uint8_t((hi & ~(3 << sh)) | ((x_high | below(2) << 1) << sh));
  }

  // Sprite i takes sprite i - 1's entry bytes; the size and X high bits are
  // copied too unless told otherwise.
  void repeat(Ppu* p, int i, bool other_high_bits) {
    memcpy(p->oam + i * 4, p->oam + (i - 1) * 4, 4);
    const int from = (p->oam[512 + ((i - 1) >> 2)] >> (((i - 1) & 3) * 2)) & 3;
    const int bits = other_high_bits ? from ^ (1 + below(3)) : from;
    const int sh = (i & 3) * 2;
    uint8_t& hi = p->oam[512 + (i >> 2)];
    hi = uint8_t((hi & ~(3 << sh)) | (bits << sh));
  }

  void setup(Ppu* p) {
    for (int i = 0; i < 128; i++) sprite(p, i);
    // Runs of repeated sprites, or (as after a reset) all of them at 0, 0.
    if (below(4) == 0) {
      memset(p->oam, 0, 544);
    } else {
      for (int i = 1; i < 128; i++)
        if (below(3) == 0) repeat(p, i, below(4) == 0);
    }
    for (int a = 0; a < 32768; a++) p->vram[a] = below(4) == 0 ? 0 : uint16_t(rng());
    p->r.obsel = uint8_t(rng());
    p->r.setini = uint8_t((below(2) ? 2 : 0) | (below(2) ? 4 : 0));
    p->r.oamaddh = uint8_t(below(2) ? 0x80 : 0);
    p->r.oamaddl = uint8_t(rng());
    p->field_parity = uint8_t(below(2));
    p->render_flags = below(4) == 0 ? 8u : 0u;
    if (below(3) == 0) {
      PpuWidescreen& ws = p->ws;
      const int n = 8 * (1 + below(8));
      ws.configured = uint16_t(n);
      ws.bg_left = ws.bg_right = uint16_t(n);
      ws.obj_left = ws.obj_right = uint16_t(n + 8 * below(3));
      ws.left_margin_flag = uint8_t(below(2));
      ws.right_margin_flag = uint8_t(below(2));
      for (int k = 0; k < 16; k++) ws.left_margin_bits[k] = uint8_t(rng()), ws.right_margin_bits[k] = uint8_t(rng());
      ws.hold_enabled = uint8_t(below(2));
      if (below(3) == 0) {
        // Host X overrides for some sprites (taken while their OAM X stays).
        ws.x_override_flag = 1;
        for (int i = 0; i < 128; i++) {
          if (below(2)) continue;
          const int hi = (p->oam[512 + (i >> 2)] >> ((i & 3) * 2)) & 1;
          ws.x_override[i] = int16_t(((p->oam[i * 4] | hi << 8) & 0x1FF) | (below(2) ? 0 : -512));
          ws.x_override_valid[i >> 3] = uint8_t(ws.x_override_valid[i >> 3] | 1 << (i & 7));
        }
      }
      for (int i = 0; i < 128; i++) p->tracker_hold[i] = uint8_t(below(3) == 0 ? 4 : 0);
      if (below(2)) {
        ws.sprite_band = uint8_t(16 + below(32));
        ws.anchor = uint8_t((below(2) ? 0x80 : 0) | ws.sprite_band);
        ws.anchor_x0 = uint8_t(32 + below(32));
        ws.anchor_x1 = uint8_t(160 + below(64));
        ws.group_a_first = uint8_t(below(128));
        ws.group_a_count = uint8_t(below(24));
        ws.group_b_first = uint8_t(below(128));
        ws.group_b_count = uint8_t(below(8));
      }
    }
  }

  // Changes between two lines: OAM through the port, straight into the OAM,
  // the sizes, OBJ interlace or the rotation.
  void change(Ppu* p) {
    switch (below(6)) {
      case 0: {
        // A burst through the port at a random word (low or high table).
        ppu_write(p, 0x02, uint8_t(rng()));
        ppu_write(p, 0x03, uint8_t(below(2)));
        const int n = 2 * (1 + below(16));
        for (int k = 0; k < n; k++) ppu_write(p, 0x04, uint8_t(rng()));
        // The port writes move the rotation start with the address.
        break;
      }
      case 1: sprite(p, below(128)); break;
      case 2: p->oam[1 + 4 * below(128)] = uint8_t(rng()); break;
      case 3: p->r.obsel = uint8_t(rng()); break;
      case 4: p->r.setini ^= 2; break;
      default:
        p->r.oamaddh = uint8_t(below(2) ? 0x80 : 0);
        p->r.oamaddl = uint8_t(rng());
        break;
    }
  }
};

// A second PPU in the same state (the memories and registers copied whole).
PpuPtr twin_of(const Ppu* p) {
  PpuPtr q = fresh_ppu();
  memcpy(static_cast<void*>(q.get()), p, sizeof(Ppu));
  return q;
}

TEST(SpriteEvaluationModel, RandomFieldsMatchThePlainModel) {
  int lines_with_sprites = 0, range_overs = 0, time_overs = 0;
  for (uint32_t seed = 1; seed <= 60; seed++) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Scene scene(seed);
    PpuPtr p = fresh_ppu();
    scene.setup(p.get());
    PpuPtr state_only = twin_of(p.get());
    std::vector<uint16_t> model(PPU_LINE_COLUMNS);
    memcpy(model.data(), p->obj_line, sizeof p->obj_line);
    for (int field = 0; field < 3; field++) {
      ModelFlags flags;
      p->range_over = p->time_over = 0;
      state_only->range_over = state_only->time_over = 0;
      const int lines = (p->r.setini & 4) ? 239 : 224;
      for (int line = 1; line <= lines; line++) {
        SCOPED_TRACE(testing::Message() << "field " << field << " line " << line);
        if (scene.below(4) == 0) {
          Scene copy = scene;
          scene.change(p.get());
          copy.change(state_only.get());
        }
        model_fill(p.get(), model.data());
        const bool any = model_line(p.get(), line, model.data(), &flags);
        ppu_prepare_line(p.get(), line);
        ppu_process_line(state_only.get(), line, false, false);
        ASSERT_EQ(0, memcmp(model.data(), p->obj_line, sizeof p->obj_line));
        ASSERT_EQ(any, p->line_has_sprites != 0);
        ASSERT_EQ(flags.range_over, p->range_over != 0);
        ASSERT_EQ(flags.time_over, p->time_over != 0);
        ASSERT_EQ(flags.range_over, state_only->range_over != 0);
        ASSERT_EQ(flags.time_over, state_only->time_over != 0);
        ASSERT_EQ(0, memcmp(p->oam, state_only->oam, sizeof p->oam));
        lines_with_sprites += any;
      }
      range_overs += flags.range_over;
      time_overs += flags.time_over;
    }
  }
  // The scenes reach both limits and draw on many lines.
  EXPECT_GT(lines_with_sprites, 5000);
  EXPECT_GT(range_overs, 10);
  EXPECT_GT(time_overs, 10);
}

}  // namespace
