// The run loop and the pictures it loads for a run and frees after it: the
// game panel's picture of a game source, loaded in every run and gone after
// each; the Transfer Pak's cartridge pictures, loaded for a host with
// controller paks only; the pad picture, "pad.tga" only for a row without a
// name for it, and the only pad picture whose background is keyed out.
#include "kestrel-ui/model/color_emoji.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/cover.h"
#include "kestrel-ui/screens/draw_kit.h"
#include "kestrel-ui/screens/emoji_text.h"
#include "kestrel-ui/screens/fonts.h"
#include "kestrel-ui/screens/player_devices.h"
#include "kestrel-ui/screens/run_loop.h"
#include "kestrel-ui/screens/transfer_pak.h"
#include "loop_driver.h"

#include <glad/gl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using loop_test::LoopDriver;

namespace fs = std::filesystem;

namespace {

// An uncompressed TGA of one colour, 32 or 24 bits per pixel.
void write_tga(const fs::path& path, int width, int height, int bits = 32) {
  std::vector<unsigned char> bytes(18, 0);
  bytes[2] = 2;
  bytes[12] = (unsigned char)(width & 0xFF);
  bytes[13] = (unsigned char)(width >> 8);
  bytes[14] = (unsigned char)(height & 0xFF);
  bytes[15] = (unsigned char)(height >> 8);
  bytes[16] = (unsigned char)bits;
  bytes[17] = bits == 32 ? 0x28 : 0x20;
  for (int i = 0; i < width * height; ++i) {
    bytes.insert(bytes.end(), {40, 90, 200});
    if (bits == 32) bytes.push_back(255);
  }
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The GL textures the last rendered frame drew with.
std::set<uint32_t> drawn_textures() {
  std::set<uint32_t> out;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data && i < data->CmdListsCount; ++i)
    for (const ImDrawCmd& c : data->CmdLists[i]->CmdBuffer) out.insert((uint32_t)c.GetTexID());
  return out;
}

// The alpha of a texture's first pixel (-1 without a texture).
int first_pixel_alpha(uint32_t name, int width, int height) {
  if (!name || !glIsTexture(name)) return -1;
  std::vector<unsigned char> px(size_t(width) * height * 4);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
  return px[3];
}

bool texture_of_size(uint32_t name, int width, int height) {
  if (!name || !glIsTexture(name)) return false;
  GLint bound = 0, w = 0, h = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
  return w == width && h == height;
}

class LoopPictures : public loop_test::LoopWindowTest {
 protected:
  void SetUp() override {
    open_window(1100, 760, nullptr);
    char tmpl[] = "/tmp/loop_pictures_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    loop_test::LoopWindowTest::TearDown();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The launcher's assets copied by links into dir_ (without the picture
  // named left_out), made the assets root; returns its picture folder.
  fs::path own_assets(const char* left_out = "") {
    const fs::path assets = dir_ / "assets";
    fs::create_directories(assets / "img");
    for (const auto& e : fs::directory_iterator(fs::path(KESTREL_ASSETS_DIR) / "img"))
      if (e.path().filename() != left_out) fs::create_symlink(e.path(), assets / "img" / e.path().filename());
    fs::create_directory_symlink(fs::path(KESTREL_ASSETS_DIR) / "fonts", assets / "fonts");
    kui_set_assets_root(dir_.c_str());
    return assets / "img";
  }
  // A model of this title's platform whose row is a copy in row_, for the
  // test to change.
  std::unique_ptr<LauncherModel> model_with_own_row() {
    LauncherHostConfig host{};
    host.system_display_name = "SUPER NINTENDO";
    auto m = std::make_unique<LauncherModel>();
    kui_model_init(m.get(), nullptr, &host, nullptr);
    if (m->row) row_ = *m->row;
    m->row = &row_;
    return m;
  }
  KuiPlatformRow row_{};
  // Makes GL calls of the test land in the launcher window's context.
  void current() { SDL_GL_MakeCurrent(window_.window, window_.gl_context); }
  fs::path dir_;
};

// A host's game source with a picture of its own (37 x 23): each run of the
// loop draws it from a texture of that run, and no run leaves it behind.
TEST_F(LoopPictures, TheGameSourcePictureIsLoadedInEveryRunAndFreedAfterIt) {
  static std::string picture;
  picture = (dir_ / "source.tga").string();
  write_tga(picture, 37, 23);
  KestrelLauncherCGameSourceProvider sources{
      nullptr, [](void*) { return 1; },
      [](void*, int i, KestrelLauncherCGameSource* out) {
        if (i != 0) return 0;
        *out = KestrelLauncherCGameSource{};
        snprintf(out->name, sizeof out->name, "Main game");
        snprintf(out->detail, sizeof out->detail, "%s", picture.c_str());
        out->primary = 1;
        return 1;
      },
      [](void*, int, const char*) { return 1; }, nullptr};
  for (int run = 0; run < 2; ++run) {
    LauncherHostConfig host{};
    host.rom_source_provider = &sources;
    auto m = std::make_unique<LauncherModel>();
    kui_model_init(m.get(), nullptr, &host, nullptr);
    uint32_t shown = 0;
    run_loop(m.get(), [&](LoopDriver&, LauncherModel*, int pass) {
      for (uint32_t name : drawn_textures())
        if (texture_of_size(name, 37, 23)) shown = name;
      return pass < 3 && !shown;
    });
    ASSERT_NE(shown, 0u) << "run " << run << ": the source's picture is drawn";
    current();
    EXPECT_FALSE(glIsTexture(shown)) << "run " << run << ": freed with the run";
  }
}

// The cartridge pictures of the Transfer Pak page load for a run when the host
// has controller paks, and are freed with it; without paks none loads.
TEST_F(LoopPictures, CartridgePicturesLoadForAHostWithControllerPaks) {
  // The launcher's assets with the five cartridge pictures beside them.
  const fs::path img = own_assets();
  for (const char* name : {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga", "cart_green.tga"})
    write_tga(img / name, 8, 12);
  for (int paks : {2, 0}) {
    LauncherHostConfig host{};
    host.pak_count = paks;
    auto m = std::make_unique<LauncherModel>();
    kui_model_init(m.get(), nullptr, &host, nullptr);
    std::vector<bool> loaded;
    run_loop(m.get(), [&](LoopDriver&, LauncherModel*, int) {
      loaded.clear();
      for (const LauncherTexture& t : kui_cart_pictures) loaded.push_back(texture_of_size(t.name, 8, 12));
      return false;
    });
    ASSERT_EQ(loaded.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(loaded[i], paks > 0) << paks << " paks, picture " << i;
      EXPECT_EQ(kui_cart_pictures[i].name, 0u) << "freed with the run, picture " << i;
    }
  }
}

// "pad.tga" stands in for a platform row that names no pad picture; a row
// whose name for it is empty gets none.
TEST_F(LoopPictures, PadPictureDefaultsOnlyWhenTheRowNamesNone) {
  write_tga(own_assets("pad.tga") / "pad.tga", 8, 12);
  struct Case {
    const char* pad_art;
    bool loaded;
  } cases[] = {{nullptr, true}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pad_art ? "empty name" : "no name");
    auto m = model_with_own_row();
    ASSERT_NE(row_.platform_id, nullptr);
    row_.pad_art = c.pad_art;
    bool loaded = false;
    run_loop(m.get(), [&](LoopDriver&, LauncherModel*, int) {
      loaded = texture_of_size(kui_pad_textures[0].name, 8, 12);
      return false;
    });
    EXPECT_EQ(loaded, c.loaded);
  }
  kui_set_assets_root(nullptr);
}

// A 24-bit main pad picture has its background (its first pixel's colour)
// keyed out; the analog and digital pad pictures are drawn as they are.
TEST_F(LoopPictures, OnlyTheMainPadPictureIsKeyed) {
  const fs::path img = own_assets();
  for (const char* name : {"test_pad.tga", "test_pad_analog.tga", "test_pad_digital.tga"})
    write_tga(img / name, 8, 12, 24);
  auto m = model_with_own_row();
  ASSERT_NE(row_.platform_id, nullptr);
  row_.pad_art = "test_pad.tga";
  row_.pad_art_analog = "test_pad_analog.tga";
  row_.pad_art_digital = "test_pad_digital.tga";
  int alpha[3] = {-1, -1, -1};
  run_loop(m.get(), [&](LoopDriver&, LauncherModel*, int) {
    for (int i = 0; i < 3; ++i) alpha[i] = first_pixel_alpha(kui_pad_textures[i].name, 8, 12);
    return false;
  });
  const int want[3] = {0, 255, 255};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(alpha[i], want[i]) << "pad picture " << i;
  kui_set_assets_root(nullptr);
}

// A cartridge game's cover is the box art the run loop loads: a
// "launcher-cover.jpg" in the game folder is the disc platforms' picture and
// is never loaded here, so with no box art the game panel draws its empty
// frame, and the folder's picture neither loads nor shows.
TEST_F(LoopPictures, ACartridgeGameShowsOnlyItsBoxArtNotTheFoldersCover) {
  std::vector<uint8_t> px(96 * 72 * 3);
  uint32_t x = 2463534242u;  // noise: the file stays well above the 1 KiB a cover needs
  for (uint8_t& b : px) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  ASSERT_TRUE(stbi_write_png((dir_ / "launcher-cover.jpg").c_str(), 96, 72, 3, px.data(), 96 * 3));
  const std::string boxart = (dir_ / "no-boxart.tga").string();
  LauncherHostConfig host{};
  host.system_display_name = "SUPER NINTENDO";
  host.boxart_path = boxart.c_str();
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &host, nullptr);
  snprintf(m->base_dir, sizeof m->base_dir, "%s/", dir_.c_str());
  bool loaded = false, shown = false, panel = false;
  run_loop(m.get(), [&](LoopDriver& d, LauncherModel*, int pass) {
    loaded = loaded || kui_texture_present(kui_cover_texture);
    for (uint32_t name : drawn_textures()) shown = shown || texture_of_size(name, 96, 72);
    panel = panel || d.drew_text("Browse For ROM");
    return pass < 3;
  });
  EXPECT_TRUE(panel) << "the game panel was drawn";
  EXPECT_FALSE(loaded);
  EXPECT_FALSE(shown);
}

// The flag sheet lives until a new one replaces it: a later run in the same
// process whose sheet cannot be loaded says so, and still draws its flags
// from the sheet it had, with the glyph images it had drawn from it.
TEST_F(LoopPictures, ARunWithoutAFlagSheetKeepsTheLastOne) {
  const fs::path sheet = own_assets("flags.png") / "flags.png";
  {
    // 26 x 26 cells of 10 x 10; only J,P (row 9, column 15) is drawn, magenta.
    const int side = 260;
    std::vector<uint8_t> px(size_t(side) * side * 4, 0);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        uint8_t* p = &px[(size_t(9 * 10 + y) * side + size_t(15 * 10 + x)) * 4];
        p[0] = 255, p[1] = 0, p[2] = 255, p[3] = 255;
      }
    ASSERT_TRUE(stbi_write_png(sheet.c_str(), side, side, 4, px.data(), side * 4));
  }
  const std::string jp = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";  // the Japanese flag
  // Whether the flag's glyph is drawn from the sheet's magenta cell.
  auto from_sheet = [&] {
    for (const KuiEmojiGlyph& g : kui_emoji_glyphs)
      if (g.text == jp)
        return g.ready && g.pixels.size() >= 4 && g.pixels[0] == 255 && g.pixels[1] == 0 && g.pixels[2] == 255 &&
               g.pixels[3] == 255;
    return false;
  };
  struct Run {
    bool sheet;
    bool flag_in_sheet, drawn_from_sheet, fallback_line;
  } runs[] = {{true, true, true, false}, {false, true, true, true}};
  for (const Run& r : runs) {
    SCOPED_TRACE(r.sheet ? "with the sheet" : "sheet gone");
    if (!r.sheet) fs::remove(sheet);
    auto m = model_with_own_row();
    bool in_sheet = false, drawn = false;
    testing::internal::CaptureStderr();
    run_loop(m.get(), [&](LoopDriver&, LauncherModel*, int pass) {
      char text[64];
      kui_text_with_emoji(jp.c_str(), text, sizeof text);
      in_sheet = kui_flag_available('J', 'P');
      drawn = from_sheet();
      return pass < 2;
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(in_sheet, r.flag_in_sheet);
    EXPECT_EQ(drawn, r.drawn_from_sheet);
    EXPECT_EQ(err.find("[kui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n") !=
                  std::string::npos,
              r.fallback_line)
        << err;
  }
  kui_set_assets_root(nullptr);
}

}  // namespace
