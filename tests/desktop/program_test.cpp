// The program as a whole, through its command line: help, bad options, bad ROM
// files, the crash drill and a short headless run.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "desktop_test_util.h"
#include "support/child_process.h"
#include "support/json_lite.h"
#include "support/special_files.h"
#include "support/rom_image.h"
#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/state/save_state.h"
#include <zlib.h>

#ifdef STARWARD_EXE

using namespace desktoptest;

namespace {
struct RunResult {
  int status;
  std::string out;
};

// Runs the program (exe: the build's, or a copy) in dir, bounded to one
// minute and 1 GiB of address space so that a start-up that hangs or fills
// memory ends the run instead of the machine. An env entry whose name starts
// with "-" removes that variable; "@cwd" runs it in that folder instead, and
// "@nobody" runs it as the unprivileged user 65534 (for whom a folder's or a
// file's permissions count even when the tests run as root); "@fsize" bounds
// the size of every file it writes to that many bytes (a disk that fills).
RunResult run(const TempDir& dir, std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {},
              const std::string& exe = STARWARD_EXE) {
  std::string log = dir.file("out.log");
  // A headless capture whose --config the test did not write presents
  // through SDL's software renderer, which the dummy video driver runs.
  const bool headless = std::find(args.begin(), args.end(), "--capture-out") != args.end() ||
                        std::find(args.begin(), args.end(), "--capture-wav") != args.end();
  const auto config = std::find(args.begin(), args.end(), "--config");
  if (headless && config != args.end() && config + 1 != args.end() && !file_exists(config[1]))
    write_text(config[1], kSoftwarePresenter);
  pid_t pid = fork();
  if (pid == 0) {
    std::string cwd = dir.path();
    bool nobody = false;
    rlim_t fsize = 0;
    for (auto& e : env) {
      if (e.first == "@cwd") cwd = e.second;
      if (e.first == "@nobody") nobody = true;
      if (e.first == "@fsize") fsize = rlim_t(std::stoull(e.second));
    }
    if (chdir(cwd.c_str()) != 0) _exit(97);
    child_process::bound_process(60, 1ull << 30);
    if (fsize) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the bound fails with EFBIG instead
      const struct rlimit rl = {fsize, fsize};
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("LUMENFORGE_LOG_CONSOLE", "1", 1);
    unsetenv("LUMENFORGE_CRASH_TEST");
    for (auto& e : env)
      if (e.first[0] == '-')
        unsetenv(e.first.c_str() + 1);
      else if (e.first[0] != '@')
        setenv(e.first.c_str(), e.second.c_str(), 1);
    // Both appending: neither stream writes over what the other wrote.
    if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stdout) || !freopen(log.c_str(), "a", stderr))
      _exit(96);
    if (nobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(94);
    std::vector<char*> argv = {(char*)exe.c_str()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(95);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), read_text(log)};
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of text that name path.
int lines_naming(const std::string& text, const std::string& path) {
  int n = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.substr(at, end - at).find(path) != std::string::npos) n++;
    at = end;
  }
  return n;
}

std::string small_rom(const TempDir& dir) {
  testsupport::RomImage r(testsupport::RomLayout::LoRom, 64 * 1024);
  // An endless loop at the reset vector.
  r.put(0x8000, {0x78, 0x18, 0xFB, 0x80, 0xFE});  // SEI, CLC, XCE, BRA -2
  r.set_reset(0x8000);
  r.finish();
  std::string path = dir.file("loop.sfc");
  write_text(path, std::string(r.data.begin(), r.data.end()));
  return path;
}

// A ROM that stores to work RAM ($0010) in an endless loop.
std::string wram_store_rom(const TempDir& dir) {
  testsupport::RomImage r(testsupport::RomLayout::LoRom, 64 * 1024);
  r.put(0x8000, {0x78, 0x18, 0xFB, 0xE2, 0x20,  // SEI, CLC, XCE, SEP #$20
                 0xA9, 0x01, 0x8D, 0x10, 0x00,  // LDA #1, STA $0010
                 0x80, 0xF9});                  // BRA back to the store
  r.set_reset(0x8000);
  r.finish();
  std::string path = dir.file("store.sfc");
  write_text(path, std::string(r.data.begin(), r.data.end()));
  return path;
}

// A ROM whose screen is the backdrop colour only: white, full brightness.
std::string white_rom(const TempDir& dir) {
  testsupport::RomImage r(testsupport::RomLayout::LoRom, 64 * 1024);
  r.put(0x8000, {0x78, 0x18, 0xFB,                    // SEI, CLC, XCE (native, 8-bit A)
                 0xA9, 0x00, 0x8D, 0x21, 0x21,        // CGADD = 0
                 0xA9, 0xFF, 0x8D, 0x22, 0x21,        // colour 0 low
                 0xA9, 0x7F, 0x8D, 0x22, 0x21,        // colour 0 high: white
                 0xA9, 0x0F, 0x8D, 0x00, 0x21,        // INIDISP: screen on, brightness 15
                 0x80, 0xFE});                        // BRA to itself
  r.set_reset(0x8000);
  r.finish();
  std::string path = dir.file("white.sfc");
  write_text(path, std::string(r.data.begin(), r.data.end()));
  return path;
}

// Decodes the capture's PNG (8-bit RGB, filter 0 rows) to 0xRRGGBB pixels.
bool read_capture_png(const std::string& path, int* w, int* h, std::vector<uint32_t>* px) {
  std::string f = read_text(path);
  if (f.size() < 33) return false;
  const uint8_t* d = (const uint8_t*)f.data();
  auto be = [&](size_t o) { return (uint32_t)d[o] << 24 | d[o + 1] << 16 | d[o + 2] << 8 | d[o + 3]; };
  *w = (int)be(16), *h = (int)be(20);
  std::vector<uint8_t> idat;
  for (size_t at = 8; at + 12 <= f.size();) {
    uint32_t len = be(at);
    if (memcmp(d + at + 4, "IDAT", 4) == 0) idat.insert(idat.end(), d + at + 8, d + at + 8 + len);
    at += 12 + len;
  }
  std::vector<uint8_t> raw((size_t)(*w * 3 + 1) * *h);
  uLongf n = (uLongf)raw.size();
  if (uncompress(raw.data(), &n, idat.data(), (uLong)idat.size()) != Z_OK) return false;
  px->resize((size_t)*w * *h);
  for (int y = 0; y < *h; y++)
    for (int x = 0; x < *w; x++) {
      const uint8_t* p = &raw[(size_t)y * (*w * 3 + 1) + 1 + (size_t)x * 3];
      (*px)[(size_t)y * *w + x] = (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
    }
  return true;
}

bool parses(const std::string& path) {
  testsupport::Json j;
  std::string err;
  return testsupport::json_parse(read_text(path), &j, &err);
}
}  // namespace

TEST(Program, HelpAndBadOptions) {
  TempDir dir;
  RunResult r = run(dir, {"--help", "--config", dir.file("c.ini")});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: " STARWARD_EXE " [options] [<rom>]"), std::string::npos) << r.out;
  r = run(dir, {"--config", dir.file("c.ini"), "--bogus"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("unknown option: --bogus\n\nusage: "), std::string::npos) << r.out;
  // Bad numbers end the start-up with the usage text and status 2, before any
  // ROM is looked for: a headless run is never left without its end.
  struct Bad {
    const char* option;
    const char* value;
    const char* message;
  } bad[] = {{"--capture-size", "9x9", "--capture-size expects WxH, got '9x9'\n"},
             {"--exit-at-frame", "abc", "--exit-at-frame expects a number, got 'abc'\n\nusage: "},
             {"--exit-at-frame", "-", "got '-'\n\nusage: "}};
  for (const Bad& b : bad) {
    r = run(dir, {"--config", dir.file("c.ini"), "--no-launcher", b.option, b.value, dir.file("none.sfc")});
    EXPECT_EQ(r.status, 2) << b.option << " " << b.value << "\n" << r.out;
    EXPECT_TRUE(has(r.out, b.message)) << b.option << " " << b.value << "\n" << r.out;
  }
}

// A frame limit of 0 or less is no limit (the run goes on to its RUN_FRAMES);
// text after the number is ignored.
TEST(Program, FrameLimitsOfZeroOrLessAreNoLimit) {
  TempDir dir;
  const std::string rom = small_rom(dir);
  struct Case {
    const char* value;
    const char* end;
  } cases[] = {{"0", "after 4 frames"}, {"-1", "after 4 frames"}, {"-7 frames", "after 4 frames"},
               {"6th", "after 6 frames"}};
  for (const Case& c : cases) {
    RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--exit-at-frame", c.value, rom},
                      {{"LUMENFORGE_RUN_FRAMES", "4"}});
    EXPECT_EQ(r.status, 0) << c.value << "\n" << r.out;
    EXPECT_TRUE(has(r.out, std::string("exit: RUN_FRAMES reached ") + c.end)) << c.value << "\n" << r.out;
  }
}

// VOLUME_DEMO steps the volume down once, at the frame its whole decimal
// number names; any other value never does (the settings file keeps 50).
TEST(Program, VolumeDemoStepsDownAtItsFrame) {
  TempDir dir;
  const std::string rom = small_rom(dir);
  for (const std::string value : {"2", " 2", "+2", "2x", "abc"}) {
    SCOPED_TRACE("\"" + value + "\"");
    write_text(dir.file("c.ini"), "[Sound]\nVolume=50\n");
    RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--exit-at-frame", "5", rom},
                      {{"LUMENFORGE_VOLUME_DEMO", value}});
    EXPECT_EQ(r.status, 0) << r.out;
    std::string ini = read_text(dir.file("c.ini"));
    ini.erase(std::remove(ini.begin(), ini.end(), ' '), ini.end());
    EXPECT_TRUE(has(ini, value == "2" ? "Volume=45" : "Volume=50")) << ini;
  }
}

TEST(Program, EmptyTruncatedAndMissingRoms) {
  TempDir dir;
  write_text(dir.file("empty.sfc"), "");
  write_text(dir.file("short.sfc"), std::string(100, '\x42'));
  struct Case {
    const char* file;
  } cases[] = {{"empty.sfc"}, {"short.sfc"}, {"missing.sfc"}};
  for (const Case& c : cases) {
    RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), dir.file(c.file)});
    EXPECT_NE(r.status, 0) << c.file << "\n" << r.out;
    EXPECT_LT(r.status, 128) << "crashed on " << c.file << "\n" << r.out;
    EXPECT_NE(r.out.find("Error: unable to load rom"), std::string::npos) << c.file << "\n" << r.out;
  }
}

