// The SAVE STATES menu's behaviour: chord and held mask, movement with wrap and
// auto-repeat, keys, actions with their status lines and toasts, and the
// layout as a list of drawing calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "../savestate/savestate_support.h"
#include "fault_ops.h"
#include "lumenforge/saves/save_folder_lock.h"
#include "lumenforge/saves/save_paths.h"
#include "lumenforge/saves/saves_host.h"
#include "lumenforge/saves/state_menu.h"
#include "lumenforge/saves/state_slots.h"
#include "lumenforge/state/save_state.h"
#include "saves_support.h"

namespace {

struct Drawn {
  int x, y;
  std::string text;
  uint32_t colour;
};
std::vector<Drawn> g_texts;
std::vector<std::string> g_toasts;

void rec_text(uint32_t*, int, int, int x, int y, const char* t, uint32_t c, int) { g_texts.push_back({x, y, t, c}); }
void rec_toast(void*, const char* t, int) { g_toasts.push_back(t); }
void rec_toast_slot(void*, int kind, int shown) {
  static const char* f[] = {"Slot %d saved", "Slot %d loaded", "Slot %d empty"};
  char b[32];
  snprintf(b, sizeof b, f[kind], shown);
  g_toasts.push_back(b);
}

struct MenuFixture : ::testing::Test {
  savetest::ScratchDir dir;
  void SetUp() override {
    state_menu_reset();
    state_slots_reset();
    g_texts.clear();
    g_toasts.clear();
    SavesHost h{};
    h.draw_text = rec_text;
    h.toast = rec_toast;
    h.toast_slot = rec_toast_slot;
    saves_set_host(&h);
  }
  void TearDown() override {
    saves_set_host(nullptr);
    state_menu_reset();
    state_slots_reset();
  }
  // The texts drawn by a fresh redraw.
  std::vector<Drawn> draw() {
    g_texts.clear();
    state_menu_mark_dirty();
    const uint32_t* px;
    int w, h;
    EXPECT_TRUE(state_menu_picture(&px, &w, &h));
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 448);
    return g_texts;
  }
  bool drew(const std::vector<Drawn>& d, int x, int y, const std::string& t) {
    for (const Drawn& e : d)
      if (e.x == x && e.y == y && e.text == t) return true;
    return false;
  }
};

TEST_F(MenuFixture, ChordOpensOnceAndHeldButtonsStayFromTheGame) {
  EXPECT_FALSE(state_menu_pad_chord(0x004, 0x004));
  EXPECT_TRUE(state_menu_pad_chord(0x804, 0x804));
  EXPECT_TRUE(state_menu_is_open());
  state_menu_pad_input(0x804, 0);     // still held: no fresh press
  EXPECT_TRUE(state_menu_is_open());
  state_menu_pad_input(0x805, 10);    // B pressed: closes
  EXPECT_FALSE(state_menu_is_open());
  // Held Select, R and B do not reach the game until released.
  EXPECT_EQ(state_menu_filter_pad(0x805 | 0x100), 0x100u);
  EXPECT_FALSE(state_menu_pad_chord(0x804, 0x804));  // held through: no reopening
  EXPECT_EQ(state_menu_filter_pad(0x004), 0u);  // R and B released
  EXPECT_EQ(state_menu_filter_pad(0x804), 0x800u);  // R again reaches the game; Select still held
  EXPECT_EQ(state_menu_filter_pad(0x000), 0u);
  EXPECT_EQ(state_menu_filter_pad(0x804), 0x804u);
  EXPECT_FALSE(state_menu_pad_chord(0x000, 0x000));
  EXPECT_TRUE(state_menu_pad_chord(0x804, 0x804));  // released and pressed again
  state_menu_pad_input(0x004, 0);
  state_menu_pad_input(0x804, 5);  // the chord completed again closes
  EXPECT_FALSE(state_menu_is_open());
}

