// The title's hooks in the real program, on the title's ROM and on another:
// a 1 MiB image with the title's rate table and encounter instruction runs
// headless with a script (B held, a battle started, a slot saved and loaded,
// a reset), and each hook leaves its trace: the screen set-up and its
// start-up lines, the display-rate check, the dash and its work-RAM filter,
// the step and battle counter, battle fast-forward, the field-done and present
// hooks, the save-state and reset slots, and on a 60 Hz TV the second core
// with its pinning. The same image with one byte of the rate table changed is
// another ROM: none of the title's game-touching hooks acts on it, while its
// comfort menu opens as on the title's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/desktop_test_util.h"
#include "lumenforge/desktop/input/hotkeys.h"
#include "lumenforge/desktop/menus/frozen_menus.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/title_hooks.h"
#include "src/title/comfort_menu.h"
#include "src/title/title_ops.h"
#include "src/title_descriptor.h"
#include "support/rom_image.h"
#include "support/special_files.h"
#include "title_env.h"

namespace {

// Reset: BG mode 1 with every layer on the main screen, the screen and the NMI
// on, then WAI forever. NMI: the step counter $0686 goes up and the walking
// routine at $00:A730 stores direction 1 in $06AB.
std::vector<uint8_t> hooks_image(bool title) {
  testsupport::RomImage r(testsupport::RomLayout::LoRom, 1 << 20);
  r.put(0x8000, {0x78, 0x18, 0xFB, 0xE2, 0x20,  // SEI, CLC, XCE, SEP #$20
                 0xA9, 0x01, 0x8D, 0x05, 0x21,  // BGMODE 1
                 0xA9, 0x1F, 0x8D, 0x2C, 0x21,  // TM $1F
                 0xA9, 0x0F, 0x8D, 0x00, 0x21,  // screen on
                 0xA9, 0x80, 0x8D, 0x00, 0x42,  // NMI on
                 0xCB, 0x80, 0xFD});            // WAI, BRA back
  r.put(0x8100, {0xAD, 0x10, 0x42, 0xEE, 0x86, 0x06, 0x20, 0x30, 0xA7, 0x40});  // LDA $4210, INC $0686, JSR $A730, RTI
  r.put(0xA730, {0xA9, 0x01, 0x8D, 0xAB, 0x06, 0x60});                          // LDA #1, STA $06AB, RTS
  r.set_nmi(0x8100, 0x8100);
  r.set_reset(0x8000);
  std::vector<uint8_t> table(578, 0);
  int sum = 0;
  for (size_t i = 0; sum < 1641; i++) table[i] = uint8_t(1641 - sum >= 3 ? 3 : 1641 - sum), sum += table[i];
  if (!title) table[577] = 1;  // any other sum: not the title's table
  r.put(0x0EC300, table);
  r.put(0x008978, {0xBF, 0x00, 0xC3, 0x0E});
  r.finish();
  return r.data;
}

// In the program's own order: the machine is created, then the descriptor's
// machine hook decides the ROM and installs the title's hooks. The comfort
// menu and its Select + L chord act on every ROM; the machine's title seam is
// installed on both with every slot null (the title watches neither work-RAM
// writes nor interpreted instructions, and an empty hook would cost a call on
// every one).
TEST(TitleHooks, TheMenuOpensOnEveryRom) {
  const DesktopDescriptor d = starward_make_descriptor();
  ASSERT_NE(d.game_menu, nullptr);
  EXPECT_EQ(d.game_menu->chord, 0x404u);
  for (bool title : {true, false}) {
    SCOPED_TRACE(title ? "the title's ROM" : "another ROM");
    const std::vector<uint8_t> image = hooks_image(title);
    ASSERT_NE(frame_driver_machine_create(image.data(), image.size(), "starwardsaga"), nullptr);
    sws_set_title_rom_for_test(-1);
    machine_set_title_hooks(nullptr);
    d.on_machine_created();
    EXPECT_EQ(sws_title_rom(), title);
    EXPECT_EQ(d.game_menu->chord, 0x404u);
    EXPECT_EQ(game_menu_chord_check(d.game_menu, 0), false);
    EXPECT_EQ(game_menu_chord_check(d.game_menu, 0x404), true);
    (void)hotkey_take_request(HOTKEY_REQ_GAME_MENU);
    EXPECT_TRUE(!g_title_hooks.wram_write8 && !g_title_hooks.wram_write16 && !g_title_hooks.interp_step &&
                !g_title_hooks.interp_step_looks_at);
    comfort_menu_reset_for_test();
    d.game_menu->open();
    EXPECT_EQ(d.game_menu->is_open(), 1);
    const uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(d.game_menu->picture(&pixels, &w, &h), 1);
    d.game_menu->close();
    machine_destroy();
  }
  sws_set_title_rom_for_test(-1);
}
}  // namespace