// A debug port is a whole number 1..65535, nothing before or after its digits;
// any other value is told and ignored, and the run goes on.
TEST(Program, AnInvalidDebugPortIsTold) {
  TempDir dir;
  const std::string rom = small_rom(dir);
  struct Case {
    const char* port;
    bool told;
  } cases[] = {{"65535", false}, {" 80", true}, {"+80", true}, {"80x", true}, {"65536", true}, {"0", true}};
  for (const Case& c : cases) {
    RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), rom},
                      {{"LUMENFORGE_DEBUG_PORT", c.port}, {"LUMENFORGE_RUN_FRAMES", "2"}});
    EXPECT_EQ(r.status, 0) << c.port << "\n" << r.out;
    EXPECT_EQ(has(r.out, std::string("[main] Ignoring invalid LUMENFORGE_DEBUG_PORT='") + c.port + "'\n"), c.told)
        << "'" << c.port << "'\n" << r.out;
  }
}

// A start-up step that fails ends the run with status 1 after its own line:
// no fatal message box, no fatal recorded, so no crash report is kept.
TEST(Program, StartUpFailuresEndWithTheirLineAndStatusOne) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    const char* line;
  } cases[] = {
      {"sdl", {{"SDL_VIDEODRIVER", "no-such-driver"}}, "Failed to init SDL: "},
      {"sound", {{"SDL_AUDIO_DRIVER", "disk"}, {"SDL_AUDIO_DISK_OUTPUT_FILE", "no-such-folder/out.raw"}},
       "Failed to open audio device: "},
      {"scripting port", {{"LUMENFORGE_LUA_PORT", "5000"}}, "[lua] This build does not include local scripting control\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> env = c.env;
    env.push_back({"LUMENFORGE_RUN_FRAMES", "2"});
    RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), small_rom(dir)}, env);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
    EXPECT_TRUE(has(r.out, c.line)) << c.what << "\n" << r.out;
    EXPECT_FALSE(has(r.out, "FATAL")) << c.what << "\n" << r.out;
    EXPECT_FALSE(has(r.out, "crash report preserved")) << c.what << "\n" << r.out;
    for (const std::string& name : folder_names(dir.path()))
      EXPECT_NE(name.rfind("crash_report_", 0), 0u) << c.what << ": " << name;
  }
}

TEST(Program, HeadlessRunCapturesFramesAndAudio) {
  TempDir dir;
  std::string rom = small_rom(dir);
  RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"), "--capture-size",
                    "64x56", "--capture-wav", dir.file("a.wav"), "--exit-at-frame", "5", rom});
  ASSERT_EQ(r.status, 0) << r.out;
  for (int n = 1; n <= 5; n++) {
    char name[32];
    snprintf(name, sizeof name, "cap/frame_%06d.png", n);
    EXPECT_TRUE(file_exists(dir.file(name))) << name;
  }
  EXPECT_EQ(read_text(dir.file("a.wav")).size(), 44u + 4u * (799 + 798 + 799 + 799 + 798));
  EXPECT_NE(r.out.find("capture: 5 frames written, 3993 audio samples, present size 64x56"), std::string::npos) << r.out;
  // The exit lines of the audio unit and the execution report.
  EXPECT_NE(r.out.find("{\"lumenforge_audio_services\":{\"provider\":\"native-sample-mixer\",\"sample_calls\":"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"lumenforge_execution\":{\"event\":\"exit\""), std::string::npos) << r.out;
  EXPECT_TRUE(parses(dir.file("last_run_report.json")));
}

// The program's exit line counts the instructions the interpreter executed
// and their cycles (SEI, CLC and XCE of 2 cycles, then STP and BRA of 3 each
// time a run goes on past the STP; the steps the core stands stopped are
// none).
TEST(Program, ExitLineCountsTheInterpretersInstructions) {
  TempDir dir;
  testsupport::RomImage img(testsupport::RomLayout::LoRom, 64 * 1024);
  img.put(0x8000, {0x78, 0x18, 0xFB, 0xDB, 0x80, 0xFD});  // SEI, CLC, XCE; STP, BRA back to the STP
  img.set_reset(0x8000);
  img.finish();
  const std::string rom = dir.file("stop.sfc");
  write_text(rom, std::string(img.data.begin(), img.data.end()));
  RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--exit-at-frame", "3", rom});
  ASSERT_EQ(r.status, 0) << r.out;
  auto number = [&](const std::string& key) {
    const size_t at = r.out.find("\"" + key + "\":");
    return at == std::string::npos ? 0ull : std::stoull(r.out.substr(at + key.size() + 3));
  };
  const unsigned long long executed = number("interpreted_instructions");
  EXPECT_GE(executed, 4u) << r.out;
  EXPECT_EQ(number("interpreted_bus_cycles"), 3 * executed - 3) << r.out;
}

// Without a display and without SDL_VIDEODRIVER a headless run through the SDL
// presenter picks the "dummy" video driver itself (the OpenGL presenter's
// "offscreen" one: host_av's ProgramWindow tests).
TEST(Program, HeadlessCaptureChoosesItsVideoDriver) {
  TempDir dir;
  std::string rom = white_rom(dir);
  write_text(dir.file("c.ini"), kSoftwarePresenter);
  RunResult r = run(dir,
                    {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"), "--capture-size",
                     "320x240", "--capture-from", "5", "--exit-at-frame", "5", rom},
                    {{"-SDL_VIDEODRIVER", ""}, {"-DISPLAY", ""}, {"-WAYLAND_DISPLAY", ""}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "SDL init ok: video=dummy")) << r.out;
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  ASSERT_TRUE(read_capture_png(dir.file("cap/frame_000005.png"), &w, &h, &px)) << r.out;
  EXPECT_EQ(px[(size_t)120 * w + 160] & 0xF8F8F8, 0xF8F8F8u);
}

TEST(Program, PresenterKeepsTheAspectInTheCapture) {
  struct Case {
    const char* aspect;
    int x, w;
  } cases[] = {{"0", 160, 960}, {"1", 228, 823}, {"2", 280, 720}};
  for (const Case& c : cases) {
    TempDir dir;
    std::string rom = white_rom(dir);
    write_text(dir.file("c.ini"), std::string(kSoftwarePresenter) + "DisplayAspect = " + c.aspect + "\n");
    RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"),
                            "--capture-size", "1280x720", "--capture-from", "5", "--exit-at-frame", "5", rom});
    ASSERT_EQ(r.status, 0) << r.out;
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    ASSERT_TRUE(read_capture_png(dir.file("cap/frame_000005.png"), &w, &h, &px)) << r.out;
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 720);
    for (int y : {0, 360, 719}) {
      EXPECT_EQ(px[(size_t)y * w + c.x - 1] & 0xF8F8F8, 0u) << "aspect " << c.aspect << " y " << y;
      EXPECT_EQ(px[(size_t)y * w + c.x] & 0xF8F8F8, 0xF8F8F8u) << "aspect " << c.aspect << " y " << y;
      EXPECT_EQ(px[(size_t)y * w + c.x + c.w - 1] & 0xF8F8F8, 0xF8F8F8u) << "aspect " << c.aspect;
      EXPECT_EQ(px[(size_t)y * w + c.x + c.w] & 0xF8F8F8, 0u) << "aspect " << c.aspect;
    }
  }
}

// The drill logs its value as it was given, however long (any value but
// "die" raises SIGSEGV).
TEST(Program, CrashDrillLeavesReports) {
  TempDir dir;
  std::string rom = small_rom(dir);
  const std::string mode = "segv-" + std::string(120, 'x');
  RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"), "--capture-size",
                    "64x56", "--exit-at-frame", "400", rom},
              {{"LUMENFORGE_CRASH_TEST", mode}});
  EXPECT_EQ(r.status, 128 + SIGSEGV) << r.out;
  EXPECT_TRUE(has(r.out, "] LUMENFORGE_CRASH_TEST firing (mode=" + mode + ")\n")) << r.out;
  EXPECT_NE(r.out.find("*** CRASH (signal 11) in recomp func: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[post_mortem] crash report preserved: ./crash_report_"), std::string::npos) << r.out;
  EXPECT_TRUE(parses(dir.file("last_run_report.json")));
  FILE* p = popen(("ls '" + dir.path() + "' | grep '^crash_report_.*json$'").c_str(), "r");
  char buf[256] = "";
  ASSERT_NE(p, nullptr);
  bool got = fgets(buf, sizeof buf, p) != nullptr;
  pclose(p);
  ASSERT_TRUE(got);
  std::string name(buf);
  name.erase(name.find_last_not_of('\n') + 1);
  EXPECT_TRUE(parses(dir.file(name)));
}

// A state written by the machine under the program's own binding (the beam
// scheduler) loads from the command line; a damaged one is refused, and in
// headless capture that ends the run with status 3.
TEST(Program, LoadAndResumeStates) {
  TempDir dir;
  std::string rom = white_rom(dir);
  std::string bytes = read_text(rom);
  game_info_bind(beam_game_info_build("starwardsaga", "save"));
  ASSERT_NE(SnesInit((const uint8_t*)bytes.data(), bytes.size()), nullptr);
  beam_scheduler_reset();
  for (int k = 0; k < 10; k++) machine_run_frame(0);
  const std::string state = dir.file("good.sav");
  ASSERT_TRUE(save_state_write_file(state.c_str())) << save_state_last_error();
  machine_destroy();
  game_info_bind(nullptr);
  write_text(dir.file("bad.sav"), "SLTR garbage");

  RunResult ok = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"),
                           "--exit-at-frame", "3", "--load-state", state, rom});
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_NE(ok.out.find("load state " + state + ": loaded"), std::string::npos) << ok.out;
  EXPECT_TRUE(file_exists(state));   // --load-state keeps its file

  RunResult bad = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap2"),
                            "--exit-at-frame", "3", "--load-state", dir.file("bad.sav"), rom});
  EXPECT_EQ(bad.status, 3) << bad.out;
  EXPECT_NE(bad.out.find("FAILED to load"), std::string::npos) << bad.out;

  RunResult resumed = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap3"),
                                "--exit-at-frame", "3", "--resume-state", state, rom});
  EXPECT_EQ(resumed.status, 0) << resumed.out;
  EXPECT_NE(resumed.out.find("resume state " + state + ": loaded"), std::string::npos) << resumed.out;
  EXPECT_FALSE(file_exists(state));  // --resume-state deletes its file once loaded
}

