// Sprites of a field: the all-sprites plane, the sprite groups by motion and
// their planes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "src/title/layer_build.h"

namespace {
// Width and height by the sprite's large bit, then by the size field of obsel: field 3 gives 16x16
// small and 32x32 large. Fields 6 and 7 have sizes that are taller than wide, so the two tables
// must be kept apart.
const uint8_t kObjW[2][8] = {{8, 8, 8, 16, 16, 32, 16, 16}, {16, 32, 64, 32, 64, 64, 32, 32}};
const uint8_t kObjH[2][8] = {{8, 8, 8, 16, 16, 32, 32, 32}, {16, 32, 64, 32, 64, 64, 64, 32}};

// What one OAM slot did up to the last field. The lag is the offset that remains of its recent
// steps and shrinks by the speed at each field; interval is the number of fields between its last
// two steps, and rhythm is 2 to 4 once that interval has repeated, else 0 or 1.
struct SpriteHistory {
  int x, y, present;
  float lag_x, lag_y, speed_x, speed_y;
  int64_t last_step;
  int interval, rhythm;
};
// Sprites that stand still on the map while the camera moves (the glide log).
struct MapTrack {
  int tracked, map_x, map_y;
};
MapTrack g_track[128];
SpriteGlideStats g_stats;
SpriteHistory g_history[128];
int g_sprite_group[128];  // group of each sprite in this field (-1 absent)
uint8_t g_fixed[128];     // airship view: stands still on the screen

// Sprites that share one motion. An ordinary group adds up positions in sum_x and sum_y and
// divides by n at the end; an airship group holds one sprite, whose position stands there
// undivided and whose index is in sprite.
struct SpriteGroup {
  int dx, dy, hud, size, airship, sprite;
  float prev_lag_x, prev_lag_y, lag_x, lag_y;
  float sum_x, sum_y;
  int n;
};
SpriteGroup g_groups[title::kSpriteGroups];
int g_group_count = 0;

// The high table holds two bits a sprite, four sprites a byte, and the upper bit of the pair
// selects the large size: sprite 5 uses bit 3 of byte 1.
int sprite_size(const uint8_t* oam_high, uint8_t obsel, int i, int* h) {
  const int big = (oam_high[i >> 2] >> ((i & 3) * 2 + 1)) & 1;
  const int size = (obsel >> 5) & 7;
  *h = kObjH[big][size];
  return kObjW[big][size];
}

int sprite_x(const PpuFieldRecord* rec, int i) {
  const int x = rec->oam[4 * i] | ((rec->oam_high[i >> 2] >> ((i & 3) * 2)) & 1) << 8;
  // Nine bits of x, where 256 to 511 lie left of the screen: 500 becomes -12.
  return x > 255 ? x - 512 : x;
}

// Finds the group with exactly this motion or adds it. The lags are compared as exact floats,
// which works because sprites making the same steps go through the same arithmetic. Size is not
// compared, so a group keeps that of its first sprite.
int find_group(int dx, int dy, int hud, float plx, float ply, float lx, float ly, int size) {
  for (int g = 0; g < g_group_count; g++) {
    const SpriteGroup& G = g_groups[g];
    if (G.dx == dx && G.dy == dy && G.hud == hud && G.prev_lag_x == plx && G.prev_lag_y == ply && G.lag_x == lx &&
        G.lag_y == ly && !G.airship)
      return g;
  }
  // A full table sends the sprite to group 0, which does not move, instead of writing past the
  // end.
  if (g_group_count == title::kSpriteGroups) return 0;
  SpriteGroup& G = g_groups[g_group_count];
  G = SpriteGroup{dx, dy, hud, size, 0, -1, plx, ply, lx, ly, 0, 0, 0};
  return g_group_count++;
}

// Shortens a lag without crossing zero: 3 by 1.25 goes to 1.75, 0.5 and then 0. A lag still above
// kMaxStep afterwards is dropped at once.
float toward_zero(float v, float by) {
  if (std::fabs(v) <= by) return 0;
  v += v > 0 ? -by : by;
  return std::fabs(v) > title::kMaxStep ? 0 : v;
}
}  // namespace

