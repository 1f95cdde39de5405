/*
 * Shows the cover pictures found in a folder named after the game's serial, with arrows to page
 * through them and a popup for a larger view. Each draw compares the model's serial with the one
 * last scanned and rebuilds the list only when it differs. The file-wide gallery owns the loaded
 * textures and keeps the page and popup state between frames. Without pictures of its own it shows
 * the shared cover texture instead. Loading and freeing go through optional hooks, with the
 * kui_texture functions as default.
 */
#include "kestrel-ui/screens/cover_gallery.h"

#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/cover.h"
#include "kestrel-ui/screens/draw_kit.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// index counts in textures, not in paths. A picture that fails to load or exceeds the budget keeps
// its path but gets no texture, so the two lists may differ in length and must not be read side by
// side.
struct Gallery {
  std::string key;
  std::vector<std::string> paths;
  std::vector<LauncherTexture> textures;
  unsigned index = 0;
  bool enlarged = false;
};

Gallery g_gallery;
KuiCoverTextureIo g_io{};

LauncherTexture load_texture(const char* path) {
  return g_io.load ? g_io.load(g_io.user, path) : kui_texture_load(path);
}

// Also clears the caller's handle, so it no longer names a freed texture.
void free_texture(LauncherTexture* t) {
  if (g_io.free)
    g_io.free(g_io.user, t);
  else
    kui_texture_free(t);
  *t = {};
}

std::string lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char holds for
  // non-ASCII bytes on many platforms.
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

bool picture_extension(const fs::path& p) {
  std::string e = lower(p.extension().string());
  return e == ".png" || e == ".jpg" || e == ".jpeg" || e == ".tga";
}

bool display_before(const std::string& a, const std::string& b) {
  int ra = kui_path_kind_rank(a), rb = kui_path_kind_rank(b);
  if (ra != rb) return ra < rb;
  return a < b;  // byte order, a prefix first
}

// Leaves key, index and enlarged alone; both callers reset them right after.
void free_all() {
  for (LauncherTexture& t : g_gallery.textures) free_texture(&t);
  g_gallery.textures.clear();
  g_gallery.paths.clear();
}

void rebuild(const LauncherModel* m, const std::string& serial) {
  free_all();
  // The key is stored even if the scan finds nothing, so a missing folder is not searched again on
  // every frame.
  g_gallery.key = serial;
  g_gallery.index = 0;
  g_gallery.enlarged = false;
  g_gallery.paths = kui_cover_folder_scan(kui_cover_base_folder(m), serial);
  uint64_t pixels = 0;
  for (const std::string& p : g_gallery.paths) {
    LauncherTexture t = load_texture(p.c_str());
    if (!t.name || t.width <= 0 || t.height <= 0) {
      if (t.name) free_texture(&t);
      continue;
    }
    uint64_t own = static_cast<uint64_t>(t.width) * static_cast<uint64_t>(t.height);
    // A picture over the budget is skipped, not the end of the loop, so a later smaller one can
    // still fit. With a budget of 100, sizes 60, 50 and 30 keep the first and the third.
    if (pixels + own > KUI_COVER_PIXEL_BUDGET) {
      free_texture(&t);
      continue;
    }
    pixels += own;
    g_gallery.textures.push_back(t);
  }
}

// Takes the height limit before the width limit and keeps the proportions by using the smaller
// scale. A 400 x 300 picture within height 150 and width 300 scales by 0.5 to 200 x 150. Small
// pictures are scaled up as well.
ImVec2 fit(const LauncherTexture& t, float max_h, float max_w) {
  if (t.width <= 0 || t.height <= 0 || max_h <= 0 || max_w <= 0) return ImVec2(0, 0);
  float s = std::min(max_h / static_cast<float>(t.height), max_w / static_cast<float>(t.width));
  return ImVec2(t.width * s, t.height * s);
}