// MSU-1 packs in the program: a ROM that starts track 1 (with repeat) hears
// it in the captured audio when LUMENFORGE_MSU1 finds the pack, beside the
// ROM in the automatic mode ("msu-1.pcm" next to "msu.sfc") or in a named
// folder; the console's own sound is silent here, so every captured frame
// that is not silence is the track's.
TEST(Program, Msu1PackPlaysInTheCapturedAudio) {
  struct Case {
    const char* msu1;  // LUMENFORGE_MSU1 (null: unset); "@" stands for the pack folder
    bool beside_rom;   // the track lies beside the ROM, else in the pack folder as "game-1.pcm"
    bool plays;
  } cases[] = {{"1", true, true}, {"Auto", true, true}, {"@", false, true}, {nullptr, true, false}};
  for (const Case& c : cases) {
    TempDir dir;
    testsupport::RomImage r(testsupport::RomLayout::LoRom, 64 * 1024);
    r.put(0x8000, {0x78, 0x18, 0xFB,                // SEI, CLC, XCE
                   0xA9, 0x01, 0x8D, 0x04, 0x20,    // track low = 1
                   0xA9, 0x00, 0x8D, 0x05, 0x20,    // track high = 0: open track 1
                   0xA9, 0x03, 0x8D, 0x07, 0x20,    // play with repeat
                   0x80, 0xFE});                    // BRA to itself
    r.set_reset(0x8000);
    r.finish();
    const std::string rom = dir.file("msu.sfc");
    write_text(rom, std::string(r.data.begin(), r.data.end()));
    std::string track = "MSU1" + std::string(4, '\0');  // header, loop point 0
    for (int k = 0; k < 8000; k++) track += std::string("\x34\x12\xCC\xED", 4);  // left 0x1234, right -0x1234
    ASSERT_EQ(mkdir(dir.file("pack").c_str(), 0755), 0);
    write_text(c.beside_rom ? dir.file("msu-1.pcm") : dir.file("pack/game-1.pcm"), track);
    std::vector<std::pair<std::string, std::string>> env;
    if (c.msu1) env.push_back({"LUMENFORGE_MSU1", std::string(c.msu1) == "@" ? dir.file("pack") : c.msu1});
    RunResult run_result = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"),
                                     "--capture-size", "64x56", "--capture-wav", dir.file("a.wav"), "--exit-at-frame", "5",
                                     rom},
                               env);
    ASSERT_EQ(run_result.status, 0) << run_result.out;
    const std::string wav = read_text(dir.file("a.wav"));
    ASSERT_GT(wav.size(), 44u);
    size_t track_frames = 0, silent_frames = 0;
    for (size_t at = 44; at + 4 <= wav.size(); at += 4) {
      int16_t left = int16_t((uint8_t)wav[at] | (uint8_t)wav[at + 1] << 8);
      int16_t right = int16_t((uint8_t)wav[at + 2] | (uint8_t)wav[at + 3] << 8);
      if (left == 0x1234 && right == -0x1234) track_frames++;
      if (left == 0 && right == 0) silent_frames++;
    }
    const size_t frames = (wav.size() - 44) / 4;
    const char* label = c.msu1 ? c.msu1 : "(unset)";
    if (c.plays) {
      EXPECT_EQ(track_frames + silent_frames, frames) << label;
      EXPECT_GT(track_frames, frames * 3 / 4) << label << "\n" << run_result.out;
    } else {
      EXPECT_EQ(silent_frames, frames) << label;
    }
  }
}

TEST(Program, ScriptQuitAndTimeoutStatuses) {
  TempDir dir;
  std::string rom = small_rom(dir);
  write_text(dir.file("quit.txt"), "wait 2\nrenderer toggle\nquit\n");
  RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"), "--capture-size",
                    "64x56", "--script", dir.file("quit.txt"), rom});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("exit: script quit"), std::string::npos) << r.out;
  // The line renderer, as the PPU names it, in the script's log and the exit report.
  EXPECT_NE(r.out.find(" renderer=new\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("frame service: implementation=span-ppu "), std::string::npos) << r.out;
  write_text(dir.file("wait.txt"), "until 100 == 55 3\n");
  r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"), "--capture-size",
                "64x56", "--script", dir.file("wait.txt"), rom});
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("timed out after 3 frames"), std::string::npos) << r.out;
}

// A script may come through a pipe (a shell's <(...), a FIFO): it is read
// until its writer closes it, however long the writer takes.
TEST(Program, AScriptIsReadWholeThroughAPipe) {
  TempDir dir;
  const std::string rom = small_rom(dir);
  const pid_t writer = testsupport::fifo_writer(dir.file("script.fifo"), "wait 2\nrenderer toggle\n", "quit\n");
  ASSERT_GT(writer, 0);
  RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"),
                          "--capture-size", "64x56", "--exit-at-frame", "600", "--script", dir.file("script.fifo"), rom});
  int st = 0;
  waitpid(writer, &st, 0);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "script: loaded 2 entries from '" + dir.file("script.fifo") + "'\n")) << r.out;
  EXPECT_TRUE(has(r.out, "exit: script quit")) << r.out;
}

// A capture option given is its value, even an empty one (which names no
// folder and no file it can make); only the environment's empty value counts
// as none.
TEST(Program, AnEmptyCaptureOptionIsItsValue) {
  TempDir dir;
  const std::string rom = small_rom(dir);
  write_text(dir.file("c.ini"), kSoftwarePresenter);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    int status;
    const char* message;
  } const cases[] = {
      {{"--capture-out", ""}, {{"LUMENFORGE_CAPTURE_OUT", dir.file("cap")}}, 3,
       "capture: cannot create frame directory ''\n"},
      {{"--capture-wav", ""}, {{"LUMENFORGE_CAPTURE_WAV", dir.file("a.wav")}}, 3, "capture: cannot start WAV ''\n"},
      {{}, {{"LUMENFORGE_CAPTURE_OUT", ""}, {"LUMENFORGE_CAPTURE_WAV", ""}, {"LUMENFORGE_RUN_FRAMES", "2"}}, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--no-launcher", "--config", dir.file("c.ini")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(rom);
    RunResult r = run(dir, args, c.env);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_TRUE(has(r.out, c.message)) << r.out;
    if (!*c.message) EXPECT_FALSE(has(r.out, "capture:")) << r.out;
    EXPECT_FALSE(file_exists(dir.file("cap")) || file_exists(dir.file("a.wav"))) << r.out;
  }
}

// A ROM that cannot be loaded ends in the fatal "unable to load rom" alone:
// one the cartridge loader refuses after "SnesInit: FAILED", an empty one
// before the machine is made (made from no bytes, it would be the console
// without a cartridge), one whose read fails (the process's own memory).
// Each was accepted from the command line, so each is remembered in rom.cfg
// before the load fails, as one that loads is.
TEST(Program, BadRomsEndInTheFatalAndAreRememberedAsAccepted) {
  TempDir dir;
  const std::string exe = program_copy(dir.path());
  std::string noise(1000, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = char((x = x * 1103515245 + 12345) >> 16);
  write_text(dir.file("random.sfc"), noise);
  write_text(dir.file("empty.sfc"), "");
  write_text(dir.file("cut.sfc"), read_text(small_rom(dir)).substr(0, 20000));
  ASSERT_EQ(symlink("/proc/self/mem", dir.file("mem.sfc").c_str()), 0);
  struct Case {
    const char* file;
    bool mapped;  // handed to the cartridge loader
  } cases[] = {{"missing.sfc", false}, {"random.sfc", true}, {"empty.sfc", false}, {"cut.sfc", true},
               {"mem.sfc", false}};
  for (const Case& c : cases) {
    unlink(dir.file("rom.cfg").c_str());
    RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"),
                            "--exit-at-frame", "2", dir.file(c.file)},
                      {}, exe);
    EXPECT_EQ(r.status, 1) << c.file << "\n" << r.out;
    EXPECT_EQ(has(r.out, "SnesInit: FAILED"), c.mapped) << c.file << "\n" << r.out;
    EXPECT_FALSE(has(r.out, "SnesInit: ok")) << c.file << "\n" << r.out;
    EXPECT_FALSE(has(r.out, "rom: '")) << c.file << "\n" << r.out;
    EXPECT_TRUE(has(r.out, "Error: unable to load rom\n")) << c.file << "\n" << r.out;
    EXPECT_TRUE(has(r.out, "FATAL: unable to load rom\n")) << c.file << "\n" << r.out;
    EXPECT_EQ(read_text(dir.file("rom.cfg")), dir.file(c.file) + "\n") << c.file;
  }
  RunResult good = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"),
                             "--exit-at-frame", "2", dir.file("loop.sfc")},
                       {}, exe);
  EXPECT_EQ(good.status, 0) << good.out;
  EXPECT_EQ(read_text(dir.file("rom.cfg")), dir.file("loop.sfc") + "\n");
}

