// The launcher window, textures and run entry on a private X server with Mesa:
// fitting and scale, texture limits and the colour key, attaching to a host
// window, and whole runs driven by the debug script.
#include "host_av/xvfb_display.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/launcher_textures.h"
#include "kestrel-ui/model/launcher_window.h"
#include "kestrel-ui/model/run_entry.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/run_loop.h"

#include <gtest/gtest.h>
#include <glad/gl.h>
#include <stb_image_write.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct ShellTest : testing::Test {
  std::string dir;
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
    char t[] = "/tmp/kui_shell_XXXXXX";
    dir = mkdtemp(t);
    kui_set_window_hidden(true);
  }
  void TearDown() override {
    kui_set_window_hidden(false);
    unsetenv("VEZ_SCRIPT");
    unsetenv("VEZ_FORCE_SCALE");
    unsetenv("VEZ_FORCE_USABLE_BOUNDS");
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE();
  }
  // A TGA header only: enough for the size query, nothing to decode.
  std::string tga_header(const char* name, int w, int h) {
    uint8_t hd[18] = {0, 0, 2};
    hd[12] = uint8_t(w), hd[13] = uint8_t(w >> 8), hd[14] = uint8_t(h), hd[15] = uint8_t(h >> 8), hd[16] = 32;
    std::string p = dir + "/" + name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<char*>(hd), 18);
    return p;
  }
};

TEST(LauncherWindowFit, SizesInsideTheUsableArea) {
  struct Case {
    int w, h, aw, ah, ew, eh;
  } cases[] = {
      {1100, 880, 1000, 700, 820, 636},    // raised to the 820 minimum width
      {1100, 880, 1920, 1080, 1100, 880},  // fits
      {1100, 880, 600, 500, 536, 428},     // below both minimums without room for them
      {1100, 880, 40, 40, 1100, 880},      // no room at all: unchanged
      {4000, 1000, 2064, 2064, 2000, 600}, // the height is raised to 600
  };
  for (const Case& c : cases) {
    int w, h;
    kui_window_fit_size(c.w, c.h, c.aw, c.ah, &w, &h);
    EXPECT_EQ(w, c.ew) << c.aw << "x" << c.ah;
    EXPECT_EQ(h, c.eh) << c.aw << "x" << c.ah;
  }
}

TEST_F(ShellTest, OpenFitsToForcedBoundsAndForcedScale) {
  LauncherWindow w;
  // Text after the height is ignored.
  for (const char* bounds : {"1000x700", "1000x700px", "1000x700\n"}) {
    SCOPED_TRACE(bounds);
    setenv("VEZ_FORCE_USABLE_BOUNDS", bounds, 1);
    ASSERT_TRUE(kui_window_open(&w, nullptr, 1100, 880));
    EXPECT_STREQ(SDL_GetWindowTitle(w.window), "Launcher");
    EXPECT_EQ(w.logical_width, 820);
    EXPECT_EQ(w.logical_height, 636);
    kui_window_close(&w);
    EXPECT_EQ(w.window, nullptr);
  }
  // A malformed size is ignored (the display is asked).
  setenv("VEZ_FORCE_USABLE_BOUNDS", "0x700", 1);
  setenv("VEZ_FORCE_SCALE", "2", 1);
  ASSERT_TRUE(kui_window_open(&w, "Scaled", 400, 300));
  EXPECT_EQ(w.pixel_width, 400);
  EXPECT_EQ(w.logical_width, 200);
  EXPECT_EQ(w.logical_height, 150);
  EXPECT_FLOAT_EQ(w.display_scale, 2);
  EXPECT_FLOAT_EQ(w.pixel_ratio, 2);
  setenv("VEZ_FORCE_SCALE", "6", 1);
  kui_window_update_scale(&w);
  EXPECT_FLOAT_EQ(w.display_scale, 1);
  EXPECT_EQ(w.logical_width, 400);
  // Only a whole decimal number replaces the display scale.
  for (const char* v : {"2x", " 2", "+2", "0x2", "3 please", "2.5"}) {
    setenv("VEZ_FORCE_SCALE", v, 1);
    kui_window_update_scale(&w);
    EXPECT_FLOAT_EQ(w.display_scale, strcmp(v, "2.5") == 0 ? 2.5f : 1.0f) << v;
  }
  kui_window_close(&w);
}

