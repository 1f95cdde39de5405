// The save-state slot menu: configuration checks, input and repeat timing,
// closing paths, the drawn layout (golden hashes) and scaling into a window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_input_util.h"
#include "lumenforge/desktop/menus/slot_menu.h"

using namespace hostinput;

namespace {
struct Owner {
  int infos = 0, thumbs = 0;
  std::vector<std::pair<int, int>> actions;  // (slot, action)
  std::vector<int> closes;
  int close_on_action = -1;  // action that closes the menu
  bool fill_slot3_garbage = false;
};

int info_cb(void* u, int slot, SaveStateSlotInfo* out) {
  Owner* o = (Owner*)u;
  o->infos++;
  if (slot == 0) {
    out->has_state = 1;
    out->saved_time = 1700000000;  // a fixed moment (its local time is printed)
    snprintf(out->label, sizeof out->label, "Quick save");
    snprintf(out->detail, sizeof out->detail, "Forest [2]");
    return 1;
  }
  if (slot == 1) {
    out->has_state = 1;
    out->saved_time = 0;
    return 1;
  }
  if (slot == 3 && o->fill_slot3_garbage) {
    out->has_state = 1;
    memset(out->label, 'A', sizeof out->label);
    memset(out->detail, 'B', sizeof out->detail);
    return 0;  // the record is to be ignored
  }
  return 0;
}
int thumb_cb(void* u, int slot, uint32_t* px, int w, int h) {
  ((Owner*)u)->thumbs++;
  if (slot != 0) return 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[y * w + x] = (uint32_t)((x * 8) << 16 | (y * 8) << 8 | 0x40);  // alpha 0
  return 1;
}
int action_cb(void* u, int slot, int action) {
  Owner* o = (Owner*)u;
  o->actions.push_back({slot, action});
  return action == o->close_on_action;
}
void close_cb(void* u, int reason) { ((Owner*)u)->closes.push_back(reason); }

const SaveStateMenuHint kHints[6] = {{1, nullptr, "Load", 2}, {2, nullptr, "Save", 3}, {3, nullptr, "Back", 4},
                                     {4, "F7", "Close", 4},   {9, nullptr, "More", 0},  {4, "Esc", "Exit", 4}};

SaveStateMenuConfig config(Owner* o, int slots, int tw = 32, int th = 28) {
  SaveStateMenuConfig c = {};
  c.version = 1;
  c.slot_count = slots;
  c.thumb_width = tw;
  c.thumb_height = th;
  c.hints = kHints;
  c.hint_count = 6;
  c.footer = "Pick a slot";
  c.user_data = o;
  c.slot_info = info_cb;
  c.slot_thumbnail = thumb_cb;
  c.slot_action = action_cb;
  c.on_close = close_cb;
  return c;
}

struct MenuPtr {
  SaveStateMenu* m;
  explicit MenuPtr(SaveStateMenu* p) : m(p) {}
  ~MenuPtr() { save_state_menu_destroy(m); }
};

// The text of the row-window indicator, read back by matching the drawn digits
// against pictures of known indicators is overkill: compare against a menu whose
// selection gives the expected window instead.
uint64_t indicator_hash(SaveStateMenu* m) {
  int w, h;
  const uint32_t* p = save_state_menu_render(m, &w, &h);
  std::vector<uint32_t> strip;
  for (int y = 42; y < 50; y++)
    for (int x = 24; x < 24 + 8 * 13; x++) strip.push_back(p[y * w + x]);
  return fnv1a(strip.data(), strip.size());
}
}  // namespace