void sprite_history_reset() {
  // Clearing present is what matters here: the next field then takes no step from an old position.
  memset(g_history, 0, sizeof g_history);
  memset(g_fixed, 0, sizeof g_fixed);
  memset(g_track, 0, sizeof g_track);
  g_group_count = 0;
}

int layers_sprite_group(int i) { return g_sprite_group[i & 127]; }
SpriteGlideStats layers_sprite_glide_stats() { return g_stats; }

int layers_group_find(int dx, int dy, int hud, float plx, float ply, float lx, float ly) {
  return find_group(dx, dy, hud, plx, ply, lx, ly, 8);
}

// Gives the 128 sprites their groups and publishes them in the slot. It must run before
// layers_build_sprites and layers_wading, which read g_sprite_group and the airship flags set
// here.
void layers_group_sprites(BuildContext* b) {
  const PpuFieldRecord* rec = b->rec;
  const uint8_t obsel = rec->lines[b->first].obsel;
  g_group_count = 1;
  // Group 0 exists from the start, with no motion and the hud mark. It takes the sprites that stay
  // with the picture.
  g_groups[0] = SpriteGroup{0, 0, 1, 8, 0, -1, 0, 0, 0, 0, 0, 0, 0};
  // BG1's scroll step has the opposite sign to a sprite's screen step: with map_dx 2, a sprite
  // fixed to the map has dx -2, so their sum is 0.
  const int map_dx = b->now->bg[0].dx, map_dy = b->now->bg[0].dy;
  const bool battle = b->battle_or_menu && !b->menu;
  const Mode7Present& m7 = b->slot->present.m7;
  const bool airship_view = m7.airship && !m7.uniform;
  const bool uniform_zoom = m7.airship && m7.uniform;
  const bool centre_moves = m7.step_x != 0 || m7.step_y != 0;
  const BgFieldState& b1 = b->now->bg[0];
  g_stats = SpriteGlideStats{0, 0.0f, -1};
  if (!airship_view) memset(g_fixed, 0, sizeof g_fixed);
  for (int i = 0; i < 128; i++) {
    int h;
    const int w = sprite_size(rec->oam_high, obsel, i, &h);
    const int x = sprite_x(rec, i), y = rec->oam[4 * i + 1];
    // A sprite with y from 224 up can wrap to the top of the picture: y 250 with height 16 ends at
    // 266, past 256, and shows its last 10 lines there.
    const bool present = x + w > 0 && (y < 224 || y + h > 256);
    SpriteHistory& s = g_history[i];
    // The entry is rewritten below, while the stillness tests still need the previous field's
    // position.
    const SpriteHistory before = s;
    int group = 0;
    if (!present) {
      g_sprite_group[i] = -1;
      // A last step at -1000 makes the next interval far longer than 4, so a returning sprite
      // starts without a rhythm.
      s = SpriteHistory{x, y, 0, 0, 0, 0, 0, -1000, 0, 0};
      continue;
    }
    // On the airship view only the first sprites and those near the centre
    // that stand still while the map's centre moves keep the normal grouping;
    // every other sprite is drawn as its own group, placed on the tilted map.
    bool airship_own = false;
    if (airship_view) {
      const bool near_centre = x >= title::kAirshipCentreX0 && x <= title::kAirshipCentreX1 && y < title::kAirshipCentreY &&
                                (y >= title::kAirshipTopY || i < title::kAirshipTopIndex || b->game.dash_block != title::kAirshipDashBlock);
      const bool still = before.present && wrap_delta(x - before.x, 512) == 0 && std::abs(wrap_delta(y - before.y, 256)) <= 1;
      // Standing still counts only while the centre moves, since on a resting map it proves
      // nothing. Once set, g_fixed holds while the sprite meets the position test, until the
      // airship view ends.
      if ((i < title::kAirshipOwnSprites || near_centre) && (g_fixed[i] || (still && centre_moves)))
        g_fixed[i] = 1;
      else
        airship_own = g_group_count < title::kSpriteGroups;
    }
    // The motion group of a sprite (none for one drawn as an airship group).
    auto join = [&](int jdx, int jdy, float plx, float ply, float lx, float ly) {
      return airship_own ? 0 : find_group(jdx, jdy, 0, plx, ply, lx, ly, w);
    };
    if (!b->set.glide || !b->prev || uniform_zoom) {
      // A zoom of the whole map (a transition) moves every sprite with it: they stay in group 0.
      s = SpriteHistory{x, y, 1, 0, 0, 0, 0, -1000, 0, 0};
    } else {
      const int dx = wrap_delta(x - s.x, 512), dy = wrap_delta(y - s.y, 256);
      // A larger step in either direction is taken as a new sprite in the slot or a jump, not as
      // motion to be smoothed.
      if (s.present && std::abs(dx) <= title::kMaxStep && std::abs(dy) <= title::kMaxStep) {
        const bool moved = dx || dy;
        if (battle && !moved && y >= title::kBattleHudTop && y <= 223) {
          s.lag_x = s.lag_y = 0;
        } else if (!b->set.rhythm) {
          // A sprite standing still on the screen stays with the picture,
          // unless the steady camera moves the map under it: then it goes
          // with the camera like the moving ones.
          s.lag_x = s.lag_y = 0;
          // With the steady camera a resting sprite joins a group of step 0,0 without the hud
          // mark, which is therefore not group 0.
          if (moved || b->set.steady) group = join(dx, dy, 0, 0, 0, 0);
        } else {
          const float plx = s.lag_x, ply = s.lag_y;
          if (moved && (dx + map_dx || dy + map_dy)) {  // not exactly with the map
            // Steps at frames 100, 103 and 106 have interval 3. The first 3 only sets the
            // interval; the second matches it, and the rhythm becomes 3.
            const int64_t n = int64_t(rec->frame) - s.last_step;
            int rhythm;
            if (n >= 2 && n <= 4 && n == s.interval) rhythm = s.rhythm = int(n);
            else if (n == 1 || (n >= 2 && n <= 4)) rhythm = 1, s.rhythm = 0;
            else rhythm = s.rhythm > 1 ? s.rhythm : 1;
            s.interval = int(n);
            s.last_step = rec->frame;
            // Position plus lag is the same before and after the step, so the move is spread out
            // as the lag shrinks.
            s.lag_x -= dx;
            s.lag_y -= dy;
            if (rhythm < 2) {
              s.speed_x = float(std::abs(dx)) + 0.25f, s.speed_y = float(std::abs(dy)) + 0.25f;
            } else {
              // A step of 3 in rhythm 3 has speed 1: the lag goes to -2 in this field, then -1 and
              // 0, just before the next step. Outside a rhythm the extra quarter pixel clears a
              // lone step in the same field.
              s.speed_x = float(std::abs(dx)) / rhythm, s.speed_y = float(std::abs(dy)) / rhythm;
              g_layer_counters.rhythm_steps++;
            }
          }
          // A speed of 0, as for an axis that did not step, falls back to 1, or an old lag would
          // stay for good.
          s.lag_x = toward_zero(s.lag_x, s.speed_x > 0 ? s.speed_x : 1);
          s.lag_y = toward_zero(s.lag_y, s.speed_y > 0 ? s.speed_y : 1);
          group = join(dx, dy, plx, ply, s.lag_x, s.lag_y);
        }
      } else {
        s = SpriteHistory{x, y, 1, 0, 0, 0, 0, -1000, 0, 0};
        // With no usable history the sprite is taken to move with the map, apart from the battle's
        // lower area, which stays in group 0.
        if (!(battle && y >= title::kBattleHudTop && y <= 223)) group = join(-map_dx, -map_dy, 0, 0, 0, 0);
      }
      s.x = x, s.y = y, s.present = 1;
    }
    if (airship_own) {
      // Room was checked when airship_own was set, and join adds no group for such a sprite, so
      // this slot is still free.
      SpriteGroup& G = g_groups[g_group_count];
      const int cy = y > 223 ? y - 256 : y;
      G = SpriteGroup{0, 0, 0, w, 1, i, 0, 0, 0, 0, float(x + w / 2), float(cy + w / 2), 1};
      group = g_group_count++;
      g_sprite_group[i] = group;
      continue;
    }
    // Map positions of the sprites that stood still on the map while the camera moved.
    MapTrack& t = g_track[i];
    const int mx = x + b1.h, my = y + b1.v;
    if (t.tracked) {
      const int jump = std::max(std::abs(mx - t.map_x), std::abs(my - t.map_y));
      // Jumps over 128 are left out, because a scroll that wraps or a new map would otherwise
      // count as a shift.
      if (jump <= 128 && jump > g_stats.still_shift_max) g_stats.still_shift_max = float(jump), g_stats.still_shift_slot = i;
    }
    const bool camera_moved = map_dx || map_dy;
    const bool still_on_map = camera_moved && before.present && wrap_delta(x - before.x, 512) + map_dx == 0 &&
                              wrap_delta(y - before.y, 256) + map_dy == 0;
    t = MapTrack{still_on_map, mx, my};
    if (still_on_map) g_stats.still_sprites++;
    g_sprite_group[i] = group;
    SpriteGroup& G = g_groups[group];
    // Sprites that wrap over the top edge stay in the group but do not count towards its mean
    // position.
    if (y < 224) {
      G.sum_x += float(x + 8);
      G.sum_y += float((y > 223 ? 223 : y) + 8);
      G.n++;
    }
  }
  SlotPresent& p = b->slot->present;
  p.group_count = g_group_count;
  for (int g = 0; g < g_group_count; g++) {
    const SpriteGroup& G = g_groups[g];
    GroupPresent& o = p.group[g];
    // An ordinary group with no counted sprite gets the middle of the screen, which also avoids a
    // division by 0.
    const float cx = G.airship ? G.sum_x : (G.n ? G.sum_x / G.n : 128.0f);
    const float cy = G.airship ? G.sum_y : (G.n ? G.sum_y / G.n : 112.0f);
    o = GroupPresent{G.dx, G.dy, G.hud, G.airship, G.size, G.sprite, cx, cy, G.prev_lag_x, G.prev_lag_y, G.lag_x, G.lag_y};
    memset(&b->slot->group[g], 0, sizeof b->slot->group[g]);
  }
}

