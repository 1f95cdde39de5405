// Save-state slots and thumbnails: the slot files of a running machine, the
// "STHB" file byte for byte, nearest-pixel sampling, and the failure cases.
#include <gtest/gtest.h>

#include <cerrno>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include <string>
#include <vector>

#include "../savestate/savestate_support.h"
#include "fault_ops.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/saves/save_paths.h"
#include "lumenforge/saves/state_menu.h"
#include "lumenforge/saves/state_slots.h"
#include "lumenforge/state/save_state.h"
#include "saves_support.h"

namespace {

using savetest::file_exists;
using savetest::read_bytes;
using savetest::ScratchDir;
using savetest::StderrCapture;
using savetest::write_bytes;
using Bytes = std::vector<uint8_t>;

struct SlotsFixture : ::testing::Test {
  ScratchDir dir;
  void SetUp() override {
    state_slots_reset();
    state_menu_reset();
  }
  void TearDown() override {
    state_slots_reset();
    state_menu_reset();
  }
};

std::vector<uint32_t> numbered_picture(int w, int h) {
  std::vector<uint32_t> px((size_t)w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[(size_t)y * w + x] = uint32_t(y) << 12 | uint32_t(x);  // top byte 0
  return px;
}

TEST_F(SlotsFixture, DownscaleSamplesTheNearestPixel) {
  struct Case {
    int w, h;
    int sx_num, sx_den, sy_num, sy_den;  // source = floor(x * num / den)
  } cases[] = {{256, 224, 2, 1, 2, 1}, {512, 448, 4, 1, 4, 1}, {1, 224, 0, 1, 2, 1}, {300, 100, 300, 128, 100, 112}};
  for (const Case& c : cases) {
    std::vector<uint32_t> pic = numbered_picture(c.w, c.h);
    slot_thumbnail_downscale(pic.data(), c.w, c.h);
    const SlotThumbnail* t = slot_thumbnail_candidate();
    ASSERT_NE(t, nullptr);
    for (int y = 0; y < SLOT_THUMB_H; ++y)
      for (int x = 0; x < SLOT_THUMB_W; ++x) {
        int sx = x * c.sx_num / c.sx_den, sy = y * c.sy_num / c.sy_den;
        ASSERT_EQ(t->px[y * SLOT_THUMB_W + x], (uint32_t(sy) << 12 | uint32_t(sx)) | 0xFF000000u)
            << c.w << "x" << c.h << " at " << x << "," << y;
      }
  }
}

TEST_F(SlotsFixture, ThumbnailFileByteForByteAndRefusals) {
  std::vector<uint32_t> px(SLOT_THUMB_PIXELS);
  for (int i = 0; i < SLOT_THUMB_PIXELS; ++i) px[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  save_make_folders();
  ASSERT_TRUE(slot_thumbnail_write(4, px.data()));
  Bytes file;
  ASSERT_TRUE(read_bytes("saves/save4.sav.thumb", &file));
  ASSERT_EQ(file.size(), 57356u);
  Bytes head = {'S', 'T', 'H', 'B', 128, 0, 0, 0, 112, 0, 0, 0};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), head);
  for (int i = 0; i < SLOT_THUMB_PIXELS; ++i) {
    uint32_t v = file[12 + 4 * i] | file[13 + 4 * i] << 8 | file[14 + 4 * i] << 16 | uint32_t(file[15 + 4 * i]) << 24;
    ASSERT_EQ(v, px[i]) << i;
  }
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
  } cases[] = {
      {"whole", file, true},
      {"trailing bytes", [&] { Bytes b = file; b.resize(b.size() + 9, 0xEE); return b; }(), true},
      {"14,335 pixels", Bytes(file.begin(), file.end() - 4), false},
      {"header only", Bytes(file.begin(), file.begin() + 12), false},
      {"wrong magic", [&] { Bytes b = file; b[3] = 'X'; return b; }(), false},
      {"wrong width", [&] { Bytes b = file; b[4] = 64; return b; }(), false},
      {"wrong height", [&] { Bytes b = file; b[8] = 111; return b; }(), false},
  };
  for (const Case& c : cases) {
    write_bytes("saves/save5.sav.thumb", c.bytes);
    std::vector<uint32_t> out(SLOT_THUMB_PIXELS, 0);
    EXPECT_EQ(slot_thumbnail_read(5, out.data()), c.ok) << c.name;
    if (c.ok) EXPECT_EQ(out, px) << c.name;
  }
  EXPECT_FALSE(slot_thumbnail_read(6, px.data()));  // missing
  char small[8];
  StderrCapture err;
  EXPECT_FALSE(slot_thumbnail_path(4, small, sizeof small));
  EXPECT_NE(err.text().find("[saves] slot 4 thumbnail path too long"), std::string::npos);
}