TEST(SlotMenu, CreateRefusesBadConfigurations) {
  Owner o;
  struct Case {
    const char* what;
    void (*edit)(SaveStateMenuConfig*);
  } cases[] = {
      {"version", [](SaveStateMenuConfig* c) { c->version = 2; }},
      {"no slots", [](SaveStateMenuConfig* c) { c->slot_count = 0; }},
      {"100 slots", [](SaveStateMenuConfig* c) { c->slot_count = 100; }},
      {"no slot_info", [](SaveStateMenuConfig* c) { c->slot_info = nullptr; }},
      {"no slot_action", [](SaveStateMenuConfig* c) { c->slot_action = nullptr; }},
      {"thumb too wide", [](SaveStateMenuConfig* c) { c->thumb_width = 1025; }},
      {"one side zero", [](SaveStateMenuConfig* c) { c->thumb_height = 0; }},
      {"no thumbnail callback", [](SaveStateMenuConfig* c) { c->slot_thumbnail = nullptr; }},
      {"seven hints", [](SaveStateMenuConfig* c) { c->hint_count = 7; }},
      {"hints without records", [](SaveStateMenuConfig* c) { c->hints = nullptr; }},
  };
  for (const Case& c : cases) {
    SaveStateMenuConfig cfg = config(&o, 12);
    c.edit(&cfg);
    EXPECT_EQ(save_state_menu_create(&cfg), nullptr) << c.what;
  }
  EXPECT_EQ(save_state_menu_create(nullptr), nullptr);
  SaveStateMenuConfig ok = config(&o, 99, 0, 0);
  ok.slot_thumbnail = nullptr;
  MenuPtr m(save_state_menu_create(&ok));
  EXPECT_NE(m.m, nullptr);
  // Every operation takes a null menu.
  save_state_menu_open(nullptr);
  save_state_menu_update(nullptr, 0xFF, 0);
  EXPECT_EQ(save_state_menu_command(nullptr, 1), 0);
  EXPECT_EQ(save_state_menu_render(nullptr, nullptr, nullptr), nullptr);
}

TEST(SlotMenu, RowWindowIndicator) {
  Owner o;
  struct Case {
    int slots, selected, expect_slots, expect_selected;  // a menu showing the same window
  } cases[] = {{12, 0, 12, 1}, {12, 11, 12, 10}, {12, 5, 12, 5}, {12, 1, 12, 0}};
  for (const Case& c : cases) {
    SaveStateMenuConfig a = config(&o, c.slots), b = config(&o, c.expect_slots);
    MenuPtr ma(save_state_menu_create(&a)), mb(save_state_menu_create(&b));
    save_state_menu_open(ma.m);
    save_state_menu_open(mb.m);
    save_state_menu_select(ma.m, c.selected);
    save_state_menu_select(mb.m, c.expect_selected);
    EXPECT_EQ(indicator_hash(ma.m), indicator_hash(mb.m)) << c.selected;
  }
  // Different windows differ.
  SaveStateMenuConfig a = config(&o, 12);
  MenuPtr m(save_state_menu_create(&a));
  save_state_menu_open(m.m);
  uint64_t first = indicator_hash(m.m);
  save_state_menu_select(m.m, 5);
  EXPECT_NE(indicator_hash(m.m), first);
}

TEST(SlotMenu, MoveRepeatAndWrap) {
  Owner o;
  SaveStateMenuConfig c = config(&o, 4);
  MenuPtr m(save_state_menu_create(&c));
  save_state_menu_update(m.m, SSM_DOWN, 0);
  EXPECT_EQ(save_state_menu_selected(m.m), 0) << "closed menus ignore input";
  save_state_menu_open(m.m);
  struct Step {
    uint32_t buttons;
    uint64_t t;
    int selected;
  } steps[] = {
      {SSM_UP, 1000, 3},              // up from the first slot wraps to the last
      {SSM_UP, 1100, 3},              // held: no repeat before 160 ms
      {SSM_UP, 1160, 2},              // repeat
      {SSM_UP | SSM_DOWN, 1170, 3},   // down wins and a new direction moves at once
      {SSM_DOWN, 1329, 3},
      {SSM_DOWN, 1330, 0},            // down from the last wraps to the first
      {0, 1340, 0},
      {SSM_DOWN, 1341, 1},            // released and pressed again: at once
  };
  for (const Step& s : steps) {
    save_state_menu_update(m.m, s.buttons, s.t);
    EXPECT_EQ(save_state_menu_selected(m.m), s.selected) << s.t;
  }
  EXPECT_EQ(save_state_menu_command(m.m, SSM_CMD_UP), 1);
  EXPECT_EQ(save_state_menu_selected(m.m), 1) << "a queued move waits for the next update";
  save_state_menu_update(m.m, 0, 2000);
  EXPECT_EQ(save_state_menu_selected(m.m), 0);
  EXPECT_EQ(save_state_menu_command(m.m, 9), 0);
  EXPECT_EQ(save_state_menu_select(m.m, 4), 0);
  EXPECT_EQ(save_state_menu_select(m.m, 3), 1);
}