// A title with an em dash reaches X11 whole: _NET_WM_NAME in UTF-8 and WM_NAME
// in an encoding xprop reads back as the same text; the process's locale is
// left as it was.
TEST_F(ShellTest, TheTitleReachesX11InUtf8) {
  const std::string title = "Starward Saga \xE2\x80\x94 Launcher";
  std::string locale_before = setlocale(LC_CTYPE, nullptr);
  LauncherWindow w;
  ASSERT_TRUE(kui_window_open(&w, title.c_str(), 320, 240));
  EXPECT_EQ(std::string(setlocale(LC_CTYPE, nullptr)), locale_before);
  long id = long(SDL_GetNumberProperty(SDL_GetWindowProperties(w.window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  ASSERT_NE(id, 0);
  std::string cmd = "LC_ALL=C.UTF-8 xprop -id " + std::to_string(id) + " -notype _NET_WM_NAME WM_NAME";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  EXPECT_NE(out.find("_NET_WM_NAME = \"" + title + "\""), std::string::npos) << out;
  EXPECT_NE(out.find("WM_NAME = \"" + title + "\""), std::string::npos) << out;
  kui_window_close(&w);
}

TEST_F(ShellTest, TextureLimitsAndTheColourKey) {
  LauncherWindow w;
  ASSERT_TRUE(kui_window_open(&w, "Textures", 320, 240));
  EXPECT_EQ(kui_texture_load(tga_header("big.tga", 4097, 4096).c_str()).name, 0u);
  GLint max = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
  ASSERT_GT(max, 0);
  if (max < 65535) {
    EXPECT_EQ(kui_texture_load(tga_header("wide.tga", max + 1, 1).c_str()).name, 0u);
  }
  EXPECT_EQ(kui_texture_load((dir + "/missing.png").c_str()).name, 0u);

  // Top-left is the key; an exact copy goes transparent, a near one only with tolerance.
  const uint8_t px[4 * 4] = {10, 20, 30, 255, 10, 20, 30, 255, 11, 20, 30, 255, 200, 0, 0, 255};
  std::string png = dir + "/keyed.png";
  ASSERT_TRUE(stbi_write_png(png.c_str(), 4, 1, 4, px, 16));
  for (int tol : {0, 1, -5}) {
    LauncherTexture t = kui_texture_load_keyed(png.c_str(), tol);
    ASSERT_NE(t.name, 0u);
    EXPECT_EQ(t.width, 4);
    EXPECT_EQ(t.height, 1);
    uint8_t back[16];
    glBindTexture(GL_TEXTURE_2D, t.name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
    EXPECT_EQ(back[3], 0);
    EXPECT_EQ(back[7], 0);
    EXPECT_EQ(back[11], tol == 1 ? 0 : 255) << tol;
    EXPECT_EQ(back[15], 255);
    kui_texture_free(&t);
    EXPECT_EQ(t.name, 0u);
    kui_texture_free(&t);
  }
  LauncherTexture plain = kui_texture_load(png.c_str());
  uint8_t back[16];
  glBindTexture(GL_TEXTURE_2D, plain.name);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
  EXPECT_EQ(back[3], 255);
  kui_texture_free(&plain);
  EXPECT_EQ(kui_texture_from_rgba(nullptr, 4, 1).name, 0u);
  EXPECT_EQ(kui_texture_from_rgba(px, 0, 1).name, 0u);
  LauncherTexture raw = kui_texture_from_rgba(px, 4, 1);
  EXPECT_NE(raw.name, 0u);
  kui_texture_free(&raw);
  kui_window_close(&w);
}

// Pictures are PNG, JPEG or TGA; the other formats the system's stb_image
// knows are refused, as textures and as decoded pixels (the window icon).
TEST_F(ShellTest, OnlyPngJpegAndTgaPicturesLoad) {
  LauncherWindow w;
  ASSERT_TRUE(kui_window_open(&w, "Formats", 320, 240));
  const uint8_t px[2 * 3] = {200, 10, 10, 10, 200, 10};
  const float hdr[2 * 3] = {1, 0, 0, 0, 1, 0};
  struct Case {
    const char* name;
    bool accepted;
  } cases[] = {{"a.png", true}, {"a.jpg", true}, {"a.tga", true}, {"a.bmp", false}, {"a.hdr", false}, {"a.ppm", false}};
  for (const Case& c : cases) {
    std::string p = dir + "/" + c.name;
    std::string ext = p.substr(p.size() - 3);
    bool written = ext == "png"   ? stbi_write_png(p.c_str(), 2, 1, 3, px, 6)
                   : ext == "jpg" ? stbi_write_jpg(p.c_str(), 2, 1, 3, px, 90)
                   : ext == "tga" ? stbi_write_tga(p.c_str(), 2, 1, 3, px)
                   : ext == "bmp" ? stbi_write_bmp(p.c_str(), 2, 1, 3, px)
                   : ext == "hdr" ? stbi_write_hdr(p.c_str(), 2, 1, 3, hdr)
                                  : bool(std::ofstream(p, std::ios::binary)
                                         << "P6\n2 1\n255\n" << std::string(reinterpret_cast<const char*>(px), 6));
    ASSERT_TRUE(written) << c.name;
    LauncherTexture t = kui_texture_load(p.c_str());
    EXPECT_EQ(t.name != 0, c.accepted) << c.name;
    EXPECT_EQ(t.width, c.accepted ? 2 : 0) << c.name;
    kui_texture_free(&t);
    int iw = 0, ih = 0;
    uint8_t* pixels = kui_image_decode_rgba(p.c_str(), &iw, &ih);
    EXPECT_EQ(pixels != nullptr, c.accepted) << c.name;
    kui_image_free(pixels);
  }
  kui_window_close(&w);
}

TEST_F(ShellTest, AttachKeepsTheHostsContextAndVideo) {
  kui_set_host_keeps_sdl(true);
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* host = SDL_CreateWindow("host", 320, 240, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(host, nullptr);
  SDL_GLContext host_ctx = SDL_GL_CreateContext(host);
  ASSERT_NE(host_ctx, nullptr);
  SDL_Window* plain = SDL_CreateWindow("plain", 64, 64, SDL_WINDOW_HIDDEN);
  LauncherWindow w;
  EXPECT_FALSE(kui_window_attach(&w, plain));
  EXPECT_EQ(SDL_GL_GetCurrentContext(), host_ctx);
  ASSERT_TRUE(kui_window_attach(&w, host));
  EXPECT_NE(SDL_GL_GetCurrentContext(), host_ctx);
  EXPECT_EQ(w.started_subsystems, uint32_t(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR));
  kui_window_close(&w);
  EXPECT_EQ(SDL_GL_GetCurrentContext(), host_ctx);
  EXPECT_TRUE(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO);
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_GAMEPAD) & SDL_INIT_GAMEPAD);
  SDL_DestroyWindow(plain);
  SDL_GL_DestroyContext(host_ctx);
  SDL_DestroyWindow(host);
  SDL_Quit();
  kui_set_host_keeps_sdl(false);
}

struct RunCase {
  const char* script;
  int code;
  bool path;
};

TEST_F(ShellTest, RunsDrivenByTheDebugScript) {
  kui_install_launcher_screens();  // the run entry's loop, as the desktop host installs it
  std::string rom = dir + "/game.sfc";
  std::ofstream(rom) << std::string(65536, 'r');
  std::string config = dir + "/config.ini";
  std::string keybinds = dir + "/keybinds.ini";  // the keys stay in the test's folder
  LauncherHostConfig h{};
  h.system_display_name = "SUPER NINTENDO";
  h.display_title = "Starward Saga";
  h.config_path = config.c_str();
  h.input_path = keybinds.c_str();
  h.no_remembered_files = 1;
  // A window file of any length gives the size its lines name.
  std::string comments;
  while (comments.size() <= 70000) comments += "# an older note on the launcher window\n";
  std::ofstream(dir + "/launcher-window.ini") << comments << "logical_width=1000\nlogical_height=700\n";
  const RunCase cases[] = {{"wait:2;play", 0, true}, {"wait:1;quit", 1, false}};
  for (const RunCase& c : cases) {
    setenv("VEZ_SCRIPT", c.script, 1);
    LauncherSettings s{};
    s.f.NetplayMatch.active = 1;
    s.f.NetplayMatch.session = 42;
    s.f.Volume = 70;
    char result[1024] = "untouched";
    int code = kui_run_launcher("Starward Saga", &s, &h, dir.c_str(), rom.c_str(), result, sizeof result);
    EXPECT_EQ(code, c.code) << c.script;
    EXPECT_EQ(std::string(result), c.path ? rom : "untouched") << c.script;
    if (c.code == 1) {
      EXPECT_EQ(s.f.NetplayMatch.active, 0u);
      EXPECT_EQ(s.f.NetplayMatch.session, 0u);
    }
    EXPECT_EQ(s.f.Volume, 70);
  }
  EXPECT_TRUE(std::ifstream(keybinds).good());  // written beside the test's config, not in the working folder
  // The window file remembers the logical size.
  int w, hh;
  EXPECT_TRUE(kui_window_file_read((dir + "/launcher-window.ini").c_str(), &w, &hh));
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(hh, 700);
  // Without a game image "play" is refused by the gate and the script ends the run.
  setenv("VEZ_SCRIPT", "play", 1);
  LauncherSettings s{};
  char result[64] = "";
  testing::internal::CaptureStderr();
  EXPECT_EQ(kui_run_launcher("Starward Saga", &s, &h, dir.c_str(), nullptr, result, sizeof result), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[dbg] Play refused by the normal launch gate"),
            std::string::npos);
  // A host that must prepare the image first: "play" waits for that job like
  // the Play button does, and the run ends without the game.
  h.bios_prepare_offered = 1;
  h.prepare_required = 1;
  h.prepare_fn = [](const char*, char*, size_t, char*, size_t) { return 0; };
  setenv("VEZ_SCRIPT", "wait:2;play", 1);
  char untouched[1024] = "untouched";
  testing::internal::CaptureStderr();
  EXPECT_EQ(kui_run_launcher("Starward Saga", &s, &h, dir.c_str(), rom.c_str(), untouched, sizeof untouched), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[dbg] Play refused by the normal launch gate"),
            std::string::npos);
  EXPECT_STREQ(untouched, "untouched");
}

// What a UI loop saw of its run: the assets root around it and the model.
struct LoopSeen {
  std::vector<std::string> roots;  // "(null)" for a cleared root
  bool config_ini = false;
  int runs = 0;
};
LoopSeen* g_seen;

TEST_F(ShellTest, TheLoopRunsInsideTheAssetsRootWithTheConfigIniFlag) {
  LoopSeen seen;
  g_seen = &seen;
  const KuiUiLoop loop = {nullptr,
                          [](void*, LauncherWindow*, LauncherModel* m, const LauncherTheme*) {
                            g_seen->config_ini = m->host_uses_config_ini;
                            g_seen->roots.push_back("(run)");
                            ++g_seen->runs;
                            return 2;
                          },
                          [](const char* root) { g_seen->roots.push_back(root ? root : "(null)"); }};
  kui_set_ui_loop(&loop);
  std::string config = dir + "/config.ini";
  std::string keybinds = dir + "/keybinds.ini";  // every binding file stays in the test's folder
  LauncherHostConfig h{};
  h.system_display_name = "SUPER NINTENDO";
  h.config_path = config.c_str();
  h.input_path = keybinds.c_str();
  h.no_remembered_files = 1;
  LauncherSettings s{};
  mkdir((dir + "/assets").c_str(), 0755);
  EXPECT_EQ(kui_run_launcher("t", &s, &h, dir.c_str(), nullptr, nullptr, 0), 1);
  EXPECT_EQ(seen.roots, (std::vector<std::string>{dir, "(run)", "(null)"}));
  EXPECT_TRUE(seen.config_ini);
  // A base directory without an assets folder leaves the screens looking beside the program.
  seen.roots.clear();
  std::string bare = dir + "/bare";
  mkdir(bare.c_str(), 0755);
  EXPECT_EQ(kui_run_launcher("t", &s, &h, bare.c_str(), nullptr, nullptr, 0), 1);
  EXPECT_EQ(seen.roots, (std::vector<std::string>{"(null)", "(run)", "(null)"}));
  h.system_display_name = "PLAYSTATION";
  EXPECT_EQ(kui_run_launcher("t", &s, &h, dir.c_str(), nullptr, nullptr, 0), 1);
  EXPECT_FALSE(seen.config_ini);
  kui_set_ui_loop(nullptr);
}

// The run reads the host's config.ini line by line before it builds the
// model: a file of any size, a byte-order mark read as part of the first line
// (so the header after it opens no section), and nothing from a FIFO (which
// would hold the run up).
int g_volume_seen;
TEST_F(ShellTest, TheRunImportsConfigIniOfAnySize) {
  const KuiUiLoop loop = {nullptr,
                          [](void*, LauncherWindow*, LauncherModel* m, const LauncherTheme*) {
                            g_volume_seen = m->settings.f.Volume;
                            return 2;
                          },
                          nullptr};
  kui_set_ui_loop(&loop);
  const std::string config = dir + "/config.ini", keybinds = dir + "/keybinds.ini";
  LauncherHostConfig h{};
  h.system_display_name = "SUPER NINTENDO";
  h.config_path = config.c_str();
  h.input_path = keybinds.c_str();
  h.no_remembered_files = 1;
  std::string notes;
  for (int i = 0; i < 1100; ++i) notes += "; " + std::string(1000, 'n') + "\n";
  struct Case {
    const char* name;
    std::string text;  // empty: config.ini is a FIFO
    int volume;
  };
  const Case cases[] = {{"over 1 MiB", "[Sound]\n" + notes + "Volume = 40\n", 40},
                        {"byte-order mark", "\xEF\xBB\xBF[Sound]\nVolume = 30\n", 70},
                        {"FIFO", "", 70}};
  for (const Case& c : cases) {
    unlink(config.c_str());
    if (c.text.empty())
      ASSERT_EQ(mkfifo(config.c_str(), 0644), 0);
    else
      std::ofstream(config, std::ios::binary) << c.text;
    LauncherSettings s{};
    s.f.Volume = 70;
    g_volume_seen = -1;
    EXPECT_EQ(kui_run_launcher("t", &s, &h, dir.c_str(), nullptr, nullptr, 0), 1) << c.name;
    EXPECT_EQ(g_volume_seen, c.volume) << c.name;
  }
  kui_set_ui_loop(nullptr);
}

// theme_game.ini in the assets folder colours the run's theme line by line as
// it is read: a byte-order mark before "[colors]" keeps that line from opening
// the section. In a process of its own (threadsafe style): the file is read
// once per process.
[[noreturn]] void run_with_a_theme_file(const std::string& dir) {
  mkdir((dir + "/assets").c_str(), 0755);
  std::ofstream(dir + "/assets/theme_game.ini")
      << "\xEF\xBB\xBF[colors]\naccent = #01020304\n[colors]\ntext = #05060708\n";
  const KuiUiLoop loop = {nullptr,
                          [](void*, LauncherWindow*, LauncherModel*, const LauncherTheme* t) {
                            auto c = [](float v) { return unsigned(v * 255.0f + 0.5f); };
                            fprintf(stderr, "accent=%02X%02X%02X%02X text=%02X%02X%02X%02X\n", c(t->accent.r),
                                    c(t->accent.g), c(t->accent.b), c(t->accent.a), c(t->text.r), c(t->text.g),
                                    c(t->text.b), c(t->text.a));
                            return 2;
                          },
                          nullptr};
  kui_set_ui_loop(&loop);
  const std::string config = dir + "/config.ini", keybinds = dir + "/keybinds.ini";
  LauncherHostConfig h{};
  h.config_path = config.c_str();
  h.input_path = keybinds.c_str();
  h.no_remembered_files = 1;
  LauncherSettings s{};
  const int code = kui_run_launcher("t", &s, &h, dir.c_str(), nullptr, nullptr, 0);
  exit(system(("rm -rf '" + dir + "'").c_str()) == 0 ? code : 99);  // the child's own folder
}
TEST_F(ShellTest, TheAssetsThemeFileIsReadAsItIs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_with_a_theme_file(dir), testing::ExitedWithCode(1), "accent=9A5CFFFF text=05060708");
}

// A job that hands the main thread a question (the toolchain download's
// message box) gets it answered on the main thread, also when the run ends
// while the job still waits: the run keeps handling events until the job ends.
int g_answered = 0;  // 1 on the main thread, 2 elsewhere
[[noreturn]] void run_with_a_question(const std::string& dir) {
  alarm(10);  // a run that never handles the question hangs
  const KuiUiLoop loop = {nullptr,
                          [](void*, LauncherWindow*, LauncherModel* m, const LauncherTheme*) {
                            kui_start_rebuild(m);
                            return 2;
                          },
                          nullptr};
  kui_set_ui_loop(&loop);
  const std::string config = dir + "/config.ini";
  LauncherHostConfig h{};
  h.config_path = config.c_str();
  h.no_remembered_files = 1;
  h.bios_prepare_offered = 1;  // the host's setup step, which brings the job callbacks in
  h.rebuild_fn = [](const char*, char*, size_t, char*, size_t, KuiJobProgressFn, void*) -> int {
    usleep(100000);  // the run has left its loop by now
    SDL_RunOnMainThread([](void*) { g_answered = SDL_IsMainThread() ? 1 : 2; }, nullptr, true);
    return 0;
  };
  LauncherSettings s{};
  kui_run_launcher("t", &s, &h, dir.c_str(), nullptr, nullptr, 0);
  _exit(g_answered == 1 ? 0 : 3);
}
TEST_F(ShellTest, AJobsQuestionIsAnsweredOnTheMainThreadWhileTheRunWaits) {
  EXPECT_EXIT(run_with_a_question(dir), testing::ExitedWithCode(0), "");
}

// A window file kept elsewhere behind a link, one with a second name (a hard
// link), or a FIFO there: the run writes the file itself, through the link,
// which stays a link, so the other name sees the new size too; a FIFO is left
// as it is without waiting on it.
TEST_F(ShellTest, TheRunWritesTheWindowFileInPlace) {
  const KuiUiLoop loop = {nullptr, [](void*, LauncherWindow*, LauncherModel*, const LauncherTheme*) { return 2; },
                          nullptr};
  kui_set_ui_loop(&loop);
  const std::string config = dir + "/config.ini", keybinds = dir + "/keybinds.ini";
  const std::string file = dir + "/launcher-window.ini", kept = dir + "/kept-window.ini";
  LauncherHostConfig h{};
  h.config_path = config.c_str();
  h.input_path = keybinds.c_str();
  h.no_remembered_files = 1;
  enum Kind { LINK, HARD_LINK, FIFO };
  struct Case {
    const char* name;
    Kind kind;
  } const cases[] = {{"link", LINK}, {"hard link", HARD_LINK}, {"FIFO", FIFO}};
  for (const Case& c : cases) {
    unlink(file.c_str());
    unlink(kept.c_str());
    if (c.kind == FIFO) {
      ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    } else {
      std::ofstream(kept) << "logical_width=1000\nlogical_height=700\n";
      ASSERT_EQ(c.kind == LINK ? symlink(kept.c_str(), file.c_str()) : link(kept.c_str(), file.c_str()), 0);
    }
    LauncherSettings s{};
    EXPECT_EQ(kui_run_launcher("t", &s, &h, dir.c_str(), nullptr, nullptr, 0), 1) << c.name;
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0) << c.name;
    EXPECT_TRUE(c.kind == FIFO ? S_ISFIFO(st.st_mode) : c.kind == LINK ? S_ISLNK(st.st_mode) : S_ISREG(st.st_mode))
        << c.name;
    if (c.kind == FIFO) continue;
    std::ifstream in(kept);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "# Launcher dimensions in logical UI units.\nlogical_width=1000\nlogical_height=700\n") << c.name;
  }
  kui_set_ui_loop(nullptr);
}

