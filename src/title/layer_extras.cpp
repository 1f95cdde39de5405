// The layer builder's extras: the glide log, mode 0 menu boxes and the check
// of the game's parallax.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumenforge/base/checked_file_read.h"
#include "src/title/layer_build.h"
#include "src/title/layer_glide_log.h"
#include "src/title/layer_state.h"

namespace {
FILE* g_glide_log = nullptr;
int g_glide_log_state = -1;
std::string g_glide_log_name;
}  // namespace

void glide_log_choose() {
  const char* path = getenv("SWS_GLIDE_LOG");
  g_glide_log_name = path ? path : "";
}

void glide_log_write(uint32_t frame, const char* status, double ms, const SlotPresent* p) {
  if (g_glide_log_state < 0) {
    g_glide_log_state = 0;
    // Like the other recorders' files: written where the name leads; a FIFO
    // nobody reads is refused (the builder would stop there).
    if (!g_glide_log_name.empty() && (g_glide_log = output_file_open(g_glide_log_name.c_str()))) {
      g_glide_log_state = 1;
      fprintf(g_glide_log,
              "frame,status,bg1_h,bg1_v,cam_dx,cam_dy,lag_x,lag_y,groups,ms,spr_lag_groups,spr_lag_max,still_sprites,"
              "still_shift_max,still_shift_slot\n");
    }
  }
  if (g_glide_log_state != 1) return;
  int lag_groups = 0;
  float lag_max = 0;
  int groups = 0, h = 0, v = 0, cdx = 0, cdy = 0;
  float lx = 0, ly = 0;
  layers_last_bg1_scroll(&h, &v);
  if (p) {
    groups = p->group_count;
    for (int g = 1; g < p->group_count; g++) {
      const float m = std::fmax(std::fabs(p->group[g].lag_x), std::fabs(p->group[g].lag_y));
      if (m > 0) lag_groups++, lag_max = std::fmax(lag_max, m);
    }
    cdx = p->cam_step_x, cdy = p->cam_step_y;
    lx = p->cam_x, ly = p->cam_y;
  }
  SpriteGlideStats st = {0, 0.0f, -1};
  if (p) st = layers_sprite_glide_stats();
  fprintf(g_glide_log, "%u,%s,%d,%d,%d,%d,%.3f,%.3f,%d,%.3f,%d,%.3f,%d,%.3f,%d\n", frame, status, h, v, cdx, cdy, lx, ly, groups,
          ms, lag_groups, lag_max, st.still_sprites, double(st.still_shift_max), st.still_shift_slot);
  fflush(g_glide_log);
}

void glide_log_reset_for_test() {
  if (g_glide_log) fclose(g_glide_log);
  g_glide_log = nullptr;
  g_glide_log_state = -1;
  g_glide_log_name.clear();
}

namespace {
// The frame tiles of a menu box, row by row: corners, edges and the inside.
constexpr uint16_t kFrameTiles[3][3] = {{title::kBoxTopLeft, title::kBoxTop, title::kBoxTopRight},
                                        {title::kBoxLeft, title::kBoxInside, title::kBoxRight},
                                        {title::kBoxBottomLeft, title::kBoxBottom, title::kBoxBottomRight}};

// Draws the nine 2-bit characters of a mode 0 BG's box frame, unflipped, with the
// palette and priority of the map entry given.
void draw_frame_tiles(const PpuFieldRecord* rec, const PpuLineRecord& f, int bg, uint16_t map_entry, MenuBox* box) {
  const uint8_t nba = bg < 2 ? f.bg12nba : f.bg34nba;
  const unsigned base = unsigned((nba >> (4 * (bg & 1))) & 15) << 12;
  const int pal_base = (((map_entry >> 10) & 7) + 8 * bg) * 4;
  const uint16_t key =
      uint16_t(layers_depth_level(bg, (map_entry >> 13) & 1, (f.bgmode & 8) != 0, true) * 4096 + 4095);
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++)
      for (int y = 0; y < 8; y++) {
        const uint16_t w = rec->vram[(base + 8u * kFrameTiles[j][i] + unsigned(y)) & 0x7FFF];
        for (int x = 0; x < 8; x++) {
          const int pix = ((w >> (7 - x)) & 1) | (((w >> (15 - x)) & 1) << 1);
          box->frame[j * 8 + y][i * 8 + x] =
              pix ? LayerEntry{uint16_t(rec->cgram[(pal_base + pix) & 0xFF] | 0x8000), key} : LayerEntry{0, 0};
        }
      }
}
}  // namespace

