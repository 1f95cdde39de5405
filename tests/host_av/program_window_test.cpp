// The program itself in a window on a private X server with OutputMethod =
// OpenGL: the OpenGL presenter is chosen, and the screenshot key writes the
// whole window as a BMP showing the game's picture.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <string>

#include "../desktop/desktop_test_util.h"
#include "xvfb_display.h"

#ifdef STARWARD_EXE
namespace {

const std::string kRotZoom = std::string(STARWARD_SHARED_DIR) + "/testdata/snes-test-roms/PPU/Mode7/RotZoom/RotZoom.sfc";
const char kOpenGlConfig[] = "[Graphics]\nOutputMethod = OpenGL\n[Sound]\nEnableAudio = 0\n";

std::string slurp(const std::string& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}

TEST(ProgramWindow, OpenGlPresenterShowsTheGameAndTakesAScreenshot) {
  std::string why;
  ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
  desktoptest::TempDir dir;
  {
    FILE* f = fopen(dir.file("config.ini").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("[Graphics]\nOutputMethod = OpenGL\nWindowScale = 3\n[Sound]\nEnableAudio = 0\n", f);
    fclose(f);
    f = fopen(dir.file("shot.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("wait 90\nscreenshot\nwait 3\nquit\n", f);
    fclose(f);
  }
  std::string rom = std::string(STARWARD_SHARED_DIR) + "/testdata/snes-test-roms/PPU/Mode7/RotZoom/RotZoom.sfc";
  std::string cmd = "cd '" + dir.path() + "' && cp '" STARWARD_EXE "' ./starward && LIBGL_ALWAYS_SOFTWARE=1 ./starward --config config.ini --script shot.txt '" +
                    rom + "' > out.txt 2>&1";
  int rc = system(cmd.c_str());
  std::string out = slurp(dir.file("out.txt"));
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("renderer initialized: opengl"), std::string::npos) << out;
  size_t at = out.find("Screenshot saved: ");
  ASSERT_NE(at, std::string::npos) << out;
  std::string name = out.substr(at + 18, out.find('\n', at) - at - 18);
  std::string bmp = slurp(dir.file(name));
  ASSERT_GE(bmp.size(), 54u) << name;
  auto u32 = [&](size_t o) {
    return (uint32_t)(uint8_t)bmp[o] | (uint32_t)(uint8_t)bmp[o + 1] << 8 | (uint32_t)(uint8_t)bmp[o + 2] << 16 |
           (uint32_t)(uint8_t)bmp[o + 3] << 24;
  };
  uint32_t w = u32(18), h = u32(22);
  EXPECT_EQ(bmp.size(), 54u + (size_t)w * h * 4);
  EXPECT_EQ(w, 960u);
  EXPECT_EQ(h, 720u);
  // The game's picture, not a black window: count the non-black pixels.
  size_t lit = 0;
  for (size_t i = 54; i + 3 < bmp.size(); i += 4)
    if ((uint8_t)bmp[i] | (uint8_t)bmp[i + 1] | (uint8_t)bmp[i + 2]) lit++;
  EXPECT_GT(lit, (size_t)w * h / 2);
}

// Headless capture with OutputMethod = OpenGL keeps the OpenGL presenter: its
// hidden window is read back for each captured frame, on the X server when
// there is one and through SDL's "offscreen" driver when there is none. The
// PNG files (read here through zlib) hold the game's picture at the capture size.
TEST(ProgramWindow, HeadlessCaptureThroughTheOpenGlPresenter) {
  std::string why;
  ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
  struct Case {
    const char* env;
    const char* driver;
  } cases[] = {{"", "video=x11"}, {"env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ", "video=offscreen"}};
  for (const Case& c : cases) {
    desktoptest::TempDir dir;
    desktoptest::write_text(dir.file("config.ini"), kOpenGlConfig);
    std::string cmd = "cd '" + dir.path() + "' && cp '" STARWARD_EXE "' ./starward && " + c.env +
                      "LIBGL_ALWAYS_SOFTWARE=1 LUMENFORGE_LOG_CONSOLE=1 ./starward --config config.ini --no-launcher " +
                      "--capture-out png --capture-size 320x240 --capture-from 40 --capture-every 30 " +
                      "--exit-at-frame 100 '" + kRotZoom + "' > out.txt 2>&1";
    int rc = system(cmd.c_str());
    std::string out = slurp(dir.file("out.txt"));
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find(std::string("SDL init ok: ") + c.driver), std::string::npos) << out;
    EXPECT_NE(out.find("renderer initialized: opengl"), std::string::npos) << out;
    EXPECT_NE(out.find("capture: 3 frames written"), std::string::npos) << out;
    for (const char* name : {"png/frame_000040.png", "png/frame_000070.png", "png/frame_000100.png"}) {
      const std::string png = slurp(dir.file(name));
      ASSERT_GT(png.size(), 41u) << name;
      auto be32 = [&](size_t o) {
        return (uint32_t)(uint8_t)png[o] << 24 | (uint32_t)(uint8_t)png[o + 1] << 16 |
               (uint32_t)(uint8_t)png[o + 2] << 8 | (uint32_t)(uint8_t)png[o + 3];
      };
      ASSERT_EQ(png.substr(12, 4), "IHDR") << name;
      const uint32_t w = be32(16), h = be32(20);
      EXPECT_EQ(w, 320u);
      EXPECT_EQ(h, 240u);
      const size_t idat = 8 + 25;
      ASSERT_EQ(png.substr(idat + 4, 4), "IDAT") << name;
      std::vector<uint8_t> raw((size_t)h * (w * 3 + 1));
      uLongf n = (uLongf)raw.size();
      ASSERT_EQ(uncompress(raw.data(), &n, (const Bytef*)png.data() + idat + 8, be32(idat)), Z_OK) << name;
      ASSERT_EQ(n, raw.size());
      size_t lit = 0;
      for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
          const uint8_t* p = &raw[(size_t)y * (w * 3 + 1) + 1 + 3 * x];
          if (p[0] | p[1] | p[2]) lit++;
        }
      // The game's picture, not a black window.
      EXPECT_GT(lit, (size_t)w * h / 3) << c.driver << " " << name;
    }
  }
}

// A video driver without OpenGL: outside headless capture the window is made
// again without OpenGL and the SDL presenter shows the game, and the run ends
// normally; a headless capture that asked for OpenGL there cannot create its
// window and ends with status 1.
TEST(ProgramWindow, DriverWithoutOpenGlFallsBackToTheSdlPresenterOutsideHeadlessCapture) {
  desktoptest::TempDir dir;
  desktoptest::write_text(dir.file("config.ini"), kOpenGlConfig);
  auto run = [&](const std::string& more) {
    std::string cmd = "cd '" + dir.path() + "' && cp '" STARWARD_EXE "' ./starward && SDL_VIDEODRIVER=dummy " +
                      "SDL_AUDIO_DRIVER=dummy LUMENFORGE_LOG_CONSOLE=1 ./starward --config config.ini --no-launcher " +
                      more + " --exit-at-frame 120 '" + kRotZoom + "' > out.txt 2>&1";
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  ASSERT_EQ(run(""), 0) << slurp(dir.file("out.txt"));
  std::string out = slurp(dir.file("out.txt"));
  EXPECT_NE(out.find("renderer initialized: sdl"), std::string::npos) << out;
  EXPECT_NE(out.find("RUN_FRAMES reached after 120 frames"), std::string::npos) << out;
  EXPECT_EQ(out.find("SDL_CreateWindow FAILED"), std::string::npos) << out;

  EXPECT_EQ(run("--capture-out cap"), 1) << slurp(dir.file("out.txt"));
  out = slurp(dir.file("out.txt"));
  EXPECT_NE(out.find("SDL_CreateWindow FAILED: "), std::string::npos) << out;
  EXPECT_NE(out.find("Failed to create window: "), std::string::npos) << out;
  EXPECT_EQ(out.find("renderer initialized"), std::string::npos) << out;
}

// The main loop's profile: FRAME_TIMING keeps one row per simulated frame from
// the start frame on, and the exit report times every stage.
TEST(ProgramWindow, ProfileRowsAndStageReportFromTheStartFrame) {
  desktoptest::TempDir dir;
  {
    FILE* f = fopen(dir.file("config.ini").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // One picture a field, so that a row is a frame (each presented picture adds a row).
    fputs("[Sound]\nEnableAudio = 0\n[Comfort]\nPicturesPerSecond = 60\n", f);
    fclose(f);
  }
  std::string rom = std::string(STARWARD_SHARED_DIR) + "/testdata/snes-test-roms/PPU/Mode7/RotZoom/RotZoom.sfc";
  std::string cmd = "cd '" + dir.path() + "' && cp '" STARWARD_EXE "' ./starward && SDL_VIDEODRIVER=dummy " +
                    "SDL_AUDIO_DRIVER=dummy LUMENFORGE_LOG_CONSOLE=1 LUMENFORGE_FRAME_TIMING=timing.csv " +
                    "LUMENFORGE_HOST_PROFILE_START_FRAME=11 ./starward --config config.ini --no-launcher " +
                    "--exit-at-frame 40 '" + rom + "' > out.txt 2>&1";
  int rc = system(cmd.c_str());
  std::string out = slurp(dir.file("out.txt"));
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("video profile window: first=11 last=40 seconds="), std::string::npos) << out;
  // The stages of the simulated fields run once a field; presenting and the event
  // pump follow the display's pace (a pass may only wait, or present again, and on
  // a loaded machine a late pass runs more than one field before it presents).
  for (const char* stage : {"guest", "raster-capture", "state-trace", "game-hook"})
    EXPECT_NE(out.find(std::string("video profile: stage=") + stage + " count=30 "), std::string::npos)
        << stage << "\n" << out;
  for (const char* stage : {"surface-acquire", "compose", "upload-present", "event-pump"}) {
    const size_t at = out.find(std::string("video profile: stage=") + stage + " count=");
    ASSERT_NE(at, std::string::npos) << stage << "\n" << out;
    EXPECT_GT(std::stoi(out.substr(out.find("count=", at) + 6)), 0) << stage;
  }
  std::string csv = slurp(dir.file("timing.csv"));
  ASSERT_EQ(csv.find("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,"
                     "trace_ms,hook_ms,events_ms,wait_ms\n"),
            0u)
      << csv;
  std::vector<std::string> rows;
  for (size_t at = csv.find('\n') + 1; at < csv.size();) {
    size_t end = csv.find('\n', at);
    rows.push_back(csv.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(rows.front().rfind("11,", 0), 0u) << rows.front();
  EXPECT_EQ(rows.back().rfind("40,", 0), 0u) << rows.back();
  for (const std::string& r : rows) EXPECT_EQ(std::count(r.begin(), r.end(), ','), 11) << r;
  EXPECT_GT(std::stod(rows.back().substr(rows.back().find(',') + 1)), 0.0) << "seconds from the window's start";
}

// A headless run gives its SDL presenter only the frames it captures; the
// frames between are not copied into the presenter. With the present log on
// (which reads every presented picture) every frame is copied: the captured
// PNGs of both runs are the same bytes, and follow the changing picture.
TEST(ProgramWindow, HeadlessFramesBetweenCapturesLeaveTheCapturedOnesAsTheyWere) {
  std::string rom = std::string(STARWARD_SHARED_DIR) + "/testdata/snes-test-roms/CPUTest/SPC700/ADC/SPC700ADC.sfc";
  desktoptest::TempDir dir;
  auto run = [&](const std::string& sub, const char* env) {
    std::string cmd = "mkdir -p '" + dir.path() + "/" + sub + "' && cd '" + dir.path() + "/" + sub + "' && cp '" STARWARD_EXE
                      "' ./starward && printf '[Graphics]\\nRenderer = software\\n' > config.ini && " +
                      "SDL_VIDEODRIVER=dummy SDL_AUDIO_DRIVER=dummy " + env +
                      " ./starward --no-launcher --capture-out png --capture-size 256x224 --capture-every 13 "
                      "--capture-wav a.wav --exit-at-frame 200 '" + rom + "' > out.txt 2>&1";
    return system(cmd.c_str());
  };
  ASSERT_EQ(run("skipped", ""), 0) << slurp(dir.file("skipped/out.txt"));
  ASSERT_EQ(run("copied", "LUMENFORGE_PRESENT_LOG=presents.csv"), 0) << slurp(dir.file("copied/out.txt"));
  std::string previous;
  int shown = 0;
  for (unsigned frame = 1; frame <= 200; frame += 13) {
    char name[64];
    snprintf(name, sizeof name, "png/frame_%06u.png", frame);
    const std::string skipped = slurp(dir.file(std::string("skipped/") + name));
    const std::string copied = slurp(dir.file(std::string("copied/") + name));
    ASSERT_FALSE(copied.empty()) << name;
    EXPECT_TRUE(skipped == copied) << name;
    if (!previous.empty() && copied != previous) shown++;
    previous = copied;
  }
  EXPECT_GE(shown, 4) << "the captured frames follow the test's progress";
  // The log saw every frame.
  const std::string log = slurp(dir.file("copied/presents.csv"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 201) << log.substr(0, 200);
}

// The present log is made at the first presentation inside its frame window: a
// run that ends before the window leaves no file behind.
TEST(ProgramWindow, PresentLogIsMadeInsideItsFrameWindow) {
  std::string rom = std::string(STARWARD_SHARED_DIR) + "/testdata/snes-test-roms/CPUTest/SPC700/ADC/SPC700ADC.sfc";
  desktoptest::TempDir dir;
  auto run = [&](const std::string& sub, const char* env) {
    std::string cmd = "mkdir -p '" + dir.path() + "/" + sub + "' && cd '" + dir.path() + "/" + sub + "' && cp '" STARWARD_EXE
                      "' ./starward && printf '[Graphics]\\nRenderer = software\\n' > config.ini && " +
                      "SDL_VIDEODRIVER=dummy SDL_AUDIO_DRIVER=dummy LUMENFORGE_PRESENT_LOG=presents.csv " +
                      env + " ./starward --no-launcher --capture-out png --capture-size 256x224 --capture-every 100 "
                      "--exit-at-frame 20 '" + rom + "' > out.txt 2>&1";
    return system(cmd.c_str());
  };
  ASSERT_EQ(run("later", "LUMENFORGE_SCREENSHOT_FROM=100"), 0) << slurp(dir.file("later/out.txt"));
  EXPECT_FALSE(desktoptest::file_exists(dir.file("later/presents.csv")));
  ASSERT_EQ(run("inside", "LUMENFORGE_SCREENSHOT_FROM=5 LUMENFORGE_SCREENSHOT_TO=9"), 0)
      << slurp(dir.file("inside/out.txt"));
  const std::string log = slurp(dir.file("inside/presents.csv"));
  EXPECT_EQ(log.rfind("present,frame,alpha,crc32,luma\n0,5,", 0), 0u) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6) << log;
  // Frame numbers count only as whole decimal numbers, else their defaults
  // (the whole run; the screenshot at frame 1, before the run ends at 20).
  ASSERT_EQ(run("loose", "LUMENFORGE_SCREENSHOT_FROM=' 5' LUMENFORGE_SCREENSHOT_TO=9x LUMENFORGE_SCREENSHOT=shot.ppm "
                         "LUMENFORGE_SCREENSHOT_FRAME=25x"),
            0)
      << slurp(dir.file("loose/out.txt"));
  const std::string whole = slurp(dir.file("loose/presents.csv"));
  EXPECT_EQ(whole.rfind("present,frame,alpha,crc32,luma\n0,1,", 0), 0u) << whole;
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 21) << whole;
  EXPECT_TRUE(desktoptest::file_exists(dir.file("loose/shot.ppm")));
}

// A shader preset, or a pass source it names, that opens but cannot be read
// whole (a folder, a read error) ends the program with the fatal message; one
// that cannot be opened is named and the picture goes on without it.
TEST(ProgramWindow, ShaderFilesThatOpenButCannotBeReadEndTheProgram) {
  desktoptest::TempDir dir;
  ASSERT_EQ(symlink("/proc/self/mem", dir.file("mem.glslp").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/mem", dir.file("mem.glsl").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("folder.glslp").c_str(), 0755), 0);
  desktoptest::write_text(dir.file("pass.glslp"), "shaders = 1\nshader0 = mem.glsl\n");
  // Copied once: a run that just ended may still hold its program busy.
  ASSERT_EQ(system(("cp '" STARWARD_EXE "' '" + dir.file("starward") + "'").c_str()), 0);
  struct Case {
    const char* preset;
    int status;
    const char* message;
  } cases[] = {
      {"mem.glslp", 1, "Error: fread failed\n"},
      {"folder.glslp", 1, "Error: fread failed\n"},
      {"pass.glslp", 1, "Error: fread failed\n"},
      {"absent.glslp", 0, "Unable to read file 'absent.glslp'\n"},
  };
  for (const Case& c : cases) {
    desktoptest::write_text(dir.file("config.ini"), std::string(kOpenGlConfig) + "[Graphics]\nShader = " + c.preset + "\n");
    std::string cmd = "cd '" + dir.path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                      "LIBGL_ALWAYS_SOFTWARE=1 ./starward " +
                      "--config config.ini --no-launcher --capture-out png --capture-size 64x56 --exit-at-frame 3 '" +
                      kRotZoom + "' > out.txt 2>&1";
    int rc = system(cmd.c_str());
    std::string out = slurp(dir.file("out.txt"));
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, c.status) << c.preset << "\n" << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.preset << "\n" << out;
  }
}

}  // namespace
#endif