void draw_popup(const LauncherTexture& picture) {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x * 0.8f, io.DisplaySize.y * 0.85f), ImGuiCond_Appearing);
  bool open = true;
  // EndPopup may be called only when this returns true, hence the early return without it.
  if (!ImGui::BeginPopupModal("Cover gallery", &open, ImGuiWindowFlags_NoSavedSettings)) {
    if (!open) g_gallery.enlarged = false;
    return;
  }
  if (!open || !g_gallery.enlarged) {  // the close box, or a new disc
    g_gallery.enlarged = false;
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImVec2 avail = ImGui::GetContentRegionAvail();
  float R = ImGui::GetFrameHeightWithSpacing();
  // Two rows of height are kept free under the picture, which leaves room for the Close button.
  // The lower limit of 1 keeps fit from returning zero in a very low window.
  ImVec2 size = fit(picture, std::max(avail.y - 2 * R, 1.0f), avail.x);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail.x - size.x) / 2);
  ImVec2 at = ImGui::GetCursorScreenPos();
  if (picture.name && size.x > 0)
    ImGui::GetWindowDrawList()->AddImage(ImTextureRef(static_cast<ImTextureID>(picture.name)), at,
                                         ImVec2(at.x + size.x, at.y + size.y));
  // An image added to the draw list takes no space in the layout. This item reserves it, so that
  // Close lands below the picture; its sides must not be zero, which ImGui asserts.
  ImGui::InvisibleButton("##large_cover", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  if (ImGui::Button("Close")) {
    g_gallery.enlarged = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// Looks only at the part after the last slash, in any case, and the first match wins:
// "disc_front.png" ranks 0, and "front/Back.png" ranks 1 because the folder is ignored.
int kui_path_kind_rank(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = lower(slash == std::string::npos ? path : path.substr(slash + 1));
  if (name.find("front") != std::string::npos) return 0;
  if (name.find("back") != std::string::npos) return 1;
  if (name.find("disc") != std::string::npos) return 2;
  return 3;
}

// With no slash allowed and no dot in front, the name is always a single folder directly below the
// base; ".." is refused by its first character.
bool kui_cover_folder_name_ok(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name)
    if (!(c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
          (c >= 'a' && c <= 'z')))
      return false;
  return true;
}

std::vector<std::string> kui_cover_folder_scan(const fs::path& base, const std::string& name) {
  std::vector<std::string> out;
  if (!kui_cover_folder_name_ok(name)) return out;
  try {
    // The error codes keep ordinary file system failures from throwing; the catch covers what can
    // still throw, such as running out of memory. A folder that cannot be opened gives an empty
    // list.
    std::error_code ec;
    fs::path folder = fs::absolute(base / name, ec).lexically_normal();
    if (ec) return {};
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return {};
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const fs::directory_entry& e = *it;
      // A separate code per entry, so one unreadable file is passed over without ending the scan.
      std::error_code fe;
      // Must be asked on its own: is_regular_file follows a link and would accept one that points
      // to a picture.
      if (e.is_symlink(fe) || fe) continue;
      if (!e.is_regular_file(fe) || fe) continue;
      if (!picture_extension(e.path())) continue;
      uintmax_t size = e.file_size(fe);
      if (fe || size > KUI_COVER_FILE_MAX_BYTES) continue;
      out.push_back(e.path().string());
    }
    // Directory order is unspecified, so the sort is what puts front before back before disc.
    std::sort(out.begin(), out.end(), display_before);
  } catch (...) {
    return {};
  }
  return out;
}

fs::path kui_cover_base_folder(const LauncherModel* m) {
  if (m && m->cover_art_folder[0])
    return fs::path(std::string(m->cover_art_folder, strnlen(m->cover_art_folder, sizeof m->cover_art_folder)));
  fs::path assets = fs::path(kui_asset_path("")).lexically_normal();
  // A path with a trailing slash has an empty last component; parent_path removes the slash and
  // keeps the same folder.
  if (!assets.empty() && assets.filename().empty()) assets = assets.parent_path();
  return assets / "artwork";
}