// A FIFO, /dev/zero or a 1 GiB file as the ROM or --load-state, a FIFO or
// /dev/zero as --script or keybinds.ini: each refused (the ROM through the
// fatal, --script with its own line alone, keybinds.ini in silence, the others
// with their name and the reason); nothing waits and nothing reads without
// end. A 1 GiB --script or keybinds.ini is read line by line (its NUL bytes
// hold nothing). A
// FIFO or a device as config.ini or an included file cannot be opened (a
// warning, and the defaults stay); a large one is read whole, and one that
// does not fit in memory ends the start-up. (Two frames in a window: the defaults ask for
// OpenGL, which a headless capture on the dummy video driver cannot have.)
TEST(Program, SpecialFilesAreRefusedAtStartUp) {
  TempDir dir;
  const std::string rom = small_rom(dir);
  for (const testsupport::SpecialFile& f : testsupport::make_special_files(dir.path(), "keybinds.ini")) {
    const std::string folder = f.path.substr(0, f.path.rfind('/'));
    const std::string exe = program_copy(folder);
    const std::string why = f.path + ": " + f.reason;
    const std::vector<std::string> base = {"--no-launcher"};
    auto with = [&](std::vector<std::string> more) {
      std::vector<std::string> a = base;
      a.insert(a.end(), more.begin(), more.end());
      return a;
    };
    write_text(dir.file("include.ini"), "!include " + std::string(f.kind) + "/keybinds.ini\n");
    const bool opens = f.kind == std::string("sparse");
    const bool endless = f.kind == std::string("zero");
    const int settings_status = opens ? 1 : 0;
    const std::string no_memory = "Error: malloc failed\n";
    struct Case {
      const char* what;
      std::vector<std::string> args;
      int status;
      std::string message;
    } cases[] = {
        {"rom", with({"--config", dir.file("c.ini"), f.path}), 1, "Error: unable to load rom\n"},
        {"config", with({"--config", f.path, rom}), settings_status,
         opens ? no_memory : "Warning: Unable to read config file " + f.path + "\n"},
        {"include", with({"--config", dir.file("include.ini"), rom}), settings_status,
         opens ? no_memory : "Warning: Unable to read " + f.path + "\n"},
        // Skipped silently: the default keys stay.
        {"keybinds", with({"--config", dir.file("c.ini"), rom}), 0,
         opens ? "[Keybinds] Loaded " + f.path + "\n" : ""},
        // In a window the game goes on after the failure's line.
        {"load-state", with({"--config", dir.file("c.ini"), "--load-state", f.path, rom}), 0,
         "load state " + f.path + ": FAILED to load"},
        // A large script is read line by line (its NUL bytes hold no command);
        // a FIFO nobody writes to is an empty one.
        {"script", with({"--config", dir.file("c.ini"), "--script", f.path, rom}), endless ? 3 : 0,
         endless ? "script: cannot open '" + f.path + "'\n" : ""},
    };
    for (const Case& c : cases) {
      RunResult r = run(dir, c.args, {{"LUMENFORGE_RUN_FRAMES", "2"}}, exe);
      EXPECT_EQ(r.status, c.status) << f.kind << " " << c.what << "\n" << r.out;
      EXPECT_TRUE(has(r.out, c.message)) << f.kind << " " << c.what << "\n" << r.out;
      if (c.what[0] == 'k' || c.what[0] == 's')  // nothing beside its own line (and the keys' load)
        EXPECT_EQ(lines_naming(r.out, f.path), (c.message.empty() ? 0 : 1) + (opens && c.what[0] == 's' ? 1 : 0))
            << f.kind << " " << c.what << "\n" << r.out;
      EXPECT_FALSE(has(r.out, "Warning: " + why)) << f.kind << " " << c.what << "\n" << r.out;
    }
  }
}

// A settings file read at start-up that opens but cannot be read whole (a
// folder, a read error) ends the start-up with the fatal message, whether it
// is config.ini, a file it includes or config.local.ini; nothing is played
// with the defaults in its place.
TEST(Program, SettingsFilesThatOpenButCannotBeReadEndTheStart) {
  TempDir dir;
  const std::string rom = small_rom(dir);
  for (const char* d : {"folder.ini", "sub", "local", "local/config.local.ini"})
    ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0);
  // Reading the process's own memory at offset 0 fails (EIO), for root too.
  ASSERT_EQ(symlink("/proc/self/mem", dir.file("mem.ini").c_str()), 0);
  write_text(dir.file("includes-folder.ini"), "[Sound]\nVolume = 40\n!include sub\n");
  write_text(dir.file("includes-mem.ini"), "!include mem.ini\n");
  write_text(dir.file("c.ini"), "[General]\n");
  const std::string folder = "it is a directory, not a regular file";
  struct Case {
    std::string config, cwd, bad, reason;
  } cases[] = {
      {dir.file("folder.ini"), dir.path(), dir.file("folder.ini"), folder},
      {dir.file("includes-folder.ini"), dir.path(), dir.file("sub"), folder},
      {dir.file("includes-mem.ini"), dir.path(), dir.file("mem.ini"), "reading it failed: Input/output error"},
      {dir.file("c.ini"), dir.file("local"), "config.local.ini", folder},
  };
  for (const Case& c : cases) {
    RunResult r = run(dir, {"--no-launcher", "--config", c.config, "--capture-out", dir.file("cap"),
                            "--exit-at-frame", "2", rom},
                      {{"@cwd", c.cwd}});
    EXPECT_EQ(r.status, 1) << c.bad << "\n" << r.out;
    EXPECT_TRUE(has(r.out, "Error: fread failed\n")) << c.bad << "\n" << r.out;
    EXPECT_FALSE(has(r.out, c.reason)) << c.bad << "\n" << r.out;
    EXPECT_FALSE(has(r.out, "[Launcher] ROM: ")) << c.bad << "\n" << r.out;
  }
}

// config.ini, a file it includes and config.local.ini are read whole, however
// large: a setting after two MiB of comments is in force.
TEST(Program, SettingsFilesOfAnySizeAreRead) {
  TempDir dir;
  const std::string rom = small_rom(dir);
  std::string big;
  while (big.size() < (2u << 20)) big += "# " + std::string(77, '-') + "\n";
  big += "[Sound]\nAudioFreq = 22050\n";
  ASSERT_EQ(mkdir(dir.file("local").c_str(), 0755), 0);
  write_text(dir.file("big.ini"), big);
  write_text(dir.file("includes-big.ini"), "!include big.ini\n");
  write_text(dir.file("local/config.local.ini"), big);
  write_text(dir.file("c.ini"), "[General]\n");
  struct Case {
    std::string config, cwd;
  } cases[] = {
      {dir.file("big.ini"), dir.path()},
      {dir.file("includes-big.ini"), dir.path()},
      {dir.file("c.ini"), dir.file("local")},
  };
  for (const Case& c : cases) {
    RunResult r = run(dir, {"--no-launcher", "--config", c.config, "--exit-at-frame", "2", rom}, {{"@cwd", c.cwd}});
    EXPECT_EQ(r.status, 0) << c.config << "\n" << r.out.substr(0, 4000);
    EXPECT_TRUE(has(r.out, "audio device opened: freq=22050 ")) << c.config << "\n" << r.out.substr(0, 4000);
  }
}

// What a run was asked to do and could not is a failure, with its reason and
// status 3: a --script that is not there, a --framedump aimed at a file, a
// script's loadstate of a slot with no state.
TEST(Program, ScriptAndDumpFailuresEndWithStatusThree) {
  TempDir dir;
  const std::string rom = small_rom(dir);
  write_text(dir.file("a-file"), "not a folder\n");
  write_text(dir.file("load.txt"), "wait 1\nloadstate 3\nwait 50\nquit\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--script", dir.file("missing.txt")}, "script: cannot open '" + dir.file("missing.txt") + "'\n"},
      {{"--framedump", dir.file("a-file")}, "framedump: cannot use '" + dir.file("a-file") + "': it is not a folder\n"},
      {{"--script", dir.file("load.txt")}, "exit: script loadstate failed"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"),
                                     "--capture-size", "64x56", "--exit-at-frame", "30"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(rom);
    RunResult r = run(dir, args);
    EXPECT_EQ(r.status, 3) << c.message << "\n" << r.out;
    EXPECT_TRUE(has(r.out, c.message)) << r.out;
  }
  EXPECT_EQ(read_text(dir.file("a-file")), "not a folder\n");
}

// A script's savestate that cannot write its slot ends the run as failed,
// like a failed loadstate: the first run shows where slot 3 goes, and a
// folder standing there makes the second run's save fail. The title's
// enveloped state fails without a line of its own; the script tells it, and
// nothing further does.
TEST(Program, AScriptSaveThatFailsEndsWithStatusThree) {
  TempDir dir;
  const std::string rom = small_rom(dir);
  write_text(dir.file("save.txt"), "wait 1\nsavestate 3\nwait 5\nquit\n");
  const std::vector<std::string> args = {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out",
                                         dir.file("cap"), "--capture-size", "64x56", "--exit-at-frame", "30",
                                         "--script", dir.file("save.txt"), rom};
  RunResult first = run(dir, args);
  ASSERT_EQ(first.status, 0) << first.out;
  const std::string said = "*** Saving slot 3: ";
  const size_t at = first.out.find(said);
  ASSERT_NE(at, std::string::npos) << first.out;
  const std::string shown = first.out.substr(at + said.size(), first.out.find('\n', at) - at - said.size());
  const std::string slot = shown[0] == '/' ? shown : dir.file(shown);
  ASSERT_EQ(unlink(slot.c_str()), 0) << slot;
  ASSERT_EQ(mkdir(slot.c_str(), 0755), 0) << slot;
  RunResult second = run(dir, args);
  EXPECT_EQ(second.status, 3) << second.out;
  EXPECT_TRUE(has(second.out, "savestate 3 failed")) << second.out;
  EXPECT_FALSE(has(second.out, "Save write error")) << second.out;
  EXPECT_FALSE(has(second.out, "savestate save of slot")) << second.out;
  EXPECT_TRUE(has(second.out, "exit: script savestate failed")) << second.out;
}

// tools/run given a ROM that is not there, a folder, an empty file or one
// whose read fails stops with the reason: nothing is built (its build folder
// is never made) and nothing is started.
TEST(Program, ToolsRunStopsBeforeBuildingWhenTheRomCannotBeRead) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("roms").c_str(), 0755), 0);
  write_text(dir.file("empty.sfc"), "");
  const std::string tools_run = std::string(STARWARD_SOURCE_DIR) + "/tools/run";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"missing.sfc"}, "tools/run: cannot play " + dir.file("missing.sfc") + ": no such file\n"},
      {{"--no-launcher", "--rom", dir.file("roms")},
       "tools/run: cannot play " + dir.file("roms") + ": a folder, not a ROM image\n"},
      {{"empty.sfc"}, "tools/run: cannot play " + dir.file("empty.sfc") + ": the file is empty\n"},
      // Opens, but its first read fails (the reading process's own page 0).
      {{"/proc/self/mem"}, "tools/run: cannot play /proc/self/mem: cannot be read (Input/output error)\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run(dir, c.args, {{"STARWARD_BUILD_DIR", dir.file("build")}, {"-STARWARD_BUILD_TARGET", ""}},
                      tools_run);
    EXPECT_EQ(r.status, 1) << c.message << "\n" << r.out;
    EXPECT_TRUE(has(r.out, c.message)) << r.out;
    EXPECT_FALSE(has(r.out, "interpreter floor")) << r.out;
    EXPECT_FALSE(file_exists(dir.file("build"))) << "tools/run built for " << c.message;
  }
}