void layers_find_boxes(BuildContext* b) {
  const PpuFieldRecord* rec = b->rec;
  const PpuLineRecord& f = rec->lines[b->first];
  for (int bg = 0; bg < 4; bg++) {
    MenuBox& box = b->slot->present.box[bg];
    box = MenuBox{};
    const BgFieldState& st = b->now->bg[bg];
    if (!st.single || !b->set.glide || !(b->slot->present.plane_mask & (1u << bg))) continue;
    const uint8_t sc = f.bgsc[bg];
    const int tw = (sc & 1) ? 64 : 32, th = (sc & 2) ? 64 : 32;
    auto entry = [&](int tc, int tr) {
      unsigned a = (tc & 31) | ((tr & 31) << 5) | ((sc >> 2) << 10);
      if ((tc & 32) && (sc & 1)) a += 1024;
      if ((tr & 32) && (sc & 2)) a += 1024 + 1024 * (sc & 1);
      return rec->vram[a & 0x7FFF];
    };
    int corner[4][2] = {}, found[4] = {0, 0, 0, 0};
    const uint16_t kCorners[4] = {title::kBoxTopLeft, title::kBoxTopRight, title::kBoxBottomLeft, title::kBoxBottomRight};
    for (int tr = 0; tr < th; tr++)
      for (int tc = 0; tc < tw; tc++) {
        const uint16_t t = entry(tc, tr) & 0x3FF;
        for (int k = 0; k < 4; k++)
          if (t == kCorners[k]) {
            found[k]++;
            corner[k][0] = tc, corner[k][1] = tr;
          }
      }
    if (found[0] != 1 || found[1] != 1 || found[2] != 1 || found[3] != 1) continue;
    const int l = corner[0][0], t = corner[0][1], r = corner[1][0], bt = corner[2][1];
    if (corner[1][1] != t || corner[2][0] != l || corner[3][0] != r || corner[3][1] != bt) continue;
    if (r - l + 1 < 3 || bt - t + 1 < 3) continue;
    if (entry(l, t) & 0xC000) continue;  // a flipped top-left corner is not a box
    bool edges = true;
    for (int c = l + 1; c < r && edges; c++)
      edges = (entry(c, t) & 0x3FF) == title::kBoxTop && (entry(c, bt) & 0x3FF) == title::kBoxBottom;
    for (int rr = t + 1; rr < bt && edges; rr++)
      edges = (entry(l, rr) & 0x3FF) == title::kBoxLeft && (entry(r, rr) & 0x3FF) == title::kBoxRight;
    if (!edges) continue;
    // On the screen: the map wrap position that shows most of the box.
    // The scroll is first taken round the map, so that one wrap either way reaches it.
    const int mw = tw * 8, mh = th * 8;
    const int sh = ((st.h % mw) + mw) % mw, sv = (((st.v + 1) % mh) + mh) % mh;
    int best = -1;
    for (int oy = -1; oy <= 1; oy++)
      for (int ox = -1; ox <= 1; ox++) {
        const int x0 = l * 8 - sh + ox * mw, y0 = t * 8 - sv + oy * mh;
        const int x1 = (r + 1) * 8 - sh + ox * mw, y1 = (bt + 1) * 8 - sv + oy * mh;
        const int vis_w = std::min(x1, kPictureW) - std::max(x0, 0), vis_h = std::min(y1, kPictureH) - std::max(y0, 0);
        if (vis_w <= 0 || vis_h <= 0) continue;
        if (vis_w * vis_h > best) {
          best = vis_w * vis_h;
          box.left = x0, box.top = y0, box.right = x1, box.bottom = y1;
        }
      }
    if (best < 0) continue;
    box.present = 1;
    // The box moved by at most 8 pixels per edge on a BG that kept its step: its edges ease.
    if (b->prev_boxes && b->prev_boxes[bg].present && st.stepped) {
      const MenuBox& pb = b->prev_boxes[bg];
      if (std::abs(pb.left - box.left) <= title::kMaxStep && std::abs(pb.top - box.top) <= title::kMaxStep &&
          std::abs(pb.right - box.right) <= title::kMaxStep && std::abs(pb.bottom - box.bottom) <= title::kMaxStep) {
        box.eased = 1;
        box.pleft = pb.left, box.ptop = pb.top, box.pright = pb.right, box.pbottom = pb.bottom;
        g_layer_counters.boxes_eased++;
      }
    }
    // The nine frame tiles drawn as 8 x 8 samples in the box's palette and
    // level (those of its top-left corner), whether or not they are on the screen.
    draw_frame_tiles(rec, f, bg, entry(l, t), &box);
  }
}

void layers_check_parallax(BuildContext* b) {
  SlotPresent& p = b->slot->present;
  p.parallax = 0;
  if (!b->game.parallax_applies || b->battle_or_menu || !b->now->bg[0].single || !b->now->bg[1].single) return;
  const BgFieldState &b1 = b->now->bg[0], &b2 = b->now->bg[1];
  const double ex = b->game.parallax_fx * b1.h, ey = b->game.parallax_fy * b1.v;
  // An axis without parallax has factor 0: BG2's scroll there must have low byte 0.
  if ((int(std::floor(ex)) & 0xFF) != (b2.h & 0xFF) || (int(std::floor(ey)) & 0xFF) != (b2.v & 0xFF)) return;
  p.parallax = 1;
  p.parallax_fx = b->game.parallax_fx;
  p.parallax_fy = b->game.parallax_fy;
  p.parallax_frac_x = float(ex - std::floor(ex));
  p.parallax_frac_y = float(ey - std::floor(ey));
  g_layer_counters.parallax++;
}