// A deferred prepare still running when the loop ends is waited for and
// finishes: the end of the run never cancels it.
std::atomic<int> g_prepare_end{0};  // 1 finished, 2 told to stop
TEST_F(ShellTest, TheRunsEndLetsADeferredPrepareFinish) {
  const KuiUiLoop loop = {nullptr,
                          [](void*, LauncherWindow*, LauncherModel* m, const LauncherTheme*) {
                            kui_start_deferred_prepare(m);
                            return m->job_busy ? 2 : 0;
                          },
                          nullptr};
  kui_set_ui_loop(&loop);
  const std::string config = dir + "/config.ini", keybinds = dir + "/keybinds.ini", rom = dir + "/game.sfc";
  std::ofstream(rom) << std::string(4096, 'x');
  LauncherHostConfig h{};
  h.system_display_name = "SUPER NINTENDO";
  h.config_path = config.c_str();
  h.input_path = keybinds.c_str();
  h.no_remembered_files = 1;
  h.deferred_prepare = 1;
  h.deferred_prepare_fn = [](const char* source, char* result, size_t cap, char*, size_t,
                             KuiJobProgressCancellableFn progress, void* job) {
    for (int i = 0; i < 5; ++i) {
      usleep(20000);  // the run has left its loop by now
      if (!progress(job, "Reading", i / 5.0f)) return g_prepare_end = 2, 0;
    }
    kui_copy_str(result, cap, source);
    return g_prepare_end = 1, 1;
  };
  LauncherSettings s{};
  g_prepare_end = 0;
  EXPECT_EQ(kui_run_launcher("t", &s, &h, dir.c_str(), rom.c_str(), nullptr, 0), 1);
  EXPECT_FALSE(kui_job_thread_alive());
  EXPECT_EQ(g_prepare_end.load(), 1);
  kui_set_ui_loop(nullptr);
}