#if defined(STARWARD_EXE)
namespace {

struct ProgramOutput {
  std::string out;     // standard output and error
  std::string motion;  // the motion recorder's file: work RAM per shown field
  std::string dir;
};

// Runs the program on the image for `frames` frames with the script and the switches.
ProgramOutput run_program(const std::string& name, const std::vector<uint8_t>& image, const std::string& script, int frames,
                std::initializer_list<std::pair<const char*, const char*>> env) {
  ProgramOutput r;
  r.dir = titletest::scratch_dir(name);
  titletest::write_text(r.dir + "/game.sfc", std::string(image.begin(), image.end()));
  titletest::write_text(r.dir + "/run.script", script);
  // SDL's software presenter: the headless capture's video driver (dummy) has no OpenGL.
  titletest::write_text(r.dir + "/c.ini", desktoptest::kSoftwarePresenter);
  const std::vector<std::pair<const char*, const char*>> vars(env);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(r.dir.c_str()) != 0) _exit(97);
    alarm(120);  // a run that hangs ends here instead of the test
    // Only the switches given here: none left over from the tests run before.
    std::vector<std::string> inherited;
    for (char** e = environ; *e; e++)
      if (!strncmp(*e, "SWS_", 4)) inherited.push_back(std::string(*e, strcspn(*e, "=")));
    for (const std::string& name : inherited) unsetenv(name.c_str());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("SWS_MOTION", "motion.bin", 1);
    for (const auto& v : vars) setenv(v.first, v.second, 1);
    // One open file for both streams, so that neither overwrites the other.
    if (!freopen("out.log", "w", stdout) || dup2(fileno(stdout), fileno(stderr)) < 0) _exit(96);
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string exit_at = std::to_string(frames);
    execl(STARWARD_EXE, STARWARD_EXE, "--no-launcher", "--config", "c.ini", "--capture-out", "cap", "--capture-size",
          "64x56", "--script", "run.script", "--exit-at-frame", exit_at.c_str(), "game.sfc", (char*)nullptr);
    _exit(95);
  }
  int st = 0;
  if (pid > 0) waitpid(pid, &st, 0);
  r.out = titletest::read_text(r.dir + "/out.log");
  EXPECT_TRUE(pid > 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0) << r.out;
  r.motion = titletest::read_text(r.dir + "/motion.bin");
  return r;
}

bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Work RAM byte `offset` in each motion record (one per shown field).
std::vector<uint8_t> ram_trace(const std::string& motion, uint32_t offset) {
  std::vector<uint8_t> v;
  for (size_t at = 16; at + 12380 <= motion.size(); at += 12380) v.push_back(uint8_t(motion[at + 3644 + offset]));
  return v;
}

// The script runs its lines one after the other; B (the dash button) is held
// between the other lines.
const char kScript[] =
    "press b 30\n"
    "poke 685 01\n"  // a battle starts
    "press b 10\n"
    "savestate 1\n"
    "press b 5\n"
    "loadstate 1\n"
    "press b 5\n"
    "reset\n"
    "press b 30\n";

// The records at which work RAM byte $0686 (the step counter) fell.
std::vector<size_t> falls(const std::vector<uint8_t>& steps) {
  std::vector<size_t> at;
  for (size_t i = 1; i < steps.size(); i++)
    if (steps[i] < steps[i - 1]) at.push_back(i);
  return at;
}

const std::initializer_list<std::pair<const char*, const char*>> kMonitor240 = {{"SWS_BATTLE_SPEED", "3"},
                                                                               {"SWS_PPS", "240"}};

