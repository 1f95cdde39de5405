// Screen colour models: the RGB-to-XYZ matrices of the screen and of sRGB, the
// 32,768-entry table and its application to rows of pixels.
#include "lumenforge/ppu/screen_color.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/env_switch.h"

namespace {

// Builds and applies a table that turns the console's 15-bit colours into the look of a chosen
// television. A name or the environment yields a model number, the build fills the table through
// linear light and XYZ, and pixel rows are then mapped by lookup alone. The table and its active
// flag belong to the whole process, so a new build changes the result for every later caller;
// without an active table, rows are copied unchanged.
struct Model {
  double gamma, gain, lift;
  double prim[3][2];
};
// Chromaticities of the phosphors; both spaces share the D65 white.
const Model kModels[4] = {
    {},
    {2.4, 0.92, 0.004, {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}}},
    {2.5, 0.9, 0.012, {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}}},
    {2.35, 0.95, 0.002, {{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}}},
};
const double kSrgb[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
const double kWhite[2] = {0.3127, 0.329};

// The table stays allocated once made, so active, not the pointer, tells whether its contents may
// be used.
struct ScreenColorModel {
  uint32_t* table = nullptr;  // 32768 entries, BGR555 to the screen's colour
  bool active = false;
  int chosen = -1;  // the model LUMENFORGE_SCREEN names (0 for none); -1 unread
};
// One colour table per process: it describes the host's screen.
constinit ScreenColorModel s_screen;

// Divides the adjugate by the determinant, which must not be zero: three primaries on one line
// would have no inverse.
void invert(const double m[3][3], double out[3][3]) {
  double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

void rgb_to_xyz(const double prim[3][2], double out[3][3]) {
  double m[3][3];
  for (int k = 0; k < 3; k++) {
    double x = prim[k][0], y = prim[k][1];
    m[0][k] = x / y;
    m[1][k] = 1;
    m[2][k] = (1 - x - y) / y;
  }
  double inv[3][3];
  invert(m, inv);
  double w[3] = {kWhite[0] / kWhite[1], 1, (1 - kWhite[0] - kWhite[1]) / kWhite[1]};
  double s[3];
  // s scales the primaries so that RGB 1, 1, 1 lands on the white point with Y = 1.
  for (int i = 0; i < 3; i++) s[i] = inv[i][0] * w[0] + inv[i][1] * w[1] + inv[i][2] * w[2];
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) out[i][k] = m[i][k] * s[k];
}

uint32_t to8(double v) {
  if (v < 0) v = 0;
  if (v > 1) v = 1;
  return uint32_t(v * 255 + 0.5);
}

}  // namespace

bool screen_model_parse(const char* name, int* out) {
  if (!name || !out) return false;
  static const char* const kNames[4] = {"raw", "crt", "composite", "trinitron"};
  for (int i = 0; i < 4; i++)
    if (strcmp(name, kNames[i]) == 0) {
      *out = i;
      return true;
    }
  return false;
}

const char* screen_model_label(int model) {
  static const char* const kLabels[4] = {"Raw", "CRT", "Composite", "Trinitron"};
  return model >= 0 && model < 4 ? kLabels[model] : "Raw";
}

int screen_color_build(int model) {
  // Cleared before any return, so model 0 and a failed build both leave the table switched off.
  s_screen.active = false;
  if (model == 0) return 0;
  if (model < 0 || model > 3) return -1;
  if (!s_screen.table) s_screen.table = static_cast<uint32_t*>(malloc(32768 * sizeof(uint32_t)));
  if (!s_screen.table) return -1;
  const Model& m = kModels[model];
  double screen[3][3], srgb[3][3], srgb_inv[3][3], c[3][3];
  rgb_to_xyz(m.prim, screen);
  rgb_to_xyz(kSrgb, srgb);
  invert(srgb, srgb_inv);
  // c takes linear screen RGB through XYZ to linear sRGB; with the shared white its rows sum to 1,
  // so greys stay neutral.
  for (int i = 0; i < 3; i++)
    for (int k = 0; k < 3; k++) c[i][k] = srgb_inv[i][0] * screen[0][k] + srgb_inv[i][1] * screen[1][k] + srgb_inv[i][2] * screen[2][k];
  for (int i = 0; i < 32768; i++) {
    double in[3] = {(i & 31) / 31.0, ((i >> 5) & 31) / 31.0, ((i >> 10) & 31) / 31.0};
    double lin[3];
    for (int k = 0; k < 3; k++) lin[k] = std::fmin(1.0, std::pow(in[k], m.gamma) * m.gain);
    uint32_t ch[3];
    for (int k = 0; k < 3; k++) {
      double v = c[k][0] * lin[0] + c[k][1] * lin[1] + c[k][2] * lin[2];
      // A negative value lies outside sRGB and falls to the black level.
      if (v < 0) {
        v = m.lift;
      } else {
        // Lift squeezes 0..1 into lift..1: CRT black ends at 13, and white, cut to 0.92 by the
        // gain, at 246.
        v = std::fmin(v, 1.0) * (1 - m.lift) + m.lift;
        if (v >= 1) {
          ch[k] = to8(1);
          continue;
        }
      }
      v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
      ch[k] = to8(v);
    }
    s_screen.table[i] = ch[0] << 16 | ch[1] << 8 | ch[2];
  }
  s_screen.active = true;
  return 1;
}

bool screen_color_init(void) {
  if (s_screen.chosen < 0) {
    const char* e = env_raw("LUMENFORGE_SCREEN");
    int model = 0;
    // An unset, empty or unknown name means model 0, and the result is kept, so the environment is
    // read once.
    s_screen.chosen = e && *e && screen_model_parse(e, &model) ? model : 0;
  }
  return s_screen.chosen != 0 && screen_color_build(s_screen.chosen) == 1;
}

bool screen_color_active(void) { return s_screen.active; }

uint32_t screen_color_entry(uint16_t c) { return s_screen.active ? s_screen.table[c & 0x7FFF] : 0; }

void screen_color_apply(const uint32_t* src, uint32_t* dst, size_t count) {
  if (!src || !dst) return;
  if (!s_screen.active) {
    if (src != dst) memmove(dst, src, count * 4);
    return;
  }
  for (size_t i = 0; i < count; i++) {
    uint32_t s = src[i];
    // Keeps the top five bits of each channel and puts red lowest: 0xFF8000 gives 31 + 512 = 543.
    uint32_t idx = ((s >> 19) & 0x1F) | ((s >> 6) & 0x3E0) | ((s << 7) & 0x7C00);
    dst[i] = (s & 0xFF000000u) | s_screen.table[idx];
  }
}