// A thumbnail is written in place: a replaced one keeps its mode, one that
// cannot be written whole (here through a link to a full device) reads as
// none, and one whose file cannot be opened (a FIFO nobody reads) takes the
// old one away, so that the slot shows no picture rather than another save's.
TEST_F(SlotsFixture, ThumbnailsAreWrittenInPlaceAndOneThatCannotBeOpenedIsRemoved) {
  std::vector<uint32_t> px(SLOT_THUMB_PIXELS, 0xFF102030u);
  save_make_folders();
  ASSERT_TRUE(slot_thumbnail_write(2, px.data()));
  ASSERT_EQ(chmod("saves/save2.sav.thumb", 0604), 0);
  px[0] = 0xFF405060u;
  ASSERT_TRUE(slot_thumbnail_write(2, px.data()));
  struct stat st;
  ASSERT_EQ(stat("saves/save2.sav.thumb", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  std::vector<uint32_t> back(SLOT_THUMB_PIXELS, 0);
  ASSERT_TRUE(slot_thumbnail_read(2, back.data()));
  EXPECT_EQ(back, px);
  ASSERT_EQ(unlink("saves/save2.sav.thumb"), 0);
  ASSERT_EQ(symlink("/dev/full", "saves/save2.sav.thumb"), 0);
  StderrCapture err;
  EXPECT_FALSE(slot_thumbnail_write(2, px.data()));
  EXPECT_FALSE(slot_thumbnail_read(2, back.data()));
  EXPECT_EQ(lstat("saves/save2.sav.thumb", &st), 0) << "what was written stays";
  // A FIFO nobody reads cannot be opened for the write: it is taken away.
  ASSERT_EQ(unlink("saves/save2.sav.thumb"), 0);
  ASSERT_EQ(mkfifo("saves/save2.sav.thumb", 0644), 0);
  EXPECT_FALSE(slot_thumbnail_write(2, px.data()));
  EXPECT_FALSE(file_exists("saves/save2.sav.thumb"));
  EXPECT_EQ(err.text(), "");  // thumbnail writes are not reported
}

struct MachineSlots : SlotsFixture {
  void SetUp() override {
    SlotsFixture::SetUp();
    sstest::boot(sstest::busy_rom());
    sstest::run_frames(20);
  }
  void TearDown() override {
    sstest::shutdown();
    SlotsFixture::TearDown();
  }
};

int g_capture_calls = 0;
int fake_capture(uint32_t* px, int cap, int* w, int* h) {
  ++g_capture_calls;
  if (cap < 256 * 224) return 0;
  std::vector<uint32_t> pic = numbered_picture(256, 224);
  std::copy(pic.begin(), pic.end(), px);
  *w = 256;
  *h = 224;
  return 1;
}

TEST_F(MachineSlots, SaveAndLoadSlotsWithThumbnails) {
  const uint32_t at_save = sstest::fingerprint();
  // No capture function and no presented picture yet: no thumbnail.
  ASSERT_TRUE(state_slot_save(3));
  EXPECT_TRUE(file_exists("saves/save3.sav"));
  EXPECT_FALSE(file_exists("saves/save3.sav.thumb"));
  sstest::run_frames(10);
  ASSERT_NE(sstest::fingerprint(), at_save);
  EXPECT_TRUE(save_slot_command(2, 3));
  EXPECT_EQ(sstest::fingerprint(), at_save);

  // The quick slot with a capture: its file, its thumbnail, the menu's copy.
  state_menu_set_capture(fake_capture);
  ASSERT_TRUE(state_slot_save(SAVE_QUICK_SLOT));
  EXPECT_EQ(g_capture_calls, 1);
  EXPECT_TRUE(file_exists("saves/savequick.sav"));
  EXPECT_TRUE(file_exists("saves/savequick.sav.thumb"));
  ASSERT_TRUE(slot_thumbnails_loaded());
  const SlotThumbnail* quick = slot_menu_thumbnail(SAVE_QUICK_SLOT);
  ASSERT_NE(quick, nullptr);
  EXPECT_EQ(quick->px[1 * SLOT_THUMB_W + 1], (2u << 12 | 2u) | 0xFF000000u);
  EXPECT_TRUE(savetest::temporaries("saves").empty());

  // A capture that fails keeps the last presented picture's thumbnail.
  state_menu_set_capture([](uint32_t*, int, int* w, int* h) { *w = 0; *h = 0; return 0; });
  std::vector<uint32_t> shown(64 * 64, 0x00ABCDEFu);
  state_thumbnail_capture(shown.data(), 64, 64);
  ASSERT_TRUE(state_slot_save(7));
  std::vector<uint32_t> t(SLOT_THUMB_PIXELS);
  ASSERT_TRUE(slot_thumbnail_read(7, t.data()));
  EXPECT_EQ(t[0], 0xFFABCDEFu);
}

TEST_F(MachineSlots, SlotEdgeCases) {
  StderrCapture err;
  EXPECT_FALSE(state_slot_save(-1));
  EXPECT_EQ(err.text(), "");
  EXPECT_FALSE(state_slot_save_numbered(12));
  EXPECT_FALSE(file_exists("saves/savequick.sav"));
  save_make_folders();
  write_bytes("saves/save9.sav", {});
  EXPECT_FALSE(state_slot_exists(9));  // zero bytes: empty
  write_bytes("saves/save9.sav", {1});
  EXPECT_TRUE(state_slot_exists(9));
  EXPECT_FALSE(save_slot_command(2, 9));  // a refused state loads nothing
  EXPECT_FALSE(save_slot_command(2, 10));  // a missing one neither
  EXPECT_EQ(state_slot_count(), 13);
  // A failed slot write keeps the old slot and its thumbnail.
  ASSERT_TRUE(state_slot_save(1));
  Bytes before;
  ASSERT_TRUE(read_bytes("saves/save1.sav", &before));
  sstest::run_frames(3);
  savetest::FaultPlan plan;
  plan.only = "fsync";
  plan.fail_at = 1;
  savetest::install_faults(&plan);
  EXPECT_FALSE(state_slot_save(1));
  savetest::install_faults(nullptr);
  Bytes after;
  ASSERT_TRUE(read_bytes("saves/save1.sav", &after));
  EXPECT_EQ(after, before);
  EXPECT_TRUE(savetest::temporaries("saves").empty());
}

// A slot file is the machine core's save-state file: a replaced one keeps the
// permission bits the user gave it.
TEST_F(MachineSlots, ASavedSlotKeepsItsFilesMode) {
  ASSERT_TRUE(state_slot_save(3));
  ASSERT_EQ(chmod("saves/save3.sav", 0604), 0);
  sstest::run_frames(2);
  ASSERT_TRUE(save_slot_command(1, 3));
  ASSERT_TRUE(state_slot_save(3));
  struct stat st;
  ASSERT_EQ(stat("saves/save3.sav", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
}

// A slot file is the machine core's save-state file, in this title's
// envelope: a save that cannot make or write it fails without a word of its
// own (the slot's line says which), and the slot keeps its old file.
TEST_F(MachineSlots, AFailedSlotSaveKeepsTheOldFile) {
  ASSERT_TRUE(state_slot_save(2));
  Bytes before;
  ASSERT_TRUE(read_bytes("saves/save2.sav", &before));
  sstest::run_frames(2);
  for (const char* op : {"open", "fsync"}) {
    savetest::FaultPlan plan;
    plan.only = op;
    plan.fail_at = 1;
    plan.err = EIO;
    plan.onward = true;  // the in-place fallback fails as well
    savetest::install_faults(&plan);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(state_slot_save(2)) << op;
    const std::string out = testing::internal::GetCapturedStdout();
    savetest::install_faults(nullptr);
    EXPECT_EQ(out, "*** Saving slot 2: saves/save2.sav\n") << op;
    Bytes after;
    ASSERT_TRUE(read_bytes("saves/save2.sav", &after));
    EXPECT_EQ(after, before) << op;
  }
  ASSERT_TRUE(state_slot_save(2));
}

}  // namespace

namespace {

int g_kill_frame = 0;
int kill_capture(uint32_t* px, int cap, int* w, int* h) {
  if (cap < 256 * 224) return 0;
  for (int i = 0; i < 256 * 224; ++i) px[i] = uint32_t(i + g_kill_frame);
  *w = 256;
  *h = 224;
  return 1;
}

// A helper process saves slots 0 and 1 with thumbnails in a loop and is
// killed at random moments: each slot file is whole and loads (a thumbnail
// cut short reads as none), and the dead writer's temporaries stand in the
// way of no later save.
TEST_F(MachineSlots, KilledSlotSavesLeaveWholeFiles) {
  state_menu_set_capture(kill_capture);
  std::mt19937 rng(99);
  int loaded = 0;
  for (int round = 0; round < 60; ++round) {
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!freopen("/dev/null", "w", stdout)) _exit(1);
      for (int i = 0;; ++i) {
        g_kill_frame = i;
        state_slot_save(i & 1);
      }
    }
    usleep(5000 + rng() % 60000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    for (int slot = 0; slot < 2; ++slot) {
      char path[64];
      snprintf(path, sizeof path, "saves/save%d.sav", slot);
      if (file_exists(path)) {
        ASSERT_TRUE(save_state_read_file(path)) << "round " << round << ": " << save_state_last_error();
        ++loaded;
      }
      // A thumbnail cut short by the kill reads as none.
      std::vector<uint32_t> px(SLOT_THUMB_PIXELS);
      slot_thumbnail_read(slot, px.data());
    }
  }
  EXPECT_GT(loaded, 30);
  std::vector<std::string> left = savetest::temporaries("saves");
  std::sort(left.begin(), left.end());
  for (int slot = 0; slot < 2; ++slot) {
    ASSERT_TRUE(state_slot_save(slot));
    char path[64];
    snprintf(path, sizeof path, "saves/save%d.sav", slot);
    ASSERT_TRUE(save_state_read_file(path)) << save_state_last_error();
  }
  std::vector<std::string> now = savetest::temporaries("saves");
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, left);  // this process's saves leave none of their own
}

}  // namespace