// A packed file named as the ROM on the command line is used anyway, as any
// image that fails the check: the cartridge loader maps it and the machine
// runs its bytes to the end of the run. Each is padded past the loader's
// 32 KiB so that only its signature tells it apart.
TEST(Program, ArchivesNamedOnTheCommandLineAreUsedAnyway) {
  TempDir dir;
  std::string noise(32882, '\0');
  uint32_t x = 777;
  for (char& c : noise) c = char((x = x * 1103515245 + 12345) >> 16);
  struct Case {
    const char* file;
    std::string signature;
  } cases[] = {
      {"game.zip", std::string("PK\3\4", 4)},
      {"game.gz", std::string("\x1F\x8B\x08\x00", 4)},
      {"game.7z", std::string("7z\xBC\xAF\x27\x1C", 6)},
      {"game.rar", std::string("Rar!\x1A\x07\x01\x00", 8)},
      {"game.xz", std::string("\xFD" "7zXZ\0", 6)},
      {"game.tar", "game.sfc" + std::string(249, '\0') + std::string("ustar\0" "00", 8)},
  };
  for (const Case& c : cases) {
    write_text(dir.file(c.file), c.signature + noise.substr(c.signature.size()));
    RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"),
                            "--capture-size", "64x56", "--exit-at-frame", "120", dir.file(c.file)});
    EXPECT_EQ(r.status, 0) << c.file << "\n" << r.out;
    EXPECT_TRUE(has(r.out, "SnesInit: ok")) << c.file << "\n" << r.out;
    EXPECT_TRUE(has(r.out, "exit: RUN_FRAMES reached after 120 frames")) << c.file << "\n" << r.out;
    EXPECT_FALSE(has(r.out, "Error: ")) << c.file << "\n" << r.out;
  }
}

// The files the diagnostics, the screenshot and the captures write at a path
// they are given, written where the name leads: through a link (to the file
// it leads to, the link left a link), into a FIFO that has a reader or a
// device (a terminal) as they are. Only a FIFO nobody reads is refused, never
// waited on: the output then says only what it says of a file it cannot open
// (most say nothing), and the run goes on, or ends when the file was the
// run's purpose (the WAV capture with status 3, the sound capture with 1).
TEST(Program, DiagnosticOutputsGoWhereTheirNamesLead) {
  TempDir dir;
  const std::string rom = wram_store_rom(dir);
  struct Output {
    const char* env;      // null: --capture-wav
    const char* refused;  // its line for a file it cannot open ("%s": the path); "" for none
    int status;           // the run's, when refused
    const char* starts;   // what a file, a FIFO or a device receives first ("": any bytes)
    int device_status = 0;  // the run's, written into a FIFO or a device (which cannot seek)
    const char* before = "";  // the setting's text before the path
    std::vector<std::pair<std::string, std::string>> also = {};
    const char* written = "";  // its line for a device written ("%s": the path)
  } outputs[] = {
      {"LUMENFORGE_STATE_TRACE", "", 0, "1,"},
      {"LUMENFORGE_FRAME_TIMING", "] could not write frame timing file: %s\n", 0, "frame,present_seconds,"},
      {"LUMENFORGE_PRESENT_LOG", "", 0, "present,frame,alpha,crc32,luma\n"},
      // Told as written only when it was.
      {"LUMENFORGE_PICTURE_LOG", "", 0, "picture,frame,seconds,interval_ms,alpha\n", 0, "", {}, " rows to %s\n"},
      {"LUMENFORGE_SCREENSHOT", "] screenshot: cannot open %s\n", 0, "P6\n256 224\n255\n", 0, "", {},
       "] screenshot: wrote %s (256x224) at frame 1\n"},
      {"LUMENFORGE_WRAM_TRACE_FILE", "", 0, "{\"f\":1,\"adr\":\"0x00000\",\"old\":\"0x00\","},
      {"LUMENFORGE_AUDIO_STATS", "", 0, "# ms produced consumed "},
      {"LUMENFORGE_WLOG_ADDR", "", 0, "f", 0, "0:ffff:"},
      {"LUMENFORGE_WLOG", "", 0, "# CALL 0 interp@", 0, "", {{"LUMENFORGE_WLOG_FUNC_PREFIX", "interp@"}}},
      {"LUMENFORGE_DSPOUT", "[dsp_capture] cannot open requested output\n", 1, ""},
      // A terminal takes the header; the size cannot be written back into it.
      {nullptr, "capture: cannot start WAV '%s'\n", 3, "RIFF", 3}};
  for (const Output& o : outputs) {
    const std::string name = o.env ? o.env : "--capture-wav";
    const std::string folder = dir.file(name);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::vector<testsupport::SpecialFile> targets = testsupport::make_output_targets(folder);
    ASSERT_EQ(targets.size(), 3u);
    testsupport::PtyDevice device;
    ASSERT_TRUE(device.ok());
    targets.push_back({"device", device.path(), ""});
    for (const testsupport::SpecialFile& t : targets) {
      const std::string& path = t.path;
      const std::string label = name + " at " + t.kind;
      const std::string kind = t.kind;
      const bool refused = kind == "fifo";
      testsupport::FifoReader reader(kind == "reader" ? path : "");
      std::vector<std::string> args = {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"),
                                       "--capture-size", "64x56", "--exit-at-frame", "3"};
      std::vector<std::pair<std::string, std::string>> env = o.also;
      if (o.env)
        env.push_back({o.env, o.before + path});
      else
        args.insert(args.end(), {"--capture-wav", path});
      args.push_back(rom);
      RunResult r = run(dir, args, env);
      EXPECT_EQ(r.status, refused ? o.status : kind == "link" ? 0 : o.device_status) << label << "\n" << r.out;
      char told[1200];
      snprintf(told, sizeof told, refused ? o.refused : o.written, path.c_str());
      if (*told) EXPECT_TRUE(has(r.out, told)) << label << "\n" << r.out;
      EXPECT_EQ(lines_naming(r.out, path), strstr(refused ? o.refused : o.written, "%s") ? 1 : 0)
          << label << "\n" << r.out;
      if (kind == "device") {
        const std::string& got = device.written();
        EXPECT_EQ(got.rfind(o.starts, 0), 0u) << label << ": " << got.substr(0, 200);
        EXPECT_FALSE(got.empty()) << label;
        continue;
      }
      struct stat st;
      ASSERT_EQ(lstat(path.c_str(), &st), 0) << label;
      EXPECT_EQ(st.st_mode & S_IFMT, testsupport::output_target_type(kind)) << label;
      // The trace and the audio statistics add to the file they find.
      const bool appends = name == "LUMENFORGE_WRAM_TRACE_FILE" || name == "LUMENFORGE_AUDIO_STATS";
      std::string got = kind == "link" ? read_text(folder + "/victim") : reader.written();
      if (kind == "link" && appends) {
        EXPECT_EQ(got.rfind(testsupport::kVictimText, 0), 0u) << label;
        got.erase(0, sizeof testsupport::kVictimText - 1);
      }
      if (refused) {
        EXPECT_EQ(read_text(folder + "/victim"), testsupport::kVictimText) << label;
      } else {
        EXPECT_EQ(got.rfind(o.starts, 0), 0u) << label << ": " << got.substr(0, 200);
        EXPECT_FALSE(got.empty()) << label;
      }
    }
  }
}

// Coverage capture names the running program by the digest of its file,
// found through the program's link of at most 1,022 characters: a program
// whose path is longer is named by an empty digest.
TEST(Program, CoverageNamesTheProgramByItsDigestUpTo1022Characters) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("work").c_str(), 0755), 0);
  const std::string rom = small_rom(dir);
  for (size_t length : {1022u, 1023u}) {
    SCOPED_TRACE(length);
    std::string folder = dir.file("p" + std::to_string(length));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    while (folder.size() + 102 + 100 < length) {
      folder += "/" + std::string(100, 'd');
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    }
    const std::string exe = folder + "/" + std::string(length - folder.size() - 1, 's');
    ASSERT_EQ(exe.size(), length);
    write_text(exe, read_text(STARWARD_EXE));
    chmod(exe.c_str(), 0755);
    const std::string manifest = dir.file("coverage" + std::to_string(length) + ".json");
    RunResult r = run(dir,
                      {"--no-launcher", "--config", dir.file("c.ini"), "--coverage-capture=on", "--exit-at-frame", "2",
                       rom},
                      {{"@cwd", dir.file("work")}, {"LUMENFORGE_TIER2_MANIFEST", manifest}}, exe);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string checkpoint = read_text(manifest);
    const size_t at = checkpoint.find("\"build_digest\":\"");
    ASSERT_NE(at, std::string::npos) << checkpoint;
    const std::string digest = checkpoint.substr(at + 16, checkpoint.find('"', at + 16) - (at + 16));
    EXPECT_EQ(digest.size(), length <= 1022 ? 64u : 0u) << digest;
  }
}

// Paths as a user may have them. A program folder deeper than the 1,023
// characters its path may have keeps config and saves in the working folder
// (never in a folder above it, which a cut path would name); a ROM path past
// that limit is refused with the limit, never cut into another name; a ROM
// path with a line break runs and is written to rom.cfg as it is.
TEST(Program, LongAndLineBreakPathsAreNeverCut) {
  TempDir dir;
  const std::string deep = deep_folder(dir.path(), 1100);
  const std::string exe = program_copy(deep);
  ASSERT_EQ(mkdir(dir.file("work").c_str(), 0755), 0);
  const std::string rom = small_rom(dir);
  // Two frames in a window: the config.ini made in the working folder asks
  // for OpenGL, which a headless capture on the dummy video driver cannot have.
  RunResult r = run(dir, {"--no-launcher", rom}, {{"@cwd", dir.file("work")}, {"LUMENFORGE_RUN_FRAMES", "2"}}, exe);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(has(r.out, "[Launcher] The executable's path")) << r.out;
  EXPECT_TRUE(file_exists(dir.file("work/config.ini")));
  EXPECT_TRUE(file_exists(dir.file("work/rom.cfg")));
  for (std::string up = deep; up.size() > dir.path().size(); up = up.substr(0, up.rfind('/')))
    EXPECT_FALSE(file_exists(up + "/config.ini")) << "config.ini in " << up;

  const std::string long_rom = deep + "/loop.sfc";
  write_text(long_rom, read_text(rom));
  r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"), "--exit-at-frame",
                "2", long_rom});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(has(r.out, "[Launcher] The ROM path is longer than 1023 characters: '" + long_rom + "'\n")) << r.out;
  EXPECT_FALSE(has(r.out, "No such file")) << r.out;

  const std::string exe2 = program_copy(dir.path());
  const std::string odd = dir.file("two\nlines.sfc");
  write_text(odd, read_text(rom));
  r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"), "--exit-at-frame",
                "2", odd},
          {}, exe2);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(has(r.out, "line break")) << r.out;
  EXPECT_EQ(read_text(dir.file("rom.cfg")), odd + "\n");
}