TEST(TitleHooks, EachHookActsOnTheTitlesRom) {
  const ProgramOutput r = run_program("hooks_title", hooks_image(true), kScript, 120, kMonitor240);
  SCOPED_TRACE(r.out);
  // The screen set-up hook loaded the comfort settings and applied the screen;
  // the display-rate check ran at the main loop's entry; the dummy display
  // states no rate, which the check is given as 0 and does not take for a
  // display too slow for 240 pictures a second.
  EXPECT_TRUE(has(r.out, "[comfort] menu: Ctrl+M or Select+L. Settings: Screen=Monitor PicturesPerSecond=240(env)"));
  EXPECT_TRUE(has(r.out, "[sws] screen: monitor, 240 pictures/s (fields 59.9400/s), second core ON"));
  EXPECT_FALSE(has(r.out, "[sws] 240 pictures/s asked, but the display runs at"));
  // The before-fields hook installed the dash filter: the walking routine's
  // steps ran at twice the speed while B was held.
  const std::vector<uint8_t> speed = ram_trace(r.motion, 0x06AC);
  ASSERT_GT(speed.size(), 100u);
  EXPECT_EQ(speed[10], 1);
  EXPECT_TRUE(has(r.out, "[sws_dash] ") && !has(r.out, "[sws_dash] 0 tiles dashed"));
  // The after-frame hook counted the steps and the battle; the fields-per-picture
  // hook ran the battle at three fields a picture.
  EXPECT_TRUE(has(r.out, "[sws_encounters] battle 1 after "));
  EXPECT_TRUE(has(r.out, "[ff] 3 guest fields per shown field"));
  // The field-done hook built every field as layers; the present hook started the late-picture log.
  EXPECT_TRUE(has(r.out, "[sws_layers] GPU layers ON"));
  // The settings are read at the first built field, once the builder is made.
  const size_t builder = r.out.find("[sws_layers] builder ");
  EXPECT_NE(builder, std::string::npos);
  EXPECT_LT(builder, r.out.find("[sws_layers] glide (in-between positions) "));
  EXPECT_TRUE(has(r.out, "[sws_layers] fields ") && has(r.out, ", WRONG 0, refused 0;"));
  EXPECT_TRUE(has(r.out, "[sws_late] longest gap between pictures"));
  // The exit reports are exit handlers of their own, run newest first: those
  // registered in play before the runtime's exit line, which was registered
  // when the machine was bound, and the screen report, registered at start-up,
  // after it.
  const size_t json = r.out.find("{\"lumenforge_execution\":{\"event\":\"exit\"");
  ASSERT_NE(json, std::string::npos);
  for (const char* report : {" tiles dashed, ", "[sws_ff] battle fast-forward:", "[sws_layers] fields "})
    EXPECT_LT(r.out.find(report), json) << report;
  const size_t screen = r.out.find("[sws] exit report: screen=");
  EXPECT_TRUE(screen != std::string::npos && screen > json);
  // The save-state slots of the record: the slot went through the guarded
  // envelope with the beam scheduler's chunk, and loading it took the step
  // counter back to the saved field's; the reset hook then let the guest start
  // again at its reset vector, turn the NMI back on and count steps from 0.
  const std::string slot = titletest::read_text(r.dir + "/saves/save1.sav");
  EXPECT_TRUE(has(slot, "beam-frame-state-v1") && has(slot, "BFS1")) << slot.size() << " bytes";
  const std::vector<uint8_t> steps = ram_trace(r.motion, 0x0686);
  const std::vector<size_t> fell = falls(steps);
  ASSERT_EQ(fell.size(), 2u) << "a load and a reset";
  EXPECT_GT(steps[fell[0]], 30) << "the load goes back to the saved field";
  EXPECT_EQ(steps[fell[1]], 0) << "the reset starts the guest again";
  EXPECT_GT(steps.back(), 30);
}

TEST(TitleHooks, OnATvTheGuestRunsOnThePinnedSecondCore) {
  const ProgramOutput r = run_program("hooks_tv", hooks_image(true), kScript, 60,
                                      {{"SWS_SCREEN", "tv"}, {"SWS_TV_LAYERS", "0"}});
  SCOPED_TRACE(r.out);
  EXPECT_TRUE(has(r.out, "[sws] screen: TV 60 Hz, 60 pictures/s (fields 60.0988/s), second core ON"));
  // The guest-thread hook pinned the main thread (the choice is printed) before the worker started.
  const size_t pinned = r.out.find("[sws threads] ");
  const size_t worker = r.out.find("second core: guest worker thread started");
  EXPECT_NE(pinned, std::string::npos);
  EXPECT_LT(pinned, worker);
  EXPECT_TRUE(has(r.out, "[sws_dash] ") && has(r.out, "[sws_encounters] battle 1 after "));
}

