// The player input map: matching by path and stable id, assignment, held buttons
// from keys and pad codes, capture, and the record check.
#include <gtest/gtest.h>

#include <cstring>

#include "kestrel-ui/input/player_input_map.h"

namespace {
GamepadSnapshot pad(int id, const char* name, const char* stable, const char* path = "") {
  GamepadSnapshot s;
  memset(&s, 0, sizeof s);
  s.instance_id = id;
  snprintf(s.name, sizeof s.name, "%s", name);
  snprintf(s.stable_id, sizeof s.stable_id, "%s", stable);
  snprintf(s.path, sizeof s.path, "%s", path);
  return s;
}
int g_commits = 0, g_refuse = 0;
int commit(void*, const PlayerBindingRecord*, int) {
  g_commits++;
  return g_refuse ? 0 : 1;
}
}  // namespace

TEST(PlayerInputMap, MatchingAndAssignment) {
  PlayerInputMap* m = kui_input_map_create(2, 12, commit, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(kui_input_map_create(9, 12, nullptr, nullptr), nullptr);
  EXPECT_EQ(kui_input_map_create(1, 25, nullptr, nullptr), nullptr);
  PlayerBindingRecord r;
  ASSERT_TRUE(kui_input_map_get_player(m, 0, &r));
  EXPECT_EQ(r.threshold, 25u);
  r.sources = 2;
  snprintf(r.stable_id, sizeof r.stable_id, "same");
  ASSERT_TRUE(kui_input_map_set_player(m, 0, &r));
  GamepadSnapshot two[2] = {pad(1, "Pad", "same"), pad(2, "Pad", "same")};
  kui_input_map_set_devices(m, two, 2, nullptr, 0);
  EXPECT_FALSE(kui_input_map_player_connected(m, 0)) << "two pads fit: no match";
  EXPECT_STREQ(kui_input_map_device_label(m, 0), "Disconnected gamepad");
  char label[64];
  ASSERT_TRUE(kui_input_map_pad_label(m, 2, label, sizeof label));
  EXPECT_STREQ(label, "Pad (2)");
  {
    // Pads are numbered among those of the same name: an unnamed pad is
    // labelled "Gamepad" but does not share the name of one called so.
    GamepadSnapshot named[4] = {pad(3, "", "a"), pad(4, "Gamepad", "b"), pad(5, "", "c"), pad(6, "Pad", "d")};
    const char* labels[4] = {"Gamepad (1)", "Gamepad", "Gamepad (2)", "Pad"};
    kui_input_map_set_devices(m, named, 4, nullptr, 0);
    for (int i = 0; i < 4; i++) {
      ASSERT_TRUE(kui_input_map_pad_label(m, named[i].instance_id, label, sizeof label));
      EXPECT_STREQ(label, labels[i]) << i;
    }
  }
  kui_input_map_set_devices(m, two, 1, nullptr, 0);
  EXPECT_TRUE(kui_input_map_player_connected(m, 0));
  EXPECT_STREQ(kui_input_map_device_label(m, 0), "Pad");
  // Player 2 takes the pad with its keyboard too; player 1 loses only the pad.
  ASSERT_TRUE(kui_input_map_assign(m, 0, 3, 1));
  ASSERT_TRUE(kui_input_map_assign(m, 1, 3, 1));
  kui_input_map_get_player(m, 0, &r);
  EXPECT_EQ(r.sources, 1u);
  EXPECT_STREQ(r.stable_id, "");
  EXPECT_STREQ(kui_input_map_device_label(m, 0), "Keyboard");
  EXPECT_TRUE(kui_input_map_player_connected(m, 1));
  EXPECT_FALSE(kui_input_map_assign(m, 1, 2, 99)) << "the pad must be listed";
  // A refused commit changes nothing.
  g_refuse = 1;
  EXPECT_FALSE(kui_input_map_assign(m, 0, 2, 1));
  g_refuse = 0;
  kui_input_map_get_player(m, 1, &r);
  EXPECT_EQ(r.sources, 3u);
  EXPECT_STREQ(kui_input_map_device_label(m, 5), "None");
  // A path wins over the stable id.
  PlayerBindingRecord by_path = r;
  snprintf(by_path.path, sizeof by_path.path, "/dev/input/event9");
  GamepadSnapshot pathed[2] = {pad(7, "A", "same", "/dev/input/event3"), pad(8, "B", "other", "/dev/input/event9")};
  kui_input_map_set_devices(m, pathed, 2, nullptr, 0);
  ASSERT_TRUE(kui_input_map_set_player(m, 1, &by_path));
  EXPECT_EQ(m->matched_instance[1], 8);
  kui_input_map_destroy(m);
}

TEST(PlayerInputMap, ButtonsCodesAndCapture) {
  PlayerInputMap* m = kui_input_map_create(1, 4, nullptr, nullptr);
  PlayerBindingRecord r;
  kui_input_map_get_player(m, 0, &r);
  r.sources = 3;
  snprintf(r.stable_id, sizeof r.stable_id, "p");
  r.key_codes[0] = 4;
  r.pad_codes[1] = 101;   // axis 0 positive
  r.pad_codes[2] = 1000;  // accepted, never active
  r.pad_codes[3] = 1000 + 0x5;
  ASSERT_TRUE(kui_input_map_set_player(m, 0, &r));
  GamepadSnapshot p = pad(3, "P", "p");
  p.axes[0] = 8191;
  p.buttons = 0x5;
  uint8_t keys[512] = {};
  keys[4] = 1;
  kui_input_map_set_devices(m, &p, 1, keys, sizeof keys);
  EXPECT_EQ(kui_input_map_player_buttons(m, 0), 0x1u | 0x8u) << "8191 is not past 25%";
  p.axes[0] = 8192;
  kui_input_map_set_devices(m, &p, 1, keys, sizeof keys);
  EXPECT_EQ(kui_input_map_player_buttons(m, 0), 0x1u | 0x2u | 0x8u);
  kui_input_map_set_paused(m, true);
  EXPECT_EQ(kui_input_map_player_buttons(m, 0), 0u);
  kui_input_map_set_paused(m, false);
  // The record check.
  for (int32_t bad : {33, 99, 112, 999}) {
    PlayerBindingRecord b = r;
    b.pad_codes[0] = bad;
    EXPECT_FALSE(kui_input_map_set_player(m, 0, &b)) << bad;
    EXPECT_FALSE(kui_pad_control_active(&p, bad, 0));
  }
  PlayerBindingRecord k = r;
  k.key_codes[0] = 512;
  EXPECT_FALSE(kui_input_map_validate(m, &k));
  k = r;
  k.threshold = 101;
  EXPECT_FALSE(kui_input_map_validate(m, &k));
  // Capture listens only after everything was released.
  kui_input_map_begin_capture(m, 0);
  EXPECT_EQ(kui_input_map_poll_capture(m, 0), 0);
  EXPECT_EQ(kui_input_map_poll_capture(m, 0), 0) << "still held";
  p.buttons = 0;
  p.axes[0] = 0;
  kui_input_map_set_devices(m, &p, 1, keys, sizeof keys);
  EXPECT_EQ(kui_input_map_poll_capture(m, 0), 0);  // idle: now listening
  p.axes[3] = -20001;
  kui_input_map_set_devices(m, &p, 1, keys, sizeof keys);
  EXPECT_EQ(kui_input_map_poll_capture(m, 0), 106);
  kui_input_map_begin_capture(m, 0);
  p.axes[3] = 0;
  kui_input_map_set_devices(m, &p, 1, keys, sizeof keys);
  kui_input_map_poll_capture(m, 0);
  p.buttons = 0x30;
  kui_input_map_set_devices(m, &p, 1, keys, sizeof keys);
  EXPECT_EQ(kui_input_map_poll_capture(m, 0), 5);
  EXPECT_TRUE(kui_input_map_pad_idle(nullptr, 0));
  kui_input_map_destroy(m);
}

// Records changed through assign or commit are matched again at once.
TEST(PlayerInputMap, AssignAndCommitMatchAgain) {
  PlayerInputMap* m = kui_input_map_create(2, 4, nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  GamepadSnapshot pads[2] = {pad(1, "A", "sa", "/a"), pad(2, "B", "sb", "/b")};
  kui_input_map_set_devices(m, pads, 2, nullptr, 0);
  PlayerBindingRecord r[2];
  for (int p = 0; p < 2; p++) {
    kui_input_map_get_player(m, p, &r[p]);
    r[p].sources = 2;
  }
  snprintf(r[0].path, sizeof r[0].path, "/a");
  snprintf(r[1].stable_id, sizeof r[1].stable_id, "sa");
  ASSERT_TRUE(kui_input_map_set_player(m, 0, &r[0]));
  ASSERT_TRUE(kui_input_map_set_player(m, 1, &r[1]));
  EXPECT_FALSE(kui_input_map_player_connected(m, 1)) << "its pad is player 1's";
  // Giving player 1 its own pad again takes nothing from player 2, who does not
  // hold it but keeps waiting for it.
  ASSERT_TRUE(kui_input_map_assign(m, 0, 2, 1));
  kui_input_map_get_player(m, 1, &r[1]);
  EXPECT_EQ(r[1].sources, 2u);
  EXPECT_STREQ(r[1].stable_id, "sa");
  // Player 1 moves to the other pad, which leaves the first one to player 2.
  ASSERT_TRUE(kui_input_map_assign(m, 0, 2, 2));
  EXPECT_TRUE(kui_input_map_player_connected(m, 1));
  EXPECT_EQ(m->matched_instance[1], 1);
  // A commit that takes player 1's gamepad away leaves it without one.
  kui_input_map_get_player(m, 0, &r[0]);
  kui_input_map_get_player(m, 1, &r[1]);
  r[0].sources = 0;
  ASSERT_TRUE(kui_input_map_commit(m, r));
  EXPECT_FALSE(kui_input_map_player_connected(m, 0));
  EXPECT_STREQ(kui_input_map_device_label(m, 0), "None");
  // A gamepad that reports neither a path nor a stable id keeps the match an
  // assignment gives it, also when the list is given again; a record naming
  // neither is never matched afresh.
  GamepadSnapshot bare[1] = {pad(3, "Bare", "")};
  kui_input_map_set_devices(m, bare, 1, nullptr, 0);
  // A custom name given with no gamepad named is replaced by the pad's.
  kui_input_map_get_player(m, 0, &r[0]);
  r[0].custom_name = 1;
  r[0].path[0] = r[0].stable_id[0] = 0;
  snprintf(r[0].display_name, sizeof r[0].display_name, "Mine");
  ASSERT_TRUE(kui_input_map_set_player(m, 0, &r[0]));
  ASSERT_TRUE(kui_input_map_assign(m, 0, 2, 3));
  kui_input_map_get_player(m, 0, &r[0]);
  EXPECT_STREQ(r[0].display_name, "Bare");
  EXPECT_EQ(r[0].custom_name, 0);
  EXPECT_TRUE(kui_input_map_player_connected(m, 0));
  kui_input_map_set_devices(m, bare, 1, nullptr, 0);
  EXPECT_TRUE(kui_input_map_player_connected(m, 0));
  EXPECT_STREQ(kui_input_map_device_label(m, 0), "Bare");
  kui_input_map_set_devices(m, nullptr, 0, nullptr, 0);
  kui_input_map_set_devices(m, bare, 1, nullptr, 0);
  EXPECT_FALSE(kui_input_map_player_connected(m, 0));
  kui_input_map_destroy(m);
}