TEST(SlotMenu, ActionsAndClosing) {
  Owner o;
  SaveStateMenuConfig c = config(&o, 4);
  MenuPtr m(save_state_menu_create(&c));
  save_state_menu_open(m.m);
  // The menu button that opened the menu is still held: ignored until released.
  save_state_menu_update(m.m, SSM_MENU, 0);
  save_state_menu_update(m.m, SSM_MENU, 10);
  EXPECT_TRUE(save_state_menu_is_open(m.m));
  save_state_menu_update(m.m, 0, 20);
  save_state_menu_update(m.m, SSM_MENU, 30);
  EXPECT_FALSE(save_state_menu_is_open(m.m));
  EXPECT_EQ(o.closes, std::vector<int>({SSM_CLOSED_BY_PLAYER}));

  // Both actions in one update: action 0 first; when it closes, action 1 is not asked.
  o.closes.clear();
  o.close_on_action = 0;
  save_state_menu_open(m.m);
  save_state_menu_update(m.m, SSM_ACTION0 | SSM_ACTION1, 100);
  EXPECT_EQ(o.actions, (std::vector<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(o.closes, std::vector<int>({SSM_CLOSED_AFTER_ACTION}));

  // An action that does not close keeps the menu; rising edges only.
  o.actions.clear();
  o.closes.clear();
  o.close_on_action = -1;
  save_state_menu_open(m.m);
  save_state_menu_update(m.m, 0, 150);  // levels are remembered across closing
  save_state_menu_update(m.m, SSM_ACTION0 | SSM_ACTION1, 200);
  save_state_menu_update(m.m, SSM_ACTION0 | SSM_ACTION1, 210);
  EXPECT_EQ(o.actions, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}));
  EXPECT_TRUE(save_state_menu_is_open(m.m));
  save_state_menu_update(m.m, SSM_CLOSE, 220);
  EXPECT_EQ(o.closes, std::vector<int>({SSM_CLOSED_BY_PLAYER}));
  save_state_menu_open(m.m);
  save_state_menu_close(m.m);
  save_state_menu_close(m.m);  // closed already: nothing
  EXPECT_EQ(o.closes, std::vector<int>({SSM_CLOSED_BY_PLAYER, SSM_CLOSED_BY_OWNER}));
  int w = 1, h = 1;
  EXPECT_EQ(save_state_menu_render(m.m, &w, &h), nullptr);
  EXPECT_EQ(w, 0);
}

TEST(SlotMenu, SlotDataFetchedOncePerOpenOrRefresh) {
  Owner o;
  SaveStateMenuConfig c = config(&o, 5);
  MenuPtr m(save_state_menu_create(&c));
  save_state_menu_open(m.m);
  save_state_menu_render(m.m, nullptr, nullptr);
  save_state_menu_update(m.m, SSM_DOWN, 0);
  save_state_menu_render(m.m, nullptr, nullptr);
  EXPECT_EQ(o.infos, 5);
  EXPECT_EQ(o.thumbs, 5);
  save_state_menu_refresh(m.m);
  save_state_menu_render(m.m, nullptr, nullptr);
  EXPECT_EQ(o.infos, 10);
  SaveStateMenuConfig n = config(&o, 5, 0, 0);
  n.slot_thumbnail = nullptr;
  MenuPtr m2(save_state_menu_create(&n));
  save_state_menu_open(m2.m);
  save_state_menu_render(m2.m, nullptr, nullptr);
  EXPECT_EQ(o.thumbs, 10) << "no thumbnails asked when they are off";
}