// rom.cfg gives the start-up its first line: a remembered path longer than the
// 1,023 characters a path may have is cut to them, and what the cut names is
// checked strictly like any remembered path (this build expects no dump, so
// the ROM it names is taken); a large rom.cfg is taken by its first line; a
// FIFO is not read, and with no picker the start then ends.
TEST(Program, RomCfgGivesItsFirstLine) {
  TempDir dir;
  const std::string exe = program_copy(dir.path());
  const std::string rom = small_rom(dir);
  // A path of 1,023 characters that names the ROM, then more: the cut one
  // names the ROM, the whole one nothing.
  std::string cut = dir.path() + "/";
  while (cut.size() + 8 < 1023) cut += 1023 - 8 - cut.size() == 1 ? "/" : "./";
  cut += "loop.sfc";
  ASSERT_EQ(cut.size(), 1023u);
  ASSERT_TRUE(file_exists(cut));
  ASSERT_EQ(mkdir(dir.file("no-pickers").c_str(), 0755), 0);
  const std::string cfg = dir.file("rom.cfg");
  struct Case {
    const char* what;
    std::function<void()> make;
    int status;
    std::string told;
  } cases[] = {
      {"long", [&] { write_text(cfg, cut + ".old\n"); }, 0, "[Launcher] ROM: " + cut + "\n"},
      {"large", [&] { write_text(cfg, rom + "\n" + std::string(5000, '#')); }, 0, "[Launcher] ROM: " + rom + "\n"},
      // A FIFO is never opened (the start would wait on it for ever): read as none.
      {"fifo", [&] { ASSERT_EQ(mkfifo(cfg.c_str(), 0644), 0); }, 1, "and no cached rom.cfg.\n"},
  };
  for (const Case& c : cases) {
    unlink(cfg.c_str());
    c.make();
    // No native picker can be found: a start without a ROM ends.
    RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"),
                            "--exit-at-frame", "2"},
                      {{"PATH", dir.file("no-pickers")}}, exe);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
    EXPECT_TRUE(has(r.out, c.told)) << c.what << "\n" << r.out;
    EXPECT_EQ(has(r.out, "[Launcher] ROM: "), c.status == 0) << c.what << "\n" << r.out;
  }
}

// A relative path given in a working folder deeper than the 1,023 characters
// a path may have: refused with the limit, never looked up in the program's
// folder that the anchoring moves into (where another rom.sfc waits).
TEST(Program, RelativePathsFromADeepWorkingFolderAreRefused) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("prog").c_str(), 0755), 0);
  const std::string exe = program_copy(dir.file("prog"));
  write_text(dir.file("prog/rom.sfc"), read_text(white_rom(dir)));
  const std::string deep = deep_folder(dir.path(), 1100);
  write_text(deep + "/rom.sfc", read_text(small_rom(dir)));
  struct Case {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"rom.sfc"}, "The ROM path 'rom.sfc' is relative"},
      {{"--rom", "rom.sfc"}, "The --rom path 'rom.sfc' is relative"},
      {{"--capture-out", "cap", dir.file("loop.sfc")}, "The --capture-out path 'cap' is relative"},
  };
  for (const Case& c : cases) {
    unlink(dir.file("prog/rom.cfg").c_str());
    std::vector<std::string> args = {"--no-launcher", "--exit-at-frame", "2"};
    if (c.args[0] != "--capture-out") args.insert(args.end(), {"--capture-out", dir.file("cap")});
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run(dir, args, {{"@cwd", deep}}, exe);
    EXPECT_EQ(r.status, 2) << c.line << "\n" << r.out;
    EXPECT_TRUE(has(r.out, std::string(c.line) + ", and its absolute path would be longer than 1023 characters\n"))
        << r.out;
    EXPECT_FALSE(file_exists(dir.file("prog/rom.cfg"))) << c.line << ": the program's rom.sfc ran";
    EXPECT_FALSE(file_exists(dir.file("prog/cap"))) << c.line << ": captured into the program's folder";
  }
}

// With --config nothing moves the program out of the working folder: there a
// relative path whose absolute form would be too long is used as given.
TEST(Program, RelativePathsFromADeepWorkingFolderAreUsedAsGivenWithConfig) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("prog").c_str(), 0755), 0);
  const std::string exe = program_copy(dir.file("prog"));
  const std::string deep = deep_folder(dir.path(), 1100);
  write_text(deep + "/rom.sfc", read_text(small_rom(dir)));
  RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--exit-at-frame", "2", "--capture-out", "cap",
                          "rom.sfc"},
                    {{"@cwd", deep}}, exe);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(has(r.out, "is relative")) << r.out;
  EXPECT_TRUE(has(r.out, "[Launcher] ROM: rom.sfc\n")) << r.out;
  EXPECT_TRUE(file_exists(deep + "/cap/frame_000002.png")) << r.out;
}

// Started by a relative path whose absolute form would be too long (from a
// working folder deeper than 1,023 characters), the program starts all the
// same, with keybinds.ini beside it: with --config the path is used as given
// (the folder does not change), and without it the anchoring moves into the
// program's folder, which is then the current directory.
TEST(Program, RelativeProgramPathFromADeepWorkingFolderStartsWithKeysBesideTheProgram) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("prog").c_str(), 0755), 0);
  program_copy(dir.file("prog"));
  const std::string deep = deep_folder(dir.path(), 1100);
  std::string up;
  for (size_t at = dir.path().size(); (at = deep.find('/', at)) != std::string::npos; ++at) up += "../";
  const std::string exe = up + "prog/starward";
  const std::string rom = small_rom(dir);
  struct Case {
    bool config;
    std::string keys, not_keys;  // where keybinds.ini is written, and where not
  } cases[] = {{true, dir.file("prog/keybinds.ini"), deep + "/keybinds.ini"},
               {false, dir.file("prog/keybinds.ini"), deep + "/keybinds.ini"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config ? "with --config" : "anchored");
    unlink((deep + "/keybinds.ini").c_str());
    unlink(dir.file("prog/keybinds.ini").c_str());
    std::vector<std::string> args = {"--no-launcher", "--capture-out", dir.file("cap"), "--exit-at-frame", "2", rom};
    if (c.config) args.insert(args.begin(), {"--config", dir.file("c.ini")});
    else write_text(dir.file("prog/config.ini"), kSoftwarePresenter);
    RunResult r = run(dir, args, {{"@cwd", deep}}, exe);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(has(r.out, "is relative")) << r.out;
    EXPECT_TRUE(has(r.out, "[Keybinds] Wrote ")) << r.out;
    EXPECT_TRUE(file_exists(c.keys)) << r.out;
    EXPECT_FALSE(file_exists(c.not_keys)) << r.out;
    EXPECT_TRUE(file_exists(dir.file("cap/frame_000002.png"))) << r.out;
  }
}

// Paths taken from the environment are taken as given: a relative one names
// its file in the working folder the anchoring set (the program's), not in
// the folder the program was started in, and it stays as it is; a value that
// is a setting ("1") stays one. Started by a relative path, the program keeps
// its keys beside itself all the same.
TEST(Program, EnvironmentPathsNameTheAnchoredFolder) {
  TempDir dir;
  for (const char* d : {"prog", "work"}) ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0);
  const std::string exe = program_copy(dir.file("prog"));
  write_text(dir.file("prog/config.ini"), kSoftwarePresenter);
  const std::string rom = wram_store_rom(dir);
  const std::string work = dir.file("work");
  RunResult r = run(dir, {"--no-launcher", "--capture-out", dir.file("cap"), "--capture-size", "64x56",
                          "--exit-at-frame", "3", rom},
                    {{"@cwd", work},
                     {"LUMENFORGE_FRAME_TIMING", "timing.csv"},
                     {"LUMENFORGE_WRAM_TRACE_FILE", "trace.bin"},
                     {"LUMENFORGE_WLOG_ADDR", "0:ffff:watch.log"},
                     {"SWS_MOTION", "motion.bin"},
                     {"LUMENFORGE_AUDIO_STATS", "1"}},
                    exe);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_text(dir.file("prog/timing.csv")).rfind("frame,present_seconds,", 0), 0u) << r.out;
  for (const char* f : {"timing.csv", "trace.bin", "watch.log", "motion.bin"}) {
    EXPECT_TRUE(file_exists(dir.file("prog/") + f)) << f << "\n" << r.out;
    EXPECT_FALSE(file_exists(work + "/" + f)) << f;
  }
  for (const std::string& folder : {work, dir.file("prog")}) EXPECT_FALSE(file_exists(folder + "/1"));

  // The program started as prog/starward from its parent folder.
  ASSERT_EQ(unlink(dir.file("prog/keybinds.ini").c_str()), 0);
  r = run(dir, {"--no-launcher", "--capture-out", dir.file("cap"), "--exit-at-frame", "2", rom}, {}, "prog/starward");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(has(r.out, "Unable to write")) << r.out;
  EXPECT_TRUE(has(r.out, "[Keybinds] Wrote " + dir.file("prog/keybinds.ini") + "\n")) << r.out;
  EXPECT_TRUE(file_exists(dir.file("prog/keybinds.ini")));
}