// Bit 0 of mode fills the plane of all sprites, bit 1 the group planes. The group planes are only
// added to here; layers_group_sprites has cleared them. The BG planes must be ready, as sub screen
// maths reads them.
void layers_build_sprites(BuildContext* b, int mode) {
  const PpuFieldRecord* rec = b->rec;
  const bool menu = b->menu != 0;
  const bool no_limits = (rec->render_flags & 8) != 0;
  if (mode & 1) memset(&b->slot->sprites, 0, sizeof b->slot->sprites);
  const uint16_t* vram = rec->vram;
  for (int line = 0; line < kPictureH; line++) {
    const PpuLineRecord& l = rec->lines[line];
    if (!line_visible(l) || !(l.tm & 0x10)) continue;
    // With the top bit of oamaddh set, the search starts at another sprite: oamaddl 0x20 starts at
    // 16. This changes both the priority and which sprites the limits drop.
    const int f = (l.oamaddh & 0x80) ? (l.oamaddl >> 1) : 0;
    int list[128], count = 0, in_range = 0;
    for (int k = 0; k < 128; k++) {
      const int i = (f + k) & 127;
      int h;
      const int w = sprite_size(rec->oam_high, l.obsel, i, &h);
      if (((line - rec->oam[4 * i + 1]) & 0xFF) >= h) continue;
      const int x = sprite_x(rec, i);
      if (!(x <= 255 && x + w > 0)) continue;
      // The first 32 sprites in search order are kept for the line; render flag 8 lifts this limit
      // and that of 34 tiles.
      if (in_range >= 32 && !no_limits) break;
      in_range++;
      list[count++] = i;
    }
    const bool math = (l.cgadsub & 0x10) && ((l.cgwsel >> 4) & 3) != 3;
    const bool sub = (l.cgwsel & 2) != 0;
    const bool half = (l.cgadsub & 0x40) != 0;
    int tiles = 0;
    bool stop = false;
    // Drawn from the end of the list, so earlier sprites overwrite later ones. It also means that
    // when the tiles run out, the sprites first in the list lose theirs.
    for (int li = count - 1; li >= 0 && !stop; li--) {
      const int i = list[li];
      int h;
      const int w = sprite_size(rec->oam_high, l.obsel, i, &h);
      const int tile = rec->oam[4 * i + 2], attr = rec->oam[4 * i + 3];
      int row = (line - rec->oam[4 * i + 1]) & 0xFF;
      if (attr & 0x80) row = h - 1 - row;
      unsigned base = unsigned(l.obsel & 7) << 13;
      if (attr & 1) base += unsigned(((l.obsel >> 3) & 3) + 1) << 12;
      const int pal = (attr >> 1) & 7;
      // The level stands in the top four bits and the sprite index below, where layers_wading
      // reads it back to find the group.
      const uint16_t key = uint16_t(layers_sprite_level((attr >> 4) & 3, menu) * 4096 + i);
      const bool hflip = (attr & 0x40) != 0;
      const int x = sprite_x(rec, i);
      const int group = g_sprite_group[i] < 0 ? 0 : g_sprite_group[i];
      const bool to_group = (mode & 2) && !b->slot->present.group[group].airship;
      for (int c = 0; c < w; c += 8) {
        const int s = x + c;
        // Tiles wholly outside the picture are skipped before the count, so they do not use up the
        // 34.
        if (s <= -8 || s > 255) continue;
        if (tiles >= 34 && !no_limits) {
          stop = true;
          break;
        }
        tiles++;
        const int coltile = hflip ? (w - 1 - c) / 8 : c / 8;
        // The column wraps within a row of 16 tiles: the second column of tile 0x1F is 0x10, not
        // 0x20.
        const int tnum = ((tile >> 4) + row / 8) * 16 + ((coltile + tile) & 15);
        const unsigned addr = (unsigned(tnum) * 16 + base + unsigned(row & 7)) & 0x7FFF;
        // One word holds bit planes 0 and 1 of the row, and the word 8 further on holds planes 2
        // and 3.
        const uint16_t w01 = vram[addr], w23 = vram[(addr + 8) & 0x7FFF];
        if (!(w01 | w23)) continue;
        for (int k = 0; k < 8; k++) {
          const int col = s + k;
          if (col < 0 || col > 255) continue;
          const int bit = hflip ? k : 7 - k;
          const int pxv = ((w01 >> bit) & 1) | ((w01 >> (8 + bit)) & 1) << 1 | ((w23 >> bit) & 1) << 2 |
                          ((w23 >> (8 + bit)) & 1) << 3;
          if (!pxv) continue;
          uint16_t colour = uint16_t(rec->cgram[128 + 16 * pal + pxv] & 0x7FFF);
          // Only sprite palettes 4 to 7 take part in colour maths.
          if (math && pal >= 4) {
            if (sub) {
              // The top opaque BG pixel of the sub screen, else the fixed colour.
              uint16_t best_key = 0, op = 0;
              bool found = false;
              for (int bg = 0; bg < 3; bg++) {
                if (!((l.ts >> bg) & 1)) continue;
                const LayerEntry& e = b->slot->bg[bg].e[line + kMargin][col + kMargin];
                if ((e.colour & 0x8000) && (!found || e.key > best_key)) best_key = e.key, op = e.colour & 0x7FFF, found = true;
              }
              // When no BG pixel is found the fixed colour steps in, and the result is then not
              // halved even if halving is on.
              colour = found ? layers_colour_math(l.cgadsub, colour, op, half)
                             : layers_colour_math(l.cgadsub, colour, l.fixed_colour, false);
            } else {
              colour = layers_colour_math(l.cgadsub, colour, l.fixed_colour, half);
            }
          }
          const LayerEntry e{uint16_t(colour | 0x8000), key};
          if (mode & 1) b->slot->sprites.e[line + kMargin][col + kMargin] = e;
          if (to_group) b->slot->group[group].e[line + kMargin][col + kMargin] = e;
          if ((mode & 2) && !to_group) {
            // An airship group: the sprite's own pixel at its place in the sprite.
            const int sy = (line - rec->oam[4 * i + 1]) & 0xFF, sx = col - x;
            if (sy < kPlaneH && sx >= 0 && sx < kPlaneW) b->slot->group[group].e[sy][sx] = e;
          }
        }
      }
    }
  }
}

