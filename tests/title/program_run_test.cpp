// The title's hooks in the real program: a 1 MiB image with the title's rate
// table and encounter instruction, showing a battle scene, runs headless with
// battle fast-forward; each shown picture runs three guest fields, and the
// after-frame hook (the motion recorder) and the field-done hook (the PPU dump)
// run once per batch, for its last field.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/desktop_test_util.h"
#include "support/rom_image.h"
#include "title_env.h"

#if defined(STARWARD_EXE)
namespace {

std::vector<uint8_t> battle_image() {
  testsupport::RomImage r(testsupport::RomLayout::LoRom, 1 << 20);
  r.put(0x8000, {0x78, 0x18, 0xFB, 0xE2, 0x20,  // SEI, CLC, XCE, SEP #$20
                 0xA9, 0x01, 0x8D, 0x05, 0x21,  // BGMODE 1
                 0xA9, 0x1F, 0x8D, 0x2C, 0x21,  // TM $1F
                 0xA9, 0x01, 0x8D, 0x85, 0x06,  // $0685: a battle runs
                 0xA9, 0x0F, 0x8D, 0x00, 0x21,  // screen on
                 0xA9, 0x80, 0x8D, 0x00, 0x42,  // NMI on
                 0xCB, 0x80, 0xFD});            // WAI, BRA back
  r.put(0x8100, {0xAD, 0x10, 0x42, 0xEE, 0x86, 0x06, 0x40});  // LDA $4210, INC $0686, RTI
  r.set_nmi(0x8100, 0x8100);
  r.set_reset(0x8000);
  std::vector<uint8_t> table(578, 0);
  const uint8_t head[] = {8, 1, 2, 3, 7, 0, 16};
  memcpy(table.data(), head, sizeof head);
  int sum = 37;
  for (size_t i = sizeof head; sum < 1641; i++) table[i] = uint8_t(1641 - sum >= 3 ? 3 : 1641 - sum), sum += table[i];
  r.put(0x0EC300, table);
  r.put(0x008978, {0xBF, 0x00, 0xC3, 0x0E});
  r.finish();
  return r.data;
}

uint32_t u32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

TEST(ProgramRun, FastForwardBatchesFinishOnlyTheirLastField) {
  const std::string dir = titletest::scratch_dir("program");
  const std::vector<uint8_t> image = battle_image();
  titletest::write_text(dir + "/battle.sfc", std::string(image.begin(), image.end()));
  // SDL's software presenter: the headless capture's video driver (dummy) has no OpenGL.
  titletest::write_text(dir + "/c.ini", desktoptest::kSoftwarePresenter);
  ASSERT_EQ(system(("mkdir -p '" + dir + "/dump'").c_str()), 0);
  const std::string log = dir + "/out.log";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(97);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("SWS_BATTLE_SPEED", "3", 1);
    setenv("SWS_PPS", "60", 1);
    setenv("SWS_LAYERS", "0", 1);
    setenv("SWS_MOTION", "motion.bin", 1);
    setenv("SWS_PPUDUMP", "dump", 1);
    setenv("SWS_PPUDUMP_EVERY", "1", 1);
    if (!freopen("out.log", "w", stdout) || !freopen("out.log", "a", stderr)) _exit(96);
    execl(STARWARD_EXE, STARWARD_EXE, "--no-launcher", "--config", "c.ini", "--capture-out", "cap", "--capture-size", "64x56",
          "--exit-at-frame", "12", "battle.sfc", (char*)nullptr);
    _exit(95);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  const std::string out = titletest::read_text(log);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << out;
  EXPECT_NE(out.find("[ff] 3 guest fields per shown field"), std::string::npos) << out;
  EXPECT_NE(out.find("[sws_ff] battle fast-forward: "), std::string::npos) << out;
  // One motion record per shown picture: the frame numbers step by the batch.
  const std::string motion = titletest::read_text(dir + "/motion.bin");
  ASSERT_EQ(motion.size(), 16u + 12u * 12380u) << out;
  std::vector<uint32_t> frames;
  for (int i = 0; i < 12; i++) frames.push_back(u32(motion, 16 + size_t(i) * 12380));
  int steps_of_three = 0;
  for (size_t i = 1; i < frames.size(); i++) steps_of_three += frames[i] - frames[i - 1] == 3;
  EXPECT_GE(steps_of_three, 9) << "frames " << frames.front() << ".." << frames.back();
  // One PPU dump per shown picture, of the batch's last field (the motion record's frame).
  FILE* p = popen(("ls '" + dir + "/dump' | wc -l").c_str(), "r");
  char buf[32] = "";
  ASSERT_TRUE(p && fgets(buf, sizeof buf, p));
  pclose(p);
  EXPECT_EQ(atoi(buf), 12);
  for (uint32_t f : frames) {
    char name[64];
    snprintf(name, sizeof name, "/dump/f%06u.ppu", f);
    EXPECT_EQ(access((dir + name).c_str(), F_OK), 0) << name;
  }
}

}  // namespace
#endif