// A program folder the user cannot write: config and saves stay out of it,
// in the folder two up that holds a config.ini (when the user can write
// there), else in the working folder; so does keybinds.ini. rom.cfg stays
// beside the program: read from there, and not written when it cannot be.
// A ROM the user cannot read ends the start-up through the fatal message
// (the dialog), like any other bad file. (The runs end after two frames in a
// window: the config.ini generated in the working folder asks for OpenGL,
// which the dummy video driver has not.)
TEST(Program, ReadOnlyProgramFolderAndUnreadableRom) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // The user's copy of the SDL library the program runs with (the build's may
  // lie in a folder only root reaches).
  std::string sdl;
  {
    std::string maps = read_text("/proc/self/maps");
    size_t at = maps.find("libSDL3.so");
    ASSERT_NE(at, std::string::npos);
    size_t from = maps.rfind(' ', at) + 1;
    sdl = maps.substr(from, maps.find('\n', at) - from);
  }
  ASSERT_EQ(mkdir(dir.file("lib").c_str(), 0755), 0);
  write_text(dir.file("lib/libSDL3.so.0"), read_text(sdl));
  ASSERT_EQ(chmod(dir.file("lib/libSDL3.so.0").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("prog").c_str(), 0755), 0);
  const std::string exe = program_copy(dir.file("prog"));
  const std::string rom = small_rom(dir);
  write_text(dir.file("prog/rom.cfg"), rom + "\n");
  ASSERT_EQ(chmod(dir.file("prog").c_str(), 0555), 0);
  for (const char* d : {"top", "top/a", "top/a/work"}) ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0);
  for (const char* d : {"top", "top/a/work"}) ASSERT_EQ(chmod(dir.file(d).c_str(), 0777), 0);
  write_text(dir.file("top/config.ini"), "[General]\n");
  const std::string work = dir.file("top/a/work");
  const std::vector<std::pair<std::string, std::string>> as_user = {
      {"@nobody", ""}, {"@cwd", work}, {"LD_LIBRARY_PATH", dir.file("lib")}, {"LUMENFORGE_RUN_FRAMES", "2"}};
  RunResult r = run(dir, {"--no-launcher", rom}, as_user, exe);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "[Launcher] Executable directory '" + dir.file("prog") +
                             "/' is not writable; config and saves stay in the current directory.\n"))
      << r.out;
  // config.ini two levels up: the program moves there, and the keys live
  // there too; the ROM is remembered beside the program or nowhere, and the
  // next start without a ROM runs the one remembered there.
  EXPECT_TRUE(has(r.out, "Found config.ini in " + dir.file("top") + "\n")) << r.out;
  EXPECT_FALSE(file_exists(work + "/config.ini"));
  EXPECT_FALSE(has(r.out, "Unable to write")) << r.out;
  EXPECT_TRUE(file_exists(dir.file("top/keybinds.ini")));
  EXPECT_FALSE(file_exists(dir.file("top/rom.cfg")));
  EXPECT_FALSE(has(r.out, "rom.cfg")) << r.out;
  r = run(dir, {"--no-launcher"}, as_user, exe);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "[Launcher] ROM: " + rom + "\n")) << r.out;

  // Without one above, config.ini, the keys and the remembered ROM stay in the
  // current directory.
  ASSERT_EQ(unlink(dir.file("top/config.ini").c_str()), 0);
  r = run(dir, {"--no-launcher", rom}, as_user, exe);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(has(r.out, "Found config.ini")) << r.out;
  EXPECT_TRUE(file_exists(work + "/config.ini"));
  EXPECT_TRUE(has(r.out, "[Keybinds] Wrote keybinds.ini\n")) << r.out;
  EXPECT_TRUE(file_exists(work + "/keybinds.ini"));
  EXPECT_FALSE(file_exists(work + "/rom.cfg"));

  // One above in a folder that takes no file is passed over: what the run
  // writes (its saves among them) stays in the current directory.
  ASSERT_EQ(unlink((work + "/config.ini").c_str()), 0);
  write_text(dir.file("top/config.ini"), "[General]\n");
  ASSERT_EQ(chmod(dir.file("top").c_str(), 0555), 0);
  r = run(dir, {"--no-launcher", rom}, as_user, exe);
  ASSERT_EQ(chmod(dir.file("top").c_str(), 0777), 0);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "[Launcher] '" + dir.file("top") + "' holds a config.ini but is not writable; it is passed over.\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "Found config.ini")) << r.out;
  EXPECT_TRUE(file_exists(work + "/config.ini"));
  EXPECT_FALSE(has(r.out, "Unable to write")) << r.out;

  const std::string locked = dir.file("locked.sfc");
  write_text(locked, read_text(rom));
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  r = run(dir, {"--no-launcher", locked}, as_user, exe);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(has(r.out, "Error: unable to load rom\n")) << r.out;
}

// A diagnostic file whose writes stop landing (its disk is full): a trace
// or a log is named with the reason and ends there (cut short in silence it
// would read as whole), and the run goes on; the sound capture stops the run
// with its own line alone.
TEST(Program, DiagnosticWriteFailuresAreReported) {
  TempDir dir;
  const std::string rom = wram_store_rom(dir);
  const std::string full = std::string("] writing '%s' failed: ") + strerror(EFBIG) + "\n";
  struct Output {
    const char* env;
    int status;
    std::string told;  // "%s": the path
    const char* before = "";  // the setting's text before the path
    const char* frames = "60";
    std::vector<std::pair<std::string, std::string>> also = {};
  } outputs[] = {{"LUMENFORGE_WRAM_TRACE_FILE", 0, "[LUMENFORGE_WRAM_TRACE_FILE" + full},
                 // Ended before its first flush (every 30 frames): its close at exit tells.
                 {"LUMENFORGE_WRAM_TRACE_FILE", 0, "[LUMENFORGE_WRAM_TRACE_FILE" + full, "", "10"},
                 {"LUMENFORGE_WLOG_ADDR", 0, "[LUMENFORGE_WLOG_ADDR" + full, "0:ffff:"},
                 // The write log of the interpreter's levels (their frames' names).
                 {"LUMENFORGE_WLOG", 0, "[LUMENFORGE_WLOG" + full, "", "60",
                  {{"LUMENFORGE_WLOG_FUNC_PREFIX", "interp@"}, {"LUMENFORGE_WLOG_MAXCALLS", "100000"}}},
                 {"LUMENFORGE_DSPOUT", 1, "[dsp_capture] sample flush failed\n"}};
  for (const Output& o : outputs) {
    SCOPED_TRACE(std::string(o.env) + " for " + o.frames + " frames");
    const std::string path = dir.file("out.bin");
    unlink(path.c_str());
    // 64 KiB: the log of the run fits, a second of trace, watch or sound does not.
    std::vector<std::pair<std::string, std::string>> env = {{o.env, o.before + path}, {"@fsize", "65536"}};
    env.insert(env.end(), o.also.begin(), o.also.end());
    RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--exit-at-frame", o.frames, rom}, env);
    EXPECT_EQ(r.status, o.status) << r.out;
    char told[1200];
    snprintf(told, sizeof told, o.told.c_str(), path.c_str());
    EXPECT_TRUE(has(r.out, told)) << r.out;
    EXPECT_EQ(lines_naming(r.out, path), o.told.find("%s") != std::string::npos ? 1 : 0) << r.out;
  }
}

// The anchoring's log line names the working folder however deep (cut only
// as every log line is; here the program's own folder is too deep to anchor
// in).
TEST(Program, TheAnchoredFolderIsLoggedHoweverDeep) {
  TempDir dir;
  const std::string rom = small_rom(dir);
  const std::string deep = deep_folder(dir.path(), 1100);
  const std::string exe = program_copy(deep);
  write_text(deep + "/config.ini", "[General]\n");
  RunResult r = run(dir, {"--no-launcher", rom}, {{"@cwd", deep}, {"LUMENFORGE_RUN_FRAMES", "2"}}, exe);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "config dir anchored: " + deep.substr(0, 150))) << r.out;
  EXPECT_FALSE(has(r.out, "config dir anchored: (unknown)")) << r.out;
}