TEST_F(MenuFixture, MovementWrapsAndRepeats) {
  ASSERT_TRUE(state_menu_open(0));
  state_menu_pad_input(0x010, 0);  // Up from 0: the quick slot
  EXPECT_EQ(state_menu_cursor(), 12);
  state_menu_pad_input(0, 1);
  state_menu_pad_input(0x020, 2);  // Down from 12: slot 0
  EXPECT_EQ(state_menu_cursor(), 0);
  state_menu_pad_input(0, 3);
  // Holding Down from t = 1000 moves at 0, 350, 440, 530 ms.
  struct Step {
    uint32_t t;
    int cursor;
  } steps[] = {{1000, 1}, {1349, 1}, {1350, 2}, {1439, 2}, {1440, 3}, {1529, 3}, {1530, 4}};
  for (const Step& s : steps) {
    state_menu_pad_input(0x020, s.t);
    EXPECT_EQ(state_menu_cursor(), s.cursor) << s.t;
  }
  state_menu_pad_input(0x010, 1531);  // Up: moves at once, then a new 350 ms wait
  EXPECT_EQ(state_menu_cursor(), 3);
  state_menu_pad_input(0x010, 1880);
  EXPECT_EQ(state_menu_cursor(), 3);
  state_menu_pad_input(0x010, 1881);
  EXPECT_EQ(state_menu_cursor(), 2);
}

TEST_F(MenuFixture, KeysSelectSlots) {
  ASSERT_TRUE(state_menu_open(0));
  struct Case {
    int key, repeat, cursor;
  } cases[] = {{'5', 0, 4}, {'1', 0, 0}, {'9', 1, 0}, {'0', 0, 9}, {'-', 0, 10}, {'=', 0, 11}, {'q', 0, 12},
               {'x', 0, 12}, {'2', 0, 1}};
  for (const Case& c : cases) {
    state_menu_key_input(c.key, c.repeat);
    EXPECT_EQ(state_menu_cursor(), c.cursor) << char(c.key);
  }
  state_menu_key_input(27, 0);
  EXPECT_FALSE(state_menu_is_open());
  state_menu_key_input('7', 0);  // closed: ignored
  EXPECT_EQ(state_menu_cursor(), 1);
}

TEST_F(MenuFixture, LayoutOfTheVisibleRows) {
  ASSERT_TRUE(state_menu_open(0));
  struct Case {
    int selected;
    const char* range;
    const char* rows[3];
  } cases[] = {
      {0, "01-03 / 13", {"SLOT 01", "SLOT 02", "SLOT 03"}},
      {1, "01-03 / 13", {"SLOT 01", "SLOT 02", "SLOT 03"}},
      {5, "05-07 / 13", {"SLOT 05", "SLOT 06", "SLOT 07"}},
      {11, "11-13 / 13", {"SLOT 11", "SLOT 12", "QUICK"}},
      {12, "11-13 / 13", {"SLOT 11", "SLOT 12", "QUICK"}},
  };
  for (const Case& c : cases) {
    while (state_menu_cursor() != c.selected) state_menu_move(1);
    std::vector<Drawn> d = draw();
    EXPECT_TRUE(drew(d, 20, 42, c.range)) << c.selected;
    const int tops[3] = {55, 167, 279};
    for (int r = 0; r < 3; ++r) {
      EXPECT_TRUE(drew(d, 32, tops[r] + 11, c.rows[r])) << c.selected << " row " << r;
      EXPECT_TRUE(drew(d, 242, tops[r] + 39, "NEW SLOT"));
      EXPECT_TRUE(drew(d, 142, tops[r] + 43, "NEW"));
    }
    int select_y = 55 + 112 * (c.selected - (c.selected >= 11 ? 10 : c.selected <= 1 ? 0 : c.selected - 1)) + 81;
    EXPECT_TRUE(drew(d, 420, select_y, "SELECT")) << c.selected;
  }
  std::vector<Drawn> d = draw();
  EXPECT_TRUE(drew(d, 20, 12, "SAVE STATES"));
  EXPECT_TRUE(drew(d, 384, 16, "SELECT+R MENU"));
  EXPECT_TRUE(drew(d, 20, 422, "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK"));
  state_menu_close();
  const uint32_t* px = reinterpret_cast<const uint32_t*>(1);
  int w = 1, h = 1;
  EXPECT_FALSE(state_menu_picture(&px, &w, &h));
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w, 0);
}