void draw_cover_gallery(LauncherModel* m, float H, float W) {
  if (!m) return;
  // One byte longer than the model's field, so the copy ends in a zero even when the serial fills
  // the field.
  char serial_buf[sizeof m->serial + 1];
  memcpy(serial_buf, m->serial, sizeof m->serial);
  serial_buf[sizeof m->serial] = 0;
  std::string serial(serial_buf);
  if (serial != g_gallery.key) rebuild(m, serial);

  const size_t count = g_gallery.textures.size();
  if (count && g_gallery.index >= count) g_gallery.index = 0;
  LauncherTexture picture{};
  if (count) {
    picture = g_gallery.textures[g_gallery.index];
  } else if (kui_cover_texture.name) {
    picture = kui_cover_texture;
  } else {
    kui_texture_draw_framed(LauncherTexture{}, H, W);
    ImGui::TextDisabled("No readable cover images in this folder.");
    // Drawn here too, so that an open popup can still be closed when there is no picture left.
    draw_popup(LauncherTexture{});
    return;
  }

  ImVec2 P = ImGui::GetCursorScreenPos();
  // Room for an arrow on each side, only when there is something to page through. With a width of
  // 300 and a frame height of 20, a is 24 and the picture gets 252.
  const float a = count >= 2 ? ImGui::GetFrameHeight() + 4 : 0;
  const float IW = std::max(W - 2 * a, 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(P.x + a, P.y));
  ImVec2 size = fit(picture, H, IW);
  ImGui::SetCursorScreenPos(ImVec2(P.x + a + (IW - size.x) / 2, P.y));
  ImVec2 at = ImGui::GetCursorScreenPos();
  if (size.x > 0 && size.y > 0) {
    ImGui::GetWindowDrawList()->AddImage(ImTextureRef(static_cast<ImTextureID>(picture.name)), at,
                                         ImVec2(at.x + size.x, at.y + size.y), ImVec2(0, 0), ImVec2(1, 1),
                                         IM_COL32_WHITE);
    // Lies over the image to take the click, since the draw list only paints. The popup must be
    // opened at the same id level as the BeginPopupModal in draw_popup, or the names would not
    // match.
    if (ImGui::InvisibleButton("##enlarge_cover", size)) {
      g_gallery.enlarged = true;
      ImGui::OpenPopup("Cover gallery");
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Click to enlarge");
  }
  if (count >= 2) {
    ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + H / 2));
    if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left))
      g_gallery.index = static_cast<unsigned>((g_gallery.index + count - 1) % count);
    ImGui::SetCursorScreenPos(ImVec2(P.x + W - ImGui::GetFrameHeight(), P.y + H / 2));
    if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right))
      g_gallery.index = static_cast<unsigned>((g_gallery.index + 1) % count);
  }
  // The arrows moved the cursor, so it is set back to the left edge below the picture. The text or
  // the empty Dummy that follows is the item ImGui needs after such a move.
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + std::max(size.y, 0.0f) + ImGui::GetStyle().ItemSpacing.y));
  if (count >= 2) ImGui::TextDisabled("%u / %u", g_gallery.index + 1, static_cast<unsigned>(count));
  else ImGui::Dummy(ImVec2(0, 0));
  // Reads the index again, because an arrow may have changed it since the picture was chosen
  // above.
  draw_popup(count ? g_gallery.textures[g_gallery.index] : kui_cover_texture);
}

// Clearing the key makes the next draw for a game with a serial scan its folder again.
void kui_cover_gallery_reset() {
  free_all();
  g_gallery.key.clear();
  g_gallery.index = 0;
  g_gallery.enlarged = false;
}

unsigned kui_cover_gallery_index() { return g_gallery.index; }
// Counts loaded textures, not files found; the cover download button is hidden while this is above
// zero.
unsigned kui_cover_gallery_count() { return static_cast<unsigned>(g_gallery.textures.size()); }
bool kui_cover_gallery_enlarged() { return g_gallery.enlarged; }

// The struct is copied, but its user pointer must stay valid while the hooks are set. Textures
// already held are freed through the hooks in force at that time, so reset the gallery before
// changing them.
void kui_set_cover_texture_io(const KuiCoverTextureIo* io) { g_io = io ? *io : KuiCoverTextureIo{}; }