TEST(TitleHooks, NoneActsOnAnotherRom) {
  const ProgramOutput r = run_program("hooks_other", hooks_image(false), kScript, 120, kMonitor240);
  SCOPED_TRACE(r.out);
  // The encounter rate looked once and left the table alone.
  EXPECT_TRUE(has(r.out, "[sws_encounters] the rate table is not the expected one: random battles unchanged"));
  EXPECT_FALSE(has(r.out, "[sws_encounters] battle"));
  // No dash filter: the walking speed stays as the game leaves it.
  EXPECT_FALSE(has(r.out, "[sws_dash]"));
  const std::vector<uint8_t> speed = ram_trace(r.motion, 0x06AC);
  ASSERT_GT(speed.size(), 100u);
  for (size_t i = 0; i < speed.size(); i++) EXPECT_EQ(speed[i], 0) << "field " << i;
  // No fast-forward and no layers.
  EXPECT_FALSE(has(r.out, "[ff] ") || has(r.out, "[sws_ff]"));
  // Asked for by 240 pictures/s, off for the ROM, and said so.
  EXPECT_TRUE(has(r.out, "[sws_layers] GPU layers off (this ROM is not the title's image)\n"));
  EXPECT_FALSE(has(r.out, "pictures/s asked, but the display runs at"));
}

// The recorders' files at the paths their switches give are written where
// the name leads: through a link (to the user's file there, the link left a
// link), into a FIFO that has a reader, or a device as it is. A FIFO nobody
// reads is never waited on: it stays a FIFO, the recorder says only its own
// line for a file it cannot open (the late log nothing), and the run goes on.
TEST(TitleHooks, RecordersWriteWhereTheirNamesLead) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const struct {
    const char* var;
    const char* refused;  // "%s": the path
    const char* starts;   // what the file receives first
    bool beside;          // a file goes beside it: a terminal's folder takes none (a null device then, "%s" told)
  } recorders[] = {{"SWS_LATE_LOG", "", "time,seconds,what,gap_ms,", false},
                   {"SWS_FLASH_LOG", "[sws_flashlog] cannot write %s\n", "frame,battle,running,", true},
                   {"SWS_MOTION", "[sws_motion] cannot open %s\n", "VARNMOT1", false}};
  for (const auto& rec : recorders) {
    // Each recorder its own targets, so that none sees what another left.
    const std::string dir = std::string(cwd) + "/" + titletest::scratch_dir(std::string("targets_") + rec.var);
    std::vector<testsupport::SpecialFile> targets = testsupport::make_output_targets(dir);
    ASSERT_EQ(targets.size(), 3u);
    testsupport::PtyDevice device;
    ASSERT_TRUE(device.ok());
    if (!rec.beside)
      targets.push_back({"device", device.path(), ""});
    else if (mknod((dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
      targets.push_back({"device", dir + "/null", ""});
    ASSERT_EQ(targets.size(), 4u);
    for (const testsupport::SpecialFile& t : targets) {
      const std::string label = std::string(rec.var) + " at " + t.path;
      const std::string kind = t.kind;
      SCOPED_TRACE(label);
      testsupport::FifoReader reader(kind == "reader" ? t.path : "");
      const ProgramOutput r = run_program("recorder_run", hooks_image(true), "press b 5\n", 8, {{rec.var, t.path.c_str()}});
      EXPECT_EQ(r.out.find(": cannot write '"), std::string::npos) << r.out;
      if (rec.beside && kind != "fifo")
        EXPECT_TRUE(has(r.out, ("[sws_flashlog] recording flashes and shakes to " + t.path + "\n").c_str())) << r.out;
      if (kind == "device") {
        if (!rec.beside) EXPECT_EQ(device.written().rfind(rec.starts, 0), 0u) << device.written().substr(0, 200);
        continue;
      }
      struct stat st;
      ASSERT_EQ(lstat(t.path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, testsupport::output_target_type(kind));
      const std::string victim = titletest::read_text(dir + "/victim");
      if (kind == "fifo") {
        char told[1200];
        snprintf(told, sizeof told, rec.refused, t.path.c_str());
        if (*told) EXPECT_TRUE(has(r.out, told)) << r.out;
        EXPECT_EQ(r.out.find(t.path) != std::string::npos, *told != 0) << r.out;
        EXPECT_EQ(victim, testsupport::kVictimText);
        continue;
      }
      const std::string got = kind == "link" ? victim : reader.written();
      EXPECT_EQ(got.rfind(rec.starts, 0), 0u) << got.substr(0, 200);
    }
  }
}

}  // namespace
#endif