// The program's folder takes config and saves when ".lumenforge_write_probe"
// can be made there within 1,024 bytes; the probe leaves no file. A folder of
// 1,001 characters (its separator counted) has no room for the name: the
// program stays in the working folder with the "not writable" line.
TEST(Program, TheWriteProbeOfTheProgramFolderFitsIn1024Bytes) {
  TempDir dir;
  const std::string rom = small_rom(dir);
  const std::string work = dir.file("work");
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  struct Case {
    size_t length;  // the folder's text with its separator
    bool anchored;
  } cases[] = {{1000, true}, {1001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string folder = dir.file(std::to_string(c.length));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    while (c.length - 1 - folder.size() > 102) {
      folder += "/" + std::string(100, 'p');
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    folder += "/" + std::string(c.length - 2 - folder.size(), 'q');
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(folder.size() + 1, c.length);
    const std::string exe = program_copy(folder);
    unlink((work + "/config.ini").c_str());
    RunResult r = run(dir, {"--no-launcher", rom}, {{"@cwd", work}, {"LUMENFORGE_RUN_FRAMES", "2"}}, exe);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(has(r.out, "[Launcher] Config/saves anchored to '" + folder + "/'.\n"), c.anchored) << r.out;
    EXPECT_EQ(has(r.out, "[Launcher] Executable directory '" + folder +
                             "/' is not writable; config and saves stay in the current directory.\n"),
              !c.anchored)
        << r.out;
    EXPECT_EQ(file_exists(folder + "/config.ini"), c.anchored);
    EXPECT_EQ(file_exists(work + "/config.ini"), !c.anchored);
    for (const std::string& name : folder_names(folder)) EXPECT_EQ(name.find("probe"), std::string::npos) << name;
  }
}

// The write log is written at the whole name it is given, however deep, and
// logs as many calls as LUMENFORGE_WLOG_MAXCALLS says when that is a whole
// decimal number (else three).
TEST(Program, TheWriteLogTakesItsWholeNameAndAWholeNumberOfCalls) {
  TempDir dir;
  const std::string rom = wram_store_rom(dir);
  const std::string deep = deep_folder(dir.path(), 600);
  const std::string path = deep + "/wlog.txt";
  struct Case {
    const char* max_calls;  // null: unset
    size_t calls;
  } const cases[] = {{nullptr, 3}, {"5", 5}, {"1", 1}, {"x", 3}, {" 5", 3}, {"+5", 3}, {"5x", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_calls ? c.max_calls : "(unset)");
    unlink(path.c_str());
    std::vector<std::pair<std::string, std::string>> env = {{"LUMENFORGE_WLOG", path},
                                                            {"LUMENFORGE_WLOG_FUNC_PREFIX", "interp@"}};
    if (c.max_calls) env.push_back({"LUMENFORGE_WLOG_MAXCALLS", c.max_calls});
    RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--exit-at-frame", "30", rom}, env);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string log = read_text(path);
    size_t calls = 0;
    for (size_t at = log.find("# CALL "); at != std::string::npos; at = log.find("# CALL ", at + 1)) calls++;
    EXPECT_EQ(calls, c.calls) << log.substr(0, 300);
  }
}

// A state dump on a disk that fills: a file whose loss fails the dump (the
// 128 KiB of work RAM) is told by "partial" alone; the small files fit.
TEST(Program, AStateDumpOnAFullDiskIsPartial) {
  TempDir dir;
  const std::string rom = wram_store_rom(dir);
  ASSERT_EQ(mkdir(dir.file("dumps").c_str(), 0755), 0);
  write_text(dir.file("dump.txt"), "wait 2\ndump d1\nwait 2\nquit\n");
  // 64 KiB: the log and the small files fit, the 128 KiB of work RAM does not.
  RunResult r = run(dir,
                    {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"), "--capture-size",
                     "64x56", "--exit-at-frame", "30", "--script", dir.file("dump.txt"), rom},
                    {{"LUMENFORGE_DUMP_DIR", dir.file("dumps")}, {"@fsize", "65536"}});
  EXPECT_TRUE(has(r.out, "dump d1 partial\n")) << r.out;
  EXPECT_EQ(lines_naming(r.out, dir.file("dumps/d1.")), 0) << r.out;
  EXPECT_NE(read_text(dir.file("dumps/d1.info.json")).find("\"frame\": "), std::string::npos);
}

// The files the program publishes by renaming a new file over the old (a
// captured frame, rom.cfg, a slot save) and the run report, written in place:
// a FIFO or a device standing at that name is the user's and stays; the file
// is not written, and the path is named with the reason.
TEST(Program, PublishedFilesLeaveFifosAndDevicesAlone) {
  TempDir dir;
  const std::string exe = program_copy(dir.path());
  const std::string rom = small_rom(dir);
  write_text(dir.file("save.txt"), "wait 1\nsavestate 1\nwait 20\nquit\n");
  const std::vector<std::string> plain = {"--no-launcher", "--config",       dir.file("c.ini"), "--capture-out",
                                          dir.file("cap"), "--capture-size", "64x56",           "--exit-at-frame",
                                          "30",            rom};
  std::vector<std::string> saving = plain;
  saving.insert(saving.end() - 1, {"--script", dir.file("save.txt")});
  // A first run shows where slot 1 goes.
  RunResult first = run(dir, saving, {}, exe);
  ASSERT_EQ(first.status, 0) << first.out;
  const std::string said = "*** Saving slot 1: ";
  const size_t at = first.out.find(said);
  ASSERT_NE(at, std::string::npos) << first.out;
  const std::string shown = first.out.substr(at + said.size(), first.out.find('\n', at) - at - said.size());
  const std::string slot = shown[0] == '/' ? shown : dir.file(shown);
  // A frame after the script's save: the first file that fails ends the run.
  const std::string frame = dir.file("cap/frame_000005.png");
  const std::string names[] = {dir.file("last_run_report.json"), dir.file("rom.cfg"), frame, slot};
  for (const std::string kind : {"fifo", "device"}) {
    SCOPED_TRACE(kind);
    for (const std::string& name : names) {
      ASSERT_EQ(unlink(name.c_str()), 0) << name;
      ASSERT_TRUE(testsupport::plant_output_target(kind, name, "")) << name;
    }
    const std::string reason = testsupport::output_target_reason(kind);
    RunResult r = run(dir, plain, {}, exe);
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(has(r.out, "[post_mortem] cannot write last_run_report.json: " + reason + "\n")) << r.out;
    EXPECT_FALSE(has(r.out, dir.file("rom.cfg"))) << "a rom.cfg that cannot be written is passed over in silence\n"
                                                  << r.out;
    EXPECT_TRUE(has(r.out, "capture: failed to write frame '" + frame + "'\n")) << r.out;
    EXPECT_EQ(lines_naming(r.out, frame), 1) << r.out;
    r = run(dir, saving, {}, exe);
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(has(r.out, "savestate 1 failed")) << r.out;  // the enveloped state says nothing of its own
    for (const std::string& name : names) {
      struct stat st;
      ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & S_IFMT, testsupport::output_target_type(kind)) << name;
    }
  }
}

// The files written inside a folder the run is given (--framedump, and the
// pictures of LUMENFORGE_SCREENSHOT_DIR) go where their names lead: through a
// link planted under one of their names (which stays a link), into a FIFO
// there that has a reader. A FIFO nobody reads is refused, never waited on
// (the frame dump's in silence, the picture named as one that cannot be
// opened); the others are written.
TEST(Program, FilesInOutputFoldersGoWhereTheirNamesLead) {
  TempDir dir;
  const std::string rom = small_rom(dir);
  struct Case {
    const char* folder;
    const char* fifo;  // planted names: a FIFO nobody reads, a FIFO read, a link
    const char* read;
    const char* link;
    const char* starts;   // what the link's file and the FIFO read receive first
    const char* written;  // a file of the same run that is written
    const char* told;     // "%s": the refused path; null: nothing names it
  } cases[] = {{"fd", "frame_000001.json", "frame_000002.json", "frame_000001_wram.bin", "", "frame_000002_wram.bin",
                nullptr},
               {"shots", "present_000001.ppm", "present_000003.ppm", "present_000002.ppm", "P6\n256 224\n255\n",
                "present_000000.ppm", "] screenshot: cannot open %s\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = dir.file(c.folder), victim = dir.file(std::string("victim_") + c.folder);
    write_text(victim, testsupport::kVictimText);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string fifo = folder + "/" + c.fifo, read = folder + "/" + c.read, link = folder + "/" + c.link;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(read.c_str(), 0644), 0);
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    testsupport::FifoReader reader(read);
    std::vector<std::string> args = {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"),
                                     "--capture-size", "64x56", "--exit-at-frame", "4"};
    std::vector<std::pair<std::string, std::string>> env;
    if (c.folder[0] == 'f')
      args.insert(args.end(), {"--framedump", folder});
    else
      env.push_back({"LUMENFORGE_SCREENSHOT_DIR", folder});
    args.push_back(rom);
    RunResult r = run(dir, args, env);
    EXPECT_EQ(r.status, 0) << r.out;
    if (c.told) {
      char told[1200];
      snprintf(told, sizeof told, c.told, fifo.c_str());
      EXPECT_TRUE(has(r.out, told)) << r.out;
    }
    EXPECT_EQ(lines_naming(r.out, fifo), c.told ? 1 : 0) << r.out;
    for (const std::string& written : {read, link}) EXPECT_FALSE(has(r.out, "cannot open " + written)) << r.out;
    for (const std::string& got : {read_text(victim), reader.written()}) {
      EXPECT_NE(got, testsupport::kVictimText);
      EXPECT_FALSE(got.empty());
      EXPECT_EQ(got.rfind(c.starts, 0), 0u) << got.substr(0, 100);
    }
    struct stat st;
    EXPECT_TRUE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(lstat(read.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_TRUE(lstat((folder + "/" + c.written).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        << c.written;
  }
}

// A config.ini temporary left by a writer that died goes at the next start,
// as the saves' temporaries do; one of a writer still running stays.
TEST(Program, ConfigTemporariesOfADeadWriterAreSwept) {
  TempDir dir;
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const std::string stale = dir.file("c.ini.tmp-" + std::to_string(dead) + "-a1b2c3");
  const std::string live = dir.file("c.ini.tmp-" + std::to_string(getpid()) + "-d4e5f6");
  write_text(stale, "[Graphics]\nWindowScale = 2\n");
  write_text(live, "[Graphics]\nWindowScale = 3\n");
  write_text(dir.file("c.ini"), kSoftwarePresenter);
  RunResult r = run(dir, {"--no-launcher", "--config", dir.file("c.ini"), "--capture-out", dir.file("cap"),
                          "--exit-at-frame", "2", small_rom(dir)});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(file_exists(stale));
  EXPECT_TRUE(file_exists(live));
}

// Links in the program's folder: rom.cfg.tmp pointing at another file is not
// followed; the user's config.ini kept elsewhere behind a link of their own,
// the user's keybinds.ini link to a file not made yet, and
// last_run_report.json, which is opened for writing as it stands, are written
// through their links.
TEST(Program, LinksInTheProgramFolderAreFollowedOnlyWhereTheFileIsTheUsers) {
  TempDir dir;
  const std::string exe = program_copy(dir.path());
  const std::string rom = small_rom(dir);
  for (const char* v : {"users-report", "victim-tmp"}) write_text(dir.file(v), std::string("keep ") + v + "\n");
  ASSERT_EQ(symlink(dir.file("users-report").c_str(), dir.file("last_run_report.json").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("victim-tmp").c_str(), dir.file("rom.cfg.tmp").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("users-keybinds").c_str(), dir.file("keybinds.ini").c_str()), 0);
  ASSERT_EQ(mkdir(dir.file("mine").c_str(), 0755), 0);
  // The former default dead zone makes the start-up rewrite config.ini.
  write_text(dir.file("mine/config.ini"), std::string(kSoftwarePresenter) + "[GamepadMap]\nGamepadDeadzone = 10000\n");
  ASSERT_EQ(symlink("mine/config.ini", dir.file("config.ini").c_str()), 0);
  RunResult r = run(dir, {"--no-launcher", "--capture-out", dir.file("cap"), "--exit-at-frame", "2", rom}, {}, exe);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_text(dir.file("victim-tmp")), "keep victim-tmp\n");
  EXPECT_NE(read_text(dir.file("users-keybinds")).find("[player1]"), std::string::npos);
  struct stat st;
  ASSERT_EQ(lstat(dir.file("last_run_report.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(parses(dir.file("users-report")));
  ASSERT_EQ(lstat(dir.file("keybinds.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(dir.file("config.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "config.ini became a plain file";
  EXPECT_TRUE(has(read_text(dir.file("mine/config.ini")), "GamepadDeadzone = 3277\n")) << read_text(dir.file("mine/config.ini"));
  EXPECT_EQ(read_text(dir.file("rom.cfg")), rom + "\n");
}

#endif  // STARWARD_EXE