TEST(SlotMenu, GoldenPictures) {
  setenv("TZ", "UTC", 1);
  tzset();
  Owner o;
  o.fill_slot3_garbage = true;
  SaveStateMenuConfig c = config(&o, 12);
  MenuPtr m(save_state_menu_create(&c));
  save_state_menu_open(m.m);
  save_state_menu_set_hotkey_label(m.m, "F11");
  int w = 0, h = 0;
  const uint32_t* p = save_state_menu_render(m.m, &w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  dump_png("/tmp/hostinput_slot_menu_top.png", p, w, h);
  // Fixed points of the layout.
  EXPECT_EQ(p[0], 0xff171b25u);                 // header
  EXPECT_EQ(p[47 * 640 + 5], 0xff0f1118u);      // background
  EXPECT_EQ(p[58 * 640 + 28], 0xffffd24du);     // selected panel outline
  EXPECT_EQ(p[(61 + 50) * 640 + 146 + 68] >> 24, 0xffu) << "thumbnail alpha forced";
  EXPECT_EQ(p[(61 + 114 + 1) * 640 + 147], 0xff242a35u) << "slot 2 has no thumbnail";
  EXPECT_EQ(p[470 * 640 + 5], 0xff171b25u);     // footer
  uint64_t top = fnv1a(p, (size_t)w * h);

  save_state_menu_select(m.m, 3);  // rows 3-5: slot 4's garbage record is ignored
  save_state_menu_set_status(m.m, "Saving... [busy]");
  p = save_state_menu_render(m.m, &w, &h);
  dump_png("/tmp/hostinput_slot_menu_status.png", p, w, h);
  uint64_t status = fnv1a(p, (size_t)w * h);
  EXPECT_STREQ(save_state_menu_status(m.m), "Saving... [busy]");

  // Checked by eye (/tmp/hostinput_slot_menu_*.png): header, indicator, three
  // panels with thumbnail / NO IMAGE / NEW boxes, time, detail, SELECT, the six
  // hint icons, the footer line; with a status the LOAD and SAVE hints are grey.
  EXPECT_EQ(top, 0xcb2226d4ebcf21fbull) << std::hex << top;
  EXPECT_EQ(status, 0x1956c53774b42fbbull) << std::hex << status;
}

TEST(SlotMenu, BlitFitsAtFourByThree) {
  Owner o;
  SaveStateMenuConfig c = config(&o, 3);
  MenuPtr m(save_state_menu_create(&c));
  save_state_menu_open(m.m);
  const uint32_t* pic = save_state_menu_render(m.m, nullptr, nullptr);
  struct Case {
    int w, h, fit_w, fit_h;
  } cases[] = {{1280, 720, 960, 720}, {800, 800, 800, 600}, {640, 480, 640, 480}};
  for (const Case& k : cases) {
    int pitch = k.w + 3;  // rows with padding
    std::vector<uint32_t> buf((size_t)pitch * k.h, 0x12345678u);
    save_state_menu_blit(m.m, buf.data(), k.w, k.h, pitch * 4);
    int ox = (k.w - k.fit_w) / 2, oy = (k.h - k.fit_h) / 2;
    for (int y = 0; y < k.h; y += 7)
      for (int x = 0; x < k.w; x += 5) {
        bool inside = x >= ox && x < ox + k.fit_w && y >= oy && y < oy + k.fit_h;
        uint32_t want = inside ? pic[((y - oy) * 480 / k.fit_h) * 640 + (x - ox) * 640 / k.fit_w] : 0xff0f1118u;
        ASSERT_EQ(buf[(size_t)y * pitch + x], want) << k.w << "x" << k.h << " at " << x << "," << y;
      }
    EXPECT_EQ(buf[(size_t)pitch - 1], 0x12345678u) << "padding untouched";
  }
  std::vector<uint32_t> small(16, 7);
  save_state_menu_blit(m.m, small.data(), 4, 4, 12);  // pitch too small
  EXPECT_EQ(small[0], 7u);
}
