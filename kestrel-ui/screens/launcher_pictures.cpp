/*
 * Loads the launcher's pictures into textures shared with the screens, and frees them again.
 * Loading runs from the host's settings and the platform row to fixed asset names, with defaults
 * where a name is missing. The textures live in globals, partly owned by other screens, so a
 * second load needs kui_launcher_pictures_free before it: apart from the cover, old handles are
 * overwritten without being freed here.
 */
#include "kestrel-ui/screens/launcher_pictures.h"

#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/color_emoji.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/controller_paks.h"
#include "kestrel-ui/screens/cover.h"
#include "kestrel-ui/screens/disc_checklist.h"
#include "kestrel-ui/screens/game_panel.h"
#include "kestrel-ui/screens/player_devices.h"
#include "kestrel-ui/screens/transfer_pak.h"

#include <cstdio>
#include <cstring>
#include <string>

KuiLauncherPictures kui_pictures;

namespace {
// Takes a path relative to the assets root. Bare file names, such as those in the platform row, go
// through img first; the host's paths are passed as they are.
LauncherTexture asset(const char* name) { return kui_texture_load(kui_asset_path(name).c_str()); }
std::string img(const char* name) { return std::string("assets/img/") + name; }
bool named(const char* s) { return s && *s; }

LauncherTexture pad_picture(const char* name) {
  if (!named(name)) return LauncherTexture{};
  std::string path = kui_asset_path(img(name).c_str());
  return kui_pad_picture_needs_key(path.c_str()) ? kui_texture_load_keyed(path.c_str(), 24)
                                                 : kui_texture_load(path.c_str());
}
}  // namespace

// Reads the 18 bytes of a TGA header, where byte 16 holds the bits per pixel: 24 there means
// keying, 32 means none. A PNG signature counts as 32 without a look at its real depth.
bool kui_pad_picture_needs_key(const char* path) {
  unsigned char head[18];
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) return true;
  size_t n = fread(head, 1, sizeof head, f);
  fclose(f);
  if (n < sizeof head) return true;
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  int depth = memcmp(head, kPng, 8) == 0 ? 32 : head[16];
  return depth != 32;
}

const char* kui_boxart_asset(const LauncherHostConfig* host) {
  return host && named(host->boxart_path) ? host->boxart_path : "assets/img/boxart.tga";
}

void kui_launcher_pictures_load(LauncherModel* m) {
  const KuiPlatformRow* row = m ? m->row : nullptr;
  kui_texture_free(&kui_cover_texture);
  kui_cover_texture = asset(kui_boxart_asset(m ? &m->host : nullptr));
  const KuiFixedController* fixed = m ? m->host.player_note : nullptr;
  // Without a fixed controller image the texture keeps what it had, which is empty after
  // kui_launcher_pictures_free.
  if (fixed && named(fixed->image)) kui_fixed_controller_texture = asset(fixed->image);
  const KuiGameControllerRow* types = m ? m->host.game_controller_rows : nullptr;
  // At most twelve rows get a picture: of 15 rows, 0 to 11 are tried. A row without an image name
  // leaves its slot untouched, so slot and row numbers stay the same.
  for (int i = 0; types && i < m->host.game_controller_row_count && i < 12; ++i)
    if (named(types[i].image)) kui_controller_row_textures[i] = asset(types[i].image);
  if (row && strcmp(row->platform_id ? row->platform_id : "", "psx") == 0) kui_cover_load(m);
  // "pad.tga" stands in only for a missing row or name; an empty name loads nothing.
  kui_pad_textures[0] = pad_picture(row && row->pad_art ? row->pad_art : "pad.tga");
  // The analog and digital pad pictures are drawn as they are: only the main
  // pad picture may need its background keyed out.
  if (row && named(row->pad_art_analog)) kui_pad_textures[1] = asset(img(row->pad_art_analog).c_str());
  if (row && named(row->pad_art_digital)) kui_pad_textures[2] = asset(img(row->pad_art_digital).c_str());
  kui_pictures.brand = asset("assets/img/brand_game.tga");
  // Used when brand_game.tga did not load. A null brand_art, or no row, falls back to
  // brand_mark.tga, a name loads that picture, and an empty string means no brand at all.
  if (!kui_pictures.brand.name && (!row || row->brand_art == nullptr || row->brand_art[0]))
    kui_pictures.brand = asset(img(row && row->brand_art ? row->brand_art : "brand_mark.tga").c_str());
  if (row && named(row->wordmark_art)) kui_pictures.badge = asset(img(row->wordmark_art).c_str());
  // The cartridge pictures are loaded just for a model that reports at least one pak.
  if (m && kui_pak_count(m) > 0) {
    static const char* const kCarts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                          "cart_green.tga"};
    for (int i = 0; i < 5; ++i) kui_cart_pictures[i] = asset(img(kCarts[i]).c_str());
  }
  static const char* const kVerdicts[4] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga",
                                           "verdict_none.tga"};
  for (int i = 0; i < 4; ++i) kui_verdict_textures[i] = asset(img(kVerdicts[i]).c_str());
  kui_pictures.memcard = asset("assets/img/memcard.tga");
  kui_game_panel_picture_clear();
  if (!kui_flag_atlas_load(kui_asset_path("assets/img/flags.png").c_str()))
    fprintf(stderr, "[kui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

void kui_launcher_pictures_free() {
  // The flag sheet lives until a new one replaces it, and the emoji glyph
  // images drawn from it stay with it (they are drawn again only for another
  // font size): a later run whose sheet does not load keeps the flags it had.
  kui_texture_free(&kui_pictures.brand);
  kui_texture_free(&kui_pictures.badge);
  for (LauncherTexture& t : kui_cart_pictures) kui_texture_free(&t);
  kui_game_panel_picture_clear();
  kui_texture_free(&kui_pictures.memcard);
  kui_texture_free(&kui_fixed_controller_texture);
  kui_texture_free(&kui_cover_texture);
  for (LauncherTexture& t : kui_pad_textures) kui_texture_free(&t);
  for (LauncherTexture& t : kui_controller_row_textures) kui_texture_free(&t);
  for (LauncherTexture& t : kui_verdict_textures) kui_texture_free(&t);
}