TEST_F(ShellTest, AFailedOpenGivesTwoAndLeavesTheBlock) {
  setenv("SDL_VIDEO_DRIVER", "no-such-driver", 1);
  LauncherSettings s{};
  s.f.Volume = 55;
  char result[16] = "x";
  testing::internal::CaptureStderr();
  int code = kui_run_launcher("t", &s, nullptr, nullptr, nullptr, result, sizeof result);
  std::string err = testing::internal::GetCapturedStderr();
  setenv("SDL_VIDEO_DRIVER", "x11", 1);
  EXPECT_EQ(code, 2);
  EXPECT_NE(err.find("[launcher] SDL_Init failed: "), std::string::npos);
  EXPECT_EQ(s.f.Volume, 55);
  EXPECT_STREQ(result, "x");
}

TEST(LauncherWindowFile, ValuesAndTheirEdges) {
  char t[] = "/tmp/kui_wf_XXXXXX";
  std::string d = mkdtemp(t);
  std::string p = d + "/launcher-window.ini";
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"logical_width=1920\nlogical_height=150\n", false},
               {"logical_width=1000 \nlogical_height=700\n", true},
               {"logical_width=1000px\nlogical_height=700\n", false},
               {"logical_width= 1000\nlogical_height=700\n", false},
               {"logical_width=+1000\nlogical_height=700\n", false},
               {"logical_height=700\n", false}};
  for (const Case& c : cases) {
    std::ofstream(p) << c.text;
    int w, h;
    EXPECT_EQ(kui_window_file_read(p.c_str(), &w, &h), c.ok) << c.text;
  }
  kui_window_file_write(p.c_str(), 1234, 567);
  int w, h;
  EXPECT_TRUE(kui_window_file_read(p.c_str(), &w, &h));
  EXPECT_EQ(w, 1234);
  EXPECT_EQ(h, 567);
  unlink(p.c_str());
  rmdir(d.c_str());
}

}  // namespace