// Handles sprites on the sub screen behind a BG that mixes with them: the mixed colour replaces
// the sprite's pixel and is lifted in front of that BG. It needs finished BG planes and the plane
// of all sprites.
void layers_wading(BuildContext* b) {
  const PpuFieldRecord* rec = b->rec;
  uint64_t pixels = 0;
  for (int line = 0; line < kPictureH; line++) {
    const PpuLineRecord& l = rec->lines[line];
    if (!line_visible(l) || !(l.ts & 0x10) || !(l.cgwsel & 2)) continue;
    if (!layers_line_sub_math(rec, line, 0) && !layers_line_sub_math(rec, line, 1)) continue;
    const int r = line + kMargin;
    const bool half = (l.cgadsub & 0x40) != 0;
    for (int x = 0; x < kPictureW; x++) {
      LayerEntry& s = b->slot->sprites.e[r][x + kMargin];
      if (!(s.colour & 0x8000)) continue;
      int top = -1;
      uint16_t top_key = 0;
      for (int bg = 0; bg < 3; bg++) {
        const LayerEntry& e = b->slot->bg[bg].e[r][x + kMargin];
        if ((e.colour & 0x8000) && (top < 0 || e.key > top_key)) top = bg, top_key = e.key;
      }
      // The low bits are set to 0xFFE so that the level decides: for a sprite at level 2 this is
      // 0x2FFE, which a BG key of 0x2FFF passes and 0x2005 does not.
      const uint16_t sprite_key = uint16_t((s.key & 0xF000) | 0xFFE);
      if (top < 0 || top > 1 || top_key < sprite_key || !layers_line_sub_math(rec, line, top)) continue;
      // The sub screen shows the sprite only where it is in front of BG1 there;
      // elsewhere BG1 is the operand and the plane's own mixing is right.
      const LayerEntry& sub_bg1 = layers_bg_own_row(0, r)[x + kMargin];
      if ((sub_bg1.colour & 0x8000) && sub_bg1.key > sprite_key) continue;
      const uint16_t own = layers_bg_own_row(top, r)[x + kMargin].colour & 0x7FFF;
      // The key goes one level above the BG, from 0x2FFF to 0x3000, and keeps the sprite's low 12
      // bits, so its index can still be read.
      const LayerEntry w{layers_colour_math(l.cgadsub, own, s.colour & 0x7FFF, half),
                         uint16_t((((top_key >> 12) + 1) << 12) | (s.key & 0xFFF))};
      const int group = g_sprite_group[s.key & 0x7F] < 0 ? 0 : g_sprite_group[s.key & 0x7F];
      s = w;
      // Airship groups store pixels by their place in the sprite, so a screen position would be
      // the wrong spot there.
      if (!b->slot->present.group[group].airship) b->slot->group[group].e[r][x + kMargin] = w;
      pixels++;
    }
  }
  if (pixels) g_layer_counters.wading_pixels += pixels, g_layer_counters.wading_fields++;
}