TEST_F(MenuFixture, ActionsOnARunningMachine) {
  sstest::boot(sstest::busy_rom());
  sstest::run_frames(5);
  ASSERT_TRUE(state_menu_open(0));
  state_menu_key_input('5', 0);
  state_menu_pad_input(0x100, 0);  // A: load of an empty slot
  EXPECT_STREQ(state_menu_status_text(), "SLOT 05 IS EMPTY");
  state_menu_pad_input(0x200, 1);  // X: save
  EXPECT_STREQ(state_menu_status_text(), "SAVED SLOT 05");
  std::vector<Drawn> d = draw();
  EXPECT_TRUE(drew(d, 20, 436, "SAVED SLOT 05"));
  EXPECT_TRUE(drew(d, 142, 167 + 43, "SAVED"));  // no thumbnail yet: the file exists
  state_menu_pad_input(0, 2);
  state_menu_pad_input(0x100, 3);  // A: a successful load closes the menu
  EXPECT_FALSE(state_menu_is_open());
  ASSERT_TRUE(state_menu_open(0));
  state_menu_key_input('q', 0);
  state_menu_pad_input(0x100, 10);
  EXPECT_STREQ(state_menu_status_text(), "QUICK SLOT IS EMPTY");
  state_menu_pad_input(0x200, 11);
  EXPECT_STREQ(state_menu_status_text(), "QUICK STATE SAVED");
  state_menu_pad_input(0x100, 12);
  EXPECT_FALSE(state_menu_is_open());
  std::vector<std::string> want = {"Slot 5 empty", "Slot 5 saved", "Slot 5 loaded", "Quick slot is empty",
                                   "Quick state saved", "Quick state loaded"};
  EXPECT_EQ(g_toasts, want);
  sstest::shutdown();
}

// A refused load says so for its slot, the line kept within the status
// line's 47 characters; a save while another running copy holds the save
// folder is off and says so, and works again once that copy is gone.
// A load that fails and a save that fails say so on the status line; a save
// while another running copy holds the save folder's lock goes through (the
// lock keeps only the battery save).
TEST_F(MenuFixture, FailedActionsSayWhichSlotAndTheLockNeverRefusesASave) {
  sstest::boot(sstest::busy_rom());
  sstest::run_frames(5);
  char path[512];
  save_slot_path(2, path, sizeof path);
  save_make_folders();
  const std::vector<uint8_t> old_slot(100, 0x5A);
  savetest::write_bytes(path, old_slot);
  ASSERT_TRUE(state_menu_open(0));
  state_menu_key_input('3', 0);
  state_menu_pad_input(0x100, 0);  // A: load
  EXPECT_STREQ(state_menu_status_text(), "LOAD FAILED: SLOT 03");
  EXPECT_TRUE(state_menu_is_open());
  state_menu_pad_input(0, 1);

  savetest::FaultPlan plan;
  plan.only = "fsync";
  plan.fail_at = 1;
  savetest::install_faults(&plan);
  state_menu_pad_input(0x200, 2);  // X: save, which cannot be synced
  savetest::install_faults(nullptr);
  EXPECT_STREQ(state_menu_status_text(), "SAVE FAILED: SLOT 03");
  std::vector<uint8_t> still;
  ASSERT_TRUE(savetest::read_bytes(path, &still));
  EXPECT_EQ(still, old_slot);
  state_menu_pad_input(0, 3);

  const pid_t other = savetest::another_copy_holds_the_folder();
  ASSERT_GT(other, 0);
  {
    savetest::StderrCapture quiet;
    save_folder_lock_take();
  }
  ASSERT_FALSE(save_folder_lock_owned());
  state_menu_pad_input(0x200, 4);  // X: save
  EXPECT_STREQ(state_menu_status_text(), "SAVED SLOT 03");
  ASSERT_TRUE(savetest::read_bytes(path, &still));
  EXPECT_NE(still, old_slot);
  savetest::another_copy_ends(other);
  save_folder_lock_release();
  sstest::shutdown();
}

TEST(PictureFit, FourByThree) {
  struct Case {
    int w, h;
    FitRect r;
  } cases[] = {{1920, 1080, {240, 0, 1440, 1080}}, {800, 800, {0, 100, 800, 600}}, {640, 480, {0, 0, 640, 480}},
               {0, 10, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    FitRect r = picture_fit_4x3(c.w, c.h);
    EXPECT_EQ(r.x, c.r.x);
    EXPECT_EQ(r.y, c.r.y);
    EXPECT_EQ(r.w, c.r.w);
    EXPECT_EQ(r.h, c.r.h);
  }
}

}  // namespace
