// The runtime settings menu: pages and groups from the rows, value texts and
// changes, confirmations, keys and the pointer, the standard rows, and golden
// hashes of the software renderer.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "kestrel-ui/settings_menu_model.h"
#include "launcher_input_util.h"

using namespace launcher_input;

// Allocations that fail on request: once armed, the n-th malloc or calloc from
// then on returns null, and the blocks handed out meanwhile are kept count of
// until they are freed. Sanitizer builds keep their own allocator.
#if defined(__SANITIZE_ADDRESS__)
#define MENU_FAULTY_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// GCC defines __SANITIZE_ADDRESS__ while Clang answers through __has_feature, so both are asked.
// The second test is nested because a compiler without __has_feature could not parse the call in
// the same condition.
#define MENU_FAULTY_MALLOC 0
#endif
#endif
#ifndef MENU_FAULTY_MALLOC
#define MENU_FAULTY_MALLOC 1
namespace {
// Goes down by one for each malloc or calloc while positive. At 3, two calls succeed and the third
// returns null; the count is then 0, so later calls pass through and are not recorded.
long g_fail_countdown = 0;  // 0: disarmed
// Stays set after the failure until the next arming, so a caller can tell whether its n-th
// allocation was reached at all.
bool g_fail_hit = false;
// A fixed array, because a container that grows would call malloc from inside malloc. It holds 64
// blocks at a time; further ones go uncounted.
void* g_live[64];  // blocks handed out while armed and not yet freed
// Notes a block in the first empty slot and hands the same pointer back, so it can wrap the
// allocating call. A null pointer or a full table records nothing.
void* watched(void* p) {
  for (void*& slot : g_live)
    if (p && !slot) {
      slot = p;
      break;
    }
  return p;
}
// Decides whether the current allocation is the one to fail. With the count at 2, the first call
// lowers it to 1 and succeeds, the second lowers it to 0 and fails.
bool fail_now() {
  if (g_fail_countdown <= 0) return false;
  if (--g_fail_countdown > 0) return false;
  g_fail_hit = true;
  return true;
}
// Starts a new round: nth = 1 fails the very next allocation. The slots are emptied so that blocks
// left from an earlier round do not count as leaks of this one.
void arm_allocation_failure(long nth) {
  g_fail_countdown = nth;
  g_fail_hit = false;
  for (void*& slot : g_live) slot = nullptr;
}
// Counts the blocks recorded since the last arming that have not been freed. It stays usable after
// disarming, since free clears slots in either state.
int live_blocks() {
  int n = 0;
  for (void* slot : g_live) n += slot != nullptr;
  return n;
}
}  // namespace
// The glibc entry points behind the public names. The replacements below need them, as calling
// malloc by name from malloc would recurse without end.
extern "C" void* __libc_malloc(size_t n);
extern "C" void* __libc_calloc(size_t n, size_t size);
extern "C" void __libc_free(void* p);
// Defined in the test program, this takes the place of the library's malloc for the whole process,
// the test framework included. While disarmed it therefore only forwards, with no recording.
extern "C" void* malloc(size_t n) {
  if (g_fail_countdown <= 0) return __libc_malloc(n);
  return fail_now() ? nullptr : watched(__libc_malloc(n));
}
extern "C" void* calloc(size_t n, size_t size) {
  if (g_fail_countdown <= 0) return __libc_calloc(n, size);
  return fail_now() ? nullptr : watched(__libc_calloc(n, size));
}
// Clears the slot even when disarmed, because blocks handed out during a round are often freed
// after it ends. The slot goes first and the block second, so an address given out again cannot
// match an old entry.
extern "C" void free(void* p) {
  if (p)
    for (void*& slot : g_live)
      if (slot == p) slot = nullptr;
  __libc_free(p);
}
#endif

namespace {
// The state of a pretend host, which the callbacks below read and write. Values are keyed by row
// id, and an id that is absent makes the read fail, which tests use to get a "?" value.
struct Host {
  std::map<std::string, int32_t> values;
  std::vector<std::string> actions;
  int saved = 0, opened = 0, closed = 0;
  // One text serves every text row, since the text callbacks ignore which row they are given.
  std::string text = "Kestrel";
  bool refuse_set = false;
  bool refuse_action = false;
};
// The callbacks ignore their context argument and reach the current test's host through this
// pointer, so it must be set before the menu makes its first callback.
Host* g_host = nullptr;
// Fails for an id with no stored value and leaves *v untouched, which stands for a setting the
// host cannot read.
bool get(void*, const RuntimeSettingsRow* r, int32_t* v) {
  auto it = g_host->values.find(r->id);
  if (it == g_host->values.end()) return false;
  *v = it->second;
  return true;
}
// A refused write leaves the map as it was. An accepted one creates the id if it was missing, so a
// test can look for the id to learn whether a write happened.
bool set(void*, const RuntimeSettingsRow* r, int32_t v) {
  if (g_host->refuse_set) return false;
  g_host->values[r->id] = v;
  return true;
}
// Records the action before answering, so that refused attempts are counted as well.
bool act(void*, const RuntimeSettingsRow* r) {
  g_host->actions.push_back(r->id);
  return !g_host->refuse_action;
}
void saved(void*) { g_host->saved++; }
// Counts openings and closings separately, so a test can tell one notification from two.
void open_changed(void*, int open) { (open ? g_host->opened : g_host->closed)++; }
bool text_get(void*, const RuntimeSettingsRow*, char* b, size_t n) {
  snprintf(b, n, "%s", g_host->text.c_str());
  return true;
}
bool text_set(void*, const RuntimeSettingsRow*, const char* t, int) {
  g_host->text = t;
  return true;
}

// Starts from an all-zero configuration, so masks, layout options, theme and the usable callback
// are unset until a test fills them in.
RuntimeSettingsMenuConfig config(const RuntimeSettingsRow* rows, size_t n) {
  RuntimeSettingsMenuConfig c = {};
  c.title = "Starward";
  c.subtitle = "SNES";
  c.rows = rows;
  c.row_count = n;
  c.value_get = get;
  c.value_set = set;
  c.action = act;
  c.saved = saved;
  c.open_changed = open_changed;
  c.value_text = text_get;
  c.text_commit = text_set;
  return c;
}

const char* const kModes[] = {"Off", "Low", "High"};
// Stored values that differ from the choice indexes 0 to 2, so a mix-up of value and index shows
// in the results.
const int32_t kModeValues[] = {10, 20, 30};
// Uses the id as the label too, which is why the expected item lists show ids. The default range
// of 0 to 1 suits an on/off row, and the help text is empty.
RuntimeSettingsRow row(const char* id, const char* group, int kind, int lo = 0, int hi = 1, int step = 1) {
  return {id, group, id, "", kind, lo, hi, step, nullptr, 0, nullptr};
}

// Gives each test its own host and one menu slot. A test puts its menu in the slot and leaves the
// freeing to TearDown, which also runs after an ASSERT has ended the test early.
class Menu : public testing::Test {
 protected:
  void SetUp() override { g_host = &host; }
  void TearDown() override {
    // The menu goes while g_host is still set, since a callback made during destruction would use
    // that pointer. The slot can be null here: the allocation test does not fill it.
    settings_menu_destroy(menu);
    g_host = nullptr;
  }
  // Turns one visible entry into text: "a=On" for a setting, "Advanced>" for a page or group, "-"
  // for an index out of range.
  std::string item(int i) {
    RuntimeSettingsItemInfo info;
    if (!settings_menu_item_info(menu, i, &info)) return "-";
    std::string out = info.label;
    // An entry without a row is a page or a group, which has a label to open but no value.
    if (info.row) {
      out += '=';
      out += info.value;
    } else {
      out += '>';
    }
    return out;
  }
  // Lists the level now shown, be it the page list, a page or a group, so one comparison checks
  // order, labels and values together.
  std::vector<std::string> items() {
    std::vector<std::string> v;
    for (int i = 0; i < settings_menu_item_count(menu); i++) v.push_back(item(i));
    return v;
  }
  // Moves the selection by writing the field instead of sending keys. Keys skip rows that are not
  // usable, and some tests need to stand on exactly such a row.
  void select(const char* label) {
    for (int i = 0; i < settings_menu_item_count(menu); i++) {
      RuntimeSettingsItemInfo info;
      settings_menu_item_info(menu, i, &info);
      if (std::string(info.label) == label) {
        menu->selected_row = i;
        return;
      }
    }
    // Records a failure but does not stop the test; the selection stays where it was.
    ADD_FAILURE() << "no item " << label;
  }
  Host host;
  RuntimeSettingsMenu* menu = nullptr;
};
}  // namespace

TEST_F(Menu, PagesGroupsAndMalformedPaths) {
  const RuntimeSettingsRow rows[] = {
      row("a", "Video", 0),        row("b", "Video/Advanced", 0), row("c", "Video/Advanced/Deep", 0),
      row("d", "", 0),             row("e", "/Bad", 0),           row("f", "Bad//Path", 0),
      row("g", "Bad/", 0),         row("h", "Video/Advanced", 0), row("i", "Audio", 0),
      row("j", "Video/Other", 0),
  };
  RuntimeSettingsMenuConfig c = config(rows, 10);
  menu = settings_menu_create(&c);
  ASSERT_NE(menu, nullptr);
  // Ten rows make three pages: "/Bad", "Bad//Path" and "Bad/" have an empty part in their path and
  // are left out altogether.
  ASSERT_EQ(menu->page_count, 3);
  EXPECT_STREQ(menu->page_names[0], "Video");
  EXPECT_STREQ(menu->page_names[1], "Settings");  // the empty group
  EXPECT_STREQ(menu->page_names[2], "Audio");
  // Only "a" and "b" get values, so "h" has to appear as "?" further down.
  host.values = {{"a", 1}, {"b", 0}};
  settings_menu_open(menu);
  EXPECT_EQ(host.opened, 1);
  EXPECT_EQ(items(), (std::vector<std::string>{"Video>", "Settings>", "Audio>"}));
  settings_menu_key(menu, SETTINGS_KEY_UP, true, false);  // wraps to "Audio"
  char crumb[32];
  settings_menu_title(menu, crumb, sizeof crumb);
  EXPECT_STREQ(crumb, "Audio");  // on the page list: the highlighted page
  settings_menu_open_page(menu, 0);
  // Rows b, c and h all lie below Advanced and fold into one entry, placed where the first of them
  // stood. Row j adds Other after it.
  EXPECT_EQ(items(), (std::vector<std::string>{"a=On", "Advanced>", "Other>"}));
  // Counts only the rows directly on the page: "a" is one, while b, c, h and j sit in groups.
  EXPECT_EQ(settings_menu_page_row_count(menu, 0), 1);
  // The menu returns the address of the caller's own row, so the array has to outlive the menu.
  EXPECT_EQ(settings_menu_page_row_get(menu, 0, 0), &rows[0]);
  EXPECT_EQ(settings_menu_page_row_get(menu, 0, 1), nullptr);
  EXPECT_EQ(settings_menu_enter_group(menu, 0), 0);  // not a group
  ASSERT_EQ(settings_menu_enter_group(menu, 1), 1);
  EXPECT_EQ(items(), (std::vector<std::string>{"b=Off", "Deep>", "h=?"}));
  char title[64];
  settings_menu_title(menu, title, sizeof title);
  EXPECT_STREQ(title, "Video > Advanced");
  char small[8];
  settings_menu_title(menu, small, sizeof small);
  // "Video" takes 5 of the 8 bytes and leaves 3, so the separator and "Advanced" are dropped whole
  // and not cut in the middle.
  EXPECT_STREQ(small, "Video");  // stops when fewer than 4 bytes remain
  ASSERT_EQ(settings_menu_leave_group(menu), 1);
  EXPECT_EQ(settings_menu_selection(menu), 1);  // back on the entry it came from
  EXPECT_EQ(settings_menu_leave_group(menu), 0);
  EXPECT_TRUE(settings_menu_open_page_named(menu, "Audio"));
  EXPECT_FALSE(settings_menu_open_page_named(menu, "Nope"));
  settings_menu_close(menu);
  EXPECT_EQ(host.closed, 1);
  EXPECT_EQ(settings_menu_create(nullptr), nullptr);
  RuntimeSettingsMenuConfig none = config(rows, 0);
  EXPECT_EQ(settings_menu_create(&none), nullptr);
}

// Running out of memory at any step of making a menu gives no menu and leaves
// nothing allocated; a menu is never made short of its pages.
TEST_F(Menu, FailedAllocationGivesNoMenuAndFreesWhatWasMade) {
#if MENU_FAULTY_MALLOC
  const RuntimeSettingsRow rows[] = {row("a", "Video", 0), row("b", "Audio/Mix", 0), row("c", "System", 0)};
  RuntimeSettingsMenuConfig plain = config(rows, 3);
  RuntimeSettingsMenuConfig standard = config(nullptr, 0);
  standard.row_mask = ~0ull;
  standard.view_mode_options = 6;
  // Holds the creating function as a pointer, so that one loop puts both ways of making a menu
  // through the same failures.
  struct Case {
    const char* name;
    RuntimeSettingsMenu* (*create)(const RuntimeSettingsMenuConfig*);
    const RuntimeSettingsMenuConfig* config;
    int pages;
  } cases[] = {
      {"rows of the host", settings_menu_create, &plain, 3},
      {"standard rows", settings_menu_create_standard, &standard, 4},
  };
  for (const Case& c : cases) {
    int failures = 0;
    // Fails the first allocation, then the second, and so on, until an attempt finishes without
    // reaching its failure. The number of allocations need not be known; 64 merely bounds the
    // loop.
    for (long nth = 1; nth < 64; nth++) {
      arm_allocation_failure(nth);
      RuntimeSettingsMenu* m = c.create(c.config);
      const bool hit = g_fail_hit;
      // Disarms before any test macro runs, because the macros and their messages allocate memory
      // themselves and would use up the count or fill the slots.
      g_fail_countdown = 0;
      if (!hit) {  // every allocation succeeded: the whole menu
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(m->page_count, c.pages) << c.name;
        settings_menu_destroy(m);
        break;
      }
      failures++;
      // A failed allocation must give null. Only then are the live blocks counted, since a menu
      // that did come back would rightly own some.
      EXPECT_EQ(m, nullptr) << c.name << ": allocation " << nth;
      if (m)
        settings_menu_destroy(m);
      else
        EXPECT_EQ(live_blocks(), 0) << c.name << ": allocation " << nth;
    }
    // Shows that the replaced malloc was really in use. If the menu's allocations did not pass
    // through it, the first attempt would succeed and the loop would have tested nothing.
    EXPECT_GE(failures, 3) << c.name;
  }
#else
  GTEST_SKIP() << "sanitizer builds keep their own allocator";
#endif
}

TEST_F(Menu, EightGroupLevelsAtMost) {
  const RuntimeSettingsRow rows[] = {row("deep", "P/1/2/3/4/5/6/7/8/9", 0)};
  RuntimeSettingsMenuConfig c = config(rows, 1);
  menu = settings_menu_create(&c);
  settings_menu_open_page(menu, 0);
  // The path has nine parts below page P, and each level shows a single entry, so entering item 0
  // eight times walks down to "8".
  for (int level = 1; level <= 8; level++) EXPECT_EQ(settings_menu_enter_group(menu, 0), 1) << level;
  EXPECT_EQ(settings_menu_enter_group(menu, 0), 0);  // a ninth level
  EXPECT_STREQ(menu->group_path, "1/2/3/4/5/6/7/8");
}

TEST_F(Menu, ValueTextsAndChanges) {
  RuntimeSettingsRow choice = row("mode", "P", SETTINGS_ROW_CHOICE, 0, 2);
  choice.choice_labels = kModes;
  choice.choice_count = 3;
  choice.choice_values = kModeValues;
  // Labels without a values array: the stored value is the minimum plus the index, so 5, 6 and 7
  // stand for Off, Low and High.
  RuntimeSettingsRow plain = row("plain", "P", SETTINGS_ROW_CHOICE, 5, 7);
  plain.choice_labels = kModes;
  plain.choice_count = 3;
  RuntimeSettingsRow bare = row("bare", "P", SETTINGS_ROW_CHOICE, 1, 3);  // no labels: minimum + index
  const RuntimeSettingsRow rows[] = {
      row("display.fullscreen", "P", SETTINGS_ROW_TOGGLE), row("display.window_scale", "P", SETTINGS_ROW_RANGE, 1, 8),
      row("step0", "P", SETTINGS_ROW_RANGE, 0, 10, 0),     choice, plain, bare,
      row("go", "P", SETTINGS_ROW_ACTION),                 row("name", "P", SETTINGS_ROW_TEXT),
      row("missing", "P", SETTINGS_ROW_RANGE, 0, 9),
  };
  RuntimeSettingsMenuConfig c = config(rows, 9);
  menu = settings_menu_create(&c);
  // The odd values are chosen to fail: 99 is not in kModeValues, 4 lies below the minimum of
  // "plain", and "missing" has no value at all. All three must show "?".
  host.values = {{"display.fullscreen", 1}, {"display.window_scale", 3}, {"step0", 4}, {"mode", 99},
                 {"plain", 4},              {"bare", 3}};
  settings_menu_open_page(menu, 0);
  EXPECT_EQ(items(), (std::vector<std::string>{"display.fullscreen=On", "display.window_scale=3", "step0=4",
                                               "mode=?", "plain=?", "bare=3", "go=>", "name=Kestrel", "missing=?"}));
  // Fullscreen: the window scale is unusable and ignores changes.
  EXPECT_EQ(settings_menu_row_enabled(menu, &rows[1]), 0);
  select("display.window_scale");
  // After the menu come the direction, whether enter was pressed, and whether the key is
  // repeating.
  settings_menu_change(menu, 1, 0, 0);
  EXPECT_EQ(host.values["display.window_scale"], 3);
  host.values["display.fullscreen"] = 0;
  settings_menu_change(menu, 1, 0, 0);
  EXPECT_EQ(host.values["display.window_scale"], 4);
  EXPECT_STREQ(menu->notice, "Saved");
  EXPECT_EQ(host.saved, 1);
  // A step of 0 moves by 1; ranges stop at their bounds.
  select("step0");
  settings_menu_change(menu, -1, 0, 0);
  EXPECT_EQ(host.values["step0"], 3);
  // Already at the maximum of 10, so a step up has nowhere to go. The save count stays at 2, from
  // the window scale and the step down to 3.
  host.values["step0"] = 10;
  settings_menu_change(menu, 1, 0, 0);
  EXPECT_EQ(host.saved, 2) << "no change, no save";
  // A value not in the values array moves from index 0; plain labels wrap.
  select("mode");
  // 99 counts as index 0, so one step up gives index 1, which is 20. Two steps down then pass 10
  // and wrap round to 30.
  settings_menu_change(menu, 1, 0, 0);
  EXPECT_EQ(host.values["mode"], 20);
  settings_menu_change(menu, -1, 0, 0);
  settings_menu_change(menu, -1, 0, 0);
  EXPECT_EQ(host.values["mode"], 30);
  select("plain");
  settings_menu_change(menu, -1, 0, 0);  // 5 + ((4 - 5 - 1) mod 3)
  EXPECT_EQ(host.values["plain"], 6);
  select("bare");
  // The value 3 is index 2 of three choices; the next index wraps to 0, which is the minimum, 1.
  settings_menu_change(menu, 1, 0, 0);
  EXPECT_EQ(host.values["bare"], 1);
  // Toggles ignore repeats; failed reads block changes; failed writes show nothing.
  select("display.fullscreen");
  settings_menu_change(menu, 1, 1, 1);
  EXPECT_EQ(host.values["display.fullscreen"], 0);
  select("missing");
  settings_menu_change(menu, 1, 0, 0);
  // The read failed, so set must not have been called; it would have created the id in the map.
  EXPECT_EQ(host.values.count("missing"), 0u);
  host.refuse_set = true;
  // The notice still holds "Saved" from earlier changes and is emptied first, or the check below
  // could not tell an old notice from a new one.
  menu->notice[0] = 0;
  menu->notice_frames = 0;
  select("step0");
  settings_menu_change(menu, -1, 0, 0);
  EXPECT_STREQ(menu->notice, "");
  host.refuse_set = false;
  // Actions need enter without repeat; texts go through the editor.
  select("go");
  settings_menu_change(menu, 1, 0, 0);
  settings_menu_change(menu, 1, 1, 1);
  EXPECT_TRUE(host.actions.empty());
  settings_menu_change(menu, 1, 1, 0);
  EXPECT_EQ(host.actions, (std::vector<std::string>{"go"}));
  EXPECT_STREQ(menu->notice, "Done");
  select("name");
  settings_menu_change(menu, 1, 1, 0);
  EXPECT_TRUE(settings_menu_is_editing(menu));
  // Entering a text row does not change it yet; the host's current text is fetched into the edit
  // buffer as the starting point.
  EXPECT_STREQ(menu->edit_buffer, "Kestrel");
  // This is how the host hands back a finished edit: the text goes through the commit callback,
  // and editing ends once that succeeds.
  EXPECT_EQ(settings_menu_row_activate(menu, &rows[7], "Ayla"), 1);
  EXPECT_EQ(host.text, "Ayla");
  EXPECT_FALSE(settings_menu_is_editing(menu)) << "the stored edit ends editing";
}

// Closing ends a pending confirmation together with its notice; any other notice
// runs on.
TEST_F(Menu, ClosingCancelsOnlyAPendingConfirmation) {
  RuntimeSettingsMenuConfig c = config(nullptr, 0);
  c.row_mask = (1ull << 20) | (1ull << 18);  // "Pause in menu" and "Quit game"
  menu = settings_menu_create_standard(&c);
  ASSERT_NE(menu, nullptr);
  // The toggle needs a readable value, or the change would be blocked and there would be no
  // "Saved" notice to carry past the close.
  host.values = {{"system.pause_in_menu", 0}};
  settings_menu_open_page_named(menu, "System");
  select("Pause in menu");
  settings_menu_change(menu, 1, 0, 0);
  settings_menu_close(menu);
  EXPECT_STREQ(menu->notice, "Saved");
  EXPECT_EQ(menu->notice_frames, 90);
  settings_menu_open_page_named(menu, "System");
  select("Quit game");
  settings_menu_change(menu, 1, 1, 0);
  EXPECT_STREQ(menu->notice, "Press again to quit");
  settings_menu_close(menu);
  // Zero frames means the confirmation is over, so the press after reopening counts as a first
  // press and must not quit.
  EXPECT_EQ(menu->notice_frames, 0);
  settings_menu_open_page_named(menu, "System");
  select("Quit game");
  settings_menu_change(menu, 1, 1, 0);
  EXPECT_TRUE(host.actions.empty()) << "asked again";
}

// The host stores an edited text through the menu for whichever row it names.
TEST_F(Menu, AnEditIsStoredForAnyRowTheHostNames) {
  const RuntimeSettingsRow rows[] = {row("name", "P", SETTINGS_ROW_TEXT), row("t", "P", SETTINGS_ROW_TOGGLE)};
  RuntimeSettingsMenuConfig c = config(rows, 2);
  menu = settings_menu_create(&c);
  // Row "t" is a toggle, no edit is running and the menu is not open, yet the text is still
  // committed, saved and announced.
  EXPECT_EQ(settings_menu_row_activate(menu, &rows[1], "Falcon"), 1);
  EXPECT_EQ(host.text, "Falcon");
  EXPECT_EQ(host.saved, 1);
  EXPECT_STREQ(menu->notice, "Saved");
}

// An edit lasts until the host stores it or the menu closes: opening another
// page or going back to the page list leaves it as it is.
TEST_F(Menu, AnEditLastsUntilItIsStoredOrTheMenuCloses) {
  const RuntimeSettingsRow rows[] = {row("name", "P", SETTINGS_ROW_TEXT), row("other", "Q", SETTINGS_ROW_TEXT)};
  RuntimeSettingsMenuConfig c = config(rows, 2);
  menu = settings_menu_create(&c);
  settings_menu_open_page_named(menu, "P");
  settings_menu_change(menu, 1, 1, 0);
  ASSERT_TRUE(settings_menu_is_editing(menu));
  EXPECT_STREQ(menu->edit_buffer, "Kestrel");
  settings_menu_open_page(menu, 1);
  EXPECT_TRUE(settings_menu_is_editing(menu));
  // Reset goes back to the page list without closing the menu, so the edit survives it.
  settings_menu_reset(menu);
  EXPECT_TRUE(settings_menu_is_editing(menu));
  EXPECT_FALSE(menu->in_page);
  // Nothing here called settings_menu_open: opening a page opens the menu as well.
  EXPECT_TRUE(settings_menu_is_open(menu));
  settings_menu_close(menu);
  EXPECT_FALSE(settings_menu_is_editing(menu));
}

TEST_F(Menu, StandardRowsAndConfirmations) {
  RuntimeSettingsMenuConfig c = config(nullptr, 0);
  c.row_mask = ~0ull;
  // The first mode is offered without any bit and each bit set adds another, so 2 gives two
  // choices, with values 0 and 1.
  c.view_mode_options = 2;  // "16:9 fixed" only
  c.fixed_label = "Wide";
  menu = settings_menu_create_standard(&c);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->row_count, 23u);
  // config() supplies a subtitle, but the standard menu does not carry it over.
  EXPECT_EQ(menu->subtitle, nullptr);
  ASSERT_EQ(menu->page_count, 4);
  const char* pages[4] = {"Display", "Graphics", "Audio", "System"};
  for (int p = 0; p < 4; p++) EXPECT_STREQ(menu->page_names[p], pages[p]);
  EXPECT_EQ(settings_menu_page_row_count(menu, 0), 6);
  const RuntimeSettingsRow* view = settings_menu_page_row_get(menu, 0, 2);
  ASSERT_STREQ(view->id, "display.view_mode");
  ASSERT_EQ(view->choice_count, 2u);
  EXPECT_STREQ(view->choice_labels[1], "Wide");
  EXPECT_EQ(view->choice_values[1], 1);
  EXPECT_EQ(view->minimum, 0);
  EXPECT_EQ(view->maximum, 1);
  EXPECT_EQ(settings_menu_page_row_get(menu, 0, 1)->maximum, 8);
  EXPECT_EQ(settings_menu_page_row_get(menu, 3, 1)->maximum, 10);  // state slots
  // Return to launcher asks first; a second press within the notice runs it.
  settings_menu_open_page_named(menu, "System");
  select("Return to launcher");
  settings_menu_change(menu, 1, 1, 0);
  EXPECT_STREQ(menu->notice, "Press again for the launcher");
  EXPECT_EQ(menu->notice_frames, 180);
  EXPECT_TRUE(host.actions.empty());
  // The same row pressed again while its notice is still running, so the action goes to the host
  // and the question gives way to "Done" for 90 frames.
  settings_menu_change(menu, 1, 1, 0);
  EXPECT_EQ(host.actions, (std::vector<std::string>{"system.return_to_launcher"}));
  EXPECT_STREQ(menu->notice, "Done");
  EXPECT_EQ(menu->notice_frames, 90);
  // Another notice in between starts over.
  settings_menu_change(menu, 1, 1, 0);
  // The earlier press left the row waiting for confirmation. Any other notice cancels that, even
  // one replaced by an empty text, so the next press asks again and the action count stays at 1.
  settings_menu_notify(menu, "Controller connected");
  settings_menu_notify(menu, "");
  EXPECT_EQ(menu->notice_frames, 180) << "an empty notice takes its frames too";
  settings_menu_change(menu, 1, 1, 0);
  EXPECT_STREQ(menu->notice, "Press again for the launcher");
  EXPECT_EQ(host.actions.size(), 1u);
  // After the notice ran out, the first press asks again.
  menu->notice_frames = 0;
  // The text of the question may still be there, but with no frames left it no longer counts as
  // pending.
  settings_menu_change(menu, 1, 1, 0);
  EXPECT_EQ(host.actions.size(), 1u);
  // An action the host refuses shows nothing and changes nothing: the row is
  // still the one pending, so the next press within the notice tries again.
  host.refuse_action = true;
  // The second press within the notice: the host is asked and records the attempt, so the count
  // rises to 2 although it refuses.
  settings_menu_change(menu, 1, 1, 0);
  EXPECT_EQ(host.actions.size(), 2u);
  EXPECT_STREQ(menu->notice, "Press again for the launcher");
  settings_menu_change(menu, 1, 1, 0);
  EXPECT_EQ(host.actions.size(), 3u);
  host.refuse_action = false;
  // Masks choose rows; no rows, no menu.
  c.row_mask = (1ull << 19) | (1ull << 10);
  // TearDown frees only the menu in the slot at the end, so the first one has to go before it is
  // replaced.
  settings_menu_destroy(menu);
  menu = settings_menu_create_standard(&c);
  // Two mask bits give three rows, so bits and rows do not match one to one.
  EXPECT_EQ(menu->row_count, 3u);
  c.row_mask = 0;
  EXPECT_EQ(settings_menu_create_standard(&c), nullptr);
  RuntimeSettingsRow extra = row("mod.thing", "Mods", SETTINGS_ROW_TOGGLE);
  c.extra_rows = &extra;
  c.extra_row_count = 1;
  // Kept outside the fixture's slot, which still holds the three-row menu, so this one is
  // destroyed by hand. A mask of 0 is enough here because the extra row alone makes a menu.
  RuntimeSettingsMenu* only_extra = settings_menu_create_standard(&c);
  ASSERT_NE(only_extra, nullptr);
  EXPECT_STREQ(only_extra->page_names[0], "Mods");
  settings_menu_destroy(only_extra);
}

// The view-mode row is a choice over the modes on offer: its range ends at the
// last of them, whatever the number offered.
TEST_F(Menu, TheViewModeRangeFollowsTheOfferedModes) {
  struct Case {
    uint32_t options;
    uint64_t modes;
  } cases[] = {{0, 1}, {4, 2}, {6, 3}};
  // The mode count is one more than the bits set: 0 gives one mode, 4 gives two, and 6 (binary
  // 110) gives three, with a range of 0 to 2.
  for (const Case& k : cases) {
    RuntimeSettingsMenuConfig c = config(nullptr, 0);
    c.row_mask = ~0ull;
    c.view_mode_options = k.options;
    RuntimeSettingsMenu* standard = settings_menu_create_standard(&c);
    ASSERT_NE(standard, nullptr);
    const RuntimeSettingsRow* view = settings_menu_page_row_get(standard, 0, 2);
    ASSERT_STREQ(view->id, "display.view_mode");
    EXPECT_EQ(view->choice_count, k.modes) << k.options;
    EXPECT_EQ(view->minimum, 0) << k.options;
    EXPECT_EQ(view->maximum, int32_t(k.modes) - 1) << k.options;
    EXPECT_EQ(view->step, 1) << k.options;
    settings_menu_destroy(standard);
  }
}

TEST_F(Menu, KeysAndPointer) {
  const RuntimeSettingsRow rows[] = {row("a", "P", 0), row("b", "P", 0), row("c", "P/G", 0), row("d", "Q", 0)};
  RuntimeSettingsMenuConfig c = config(rows, 4);
  c.behaviour_options = 1;
  // Marks "b" as not usable, so that moving down from "a" has a row to skip.
  c.usable = [](void*, const RuntimeSettingsRow* r) { return strcmp(r->id, "b") != 0; };
  menu = settings_menu_create(&c);
  host.values = {{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}};
  // The result tells whether the menu took the key. While closed it takes only a fresh press of
  // the menu key, leaving the others, and repeats, to the game.
  EXPECT_FALSE(settings_menu_key(menu, SETTINGS_KEY_DOWN, true, false));
  EXPECT_FALSE(settings_menu_key(menu, SETTINGS_KEY_MENU, true, true));
  EXPECT_TRUE(settings_menu_key(menu, SETTINGS_KEY_MENU, true, false));
  EXPECT_TRUE(settings_menu_is_open(menu));
  EXPECT_TRUE(settings_menu_key(menu, SETTINGS_KEY_UP, true, false));  // page list wraps
  EXPECT_EQ(settings_menu_selection(menu), 1);
  EXPECT_TRUE(settings_menu_key(menu, SETTINGS_KEY_DOWN, false, false));  // releases do nothing
  EXPECT_EQ(settings_menu_selection(menu), 1);
  settings_menu_key(menu, SETTINGS_KEY_DOWN, true, false);
  settings_menu_key(menu, SETTINGS_KEY_ENTER, true, false);
  EXPECT_TRUE(menu->in_page);
  EXPECT_EQ(settings_menu_selection(menu), 0);
  settings_menu_key(menu, SETTINGS_KEY_DOWN, true, false);  // "b" is not usable: skipped
  // The page shows a, b and the group G as items 0, 1 and 2; skipping "b" lands on the group.
  EXPECT_EQ(settings_menu_selection(menu), 2);
  settings_menu_key(menu, SETTINGS_KEY_ENTER, true, false);  // enters G
  EXPECT_STREQ(menu->group_path, "G");
  settings_menu_key(menu, SETTINGS_KEY_ENTER, true, false);  // toggles c
  EXPECT_EQ(host.values["c"], 1);
  settings_menu_key(menu, SETTINGS_KEY_BACK, true, false);
  EXPECT_STREQ(menu->group_path, "");
  settings_menu_key(menu, SETTINGS_KEY_BACK, true, false);
  EXPECT_FALSE(menu->in_page);
  // A held back key climbs out of groups and pages but stops at the page list, since closing needs
  // a fresh press.
  settings_menu_key(menu, SETTINGS_KEY_BACK, true, true);  // not on repeat
  EXPECT_TRUE(settings_menu_is_open(menu));
  // The pointer: press and release on the same item opens it.
  SettingsMenuLayout l;
  // The layout must be computed for the same picture size that is passed to the pointer calls, or
  // the point below would fall on something else.
  settings_menu_layout(menu, 256, 224, &l);
  int x = l.panel_x + 20, y = l.list_y + l.row_h / 2;
  EXPECT_TRUE(settings_menu_pointer(menu, 256, 224, x, y, 1));
  // Pressing only remembers the item; the release over that same item opens it, here the first
  // page.
  EXPECT_TRUE(settings_menu_pointer(menu, 256, 224, x, y, 0));
  EXPECT_TRUE(menu->in_page);
  // A release elsewhere drops the press; a toggle row acts as enter.
  settings_menu_pointer(menu, 256, 224, x, y, 1);
  settings_menu_pointer(menu, 256, 224, 1, 1, 0);
  EXPECT_EQ(host.values["a"], 0);
  settings_menu_pointer(menu, 256, 224, x, y, 1);
  settings_menu_pointer(menu, 256, 224, x, y, 0);
  EXPECT_EQ(host.values["a"], 1);
  // A press that starts on nothing and is held onto a row does not act there.
  EXPECT_FALSE(settings_menu_pointer(menu, 256, 224, 1, 1, 1));
  // The button has been down since the empty spot, so this is a move and not a new press, and the
  // release that follows has nothing to act on.
  settings_menu_pointer(menu, 256, 224, x, y, 1);
  settings_menu_pointer(menu, 256, 224, x, y, 0);
  EXPECT_EQ(host.values["a"], 1);
  EXPECT_FALSE(settings_menu_pointer(menu, 0, 0, x, y, 1));
  settings_menu_key(menu, SETTINGS_KEY_MENU, true, false);
  EXPECT_FALSE(settings_menu_is_open(menu));
}

TEST_F(Menu, PointerLayoutButtonsAndUnits) {
  const RuntimeSettingsRow rows[] = {row("vol", "P", SETTINGS_ROW_RANGE, 0, 10, 2), row("x", "P", 0)};
  RuntimeSettingsMenuConfig c = config(rows, 2);
  c.layout_options = 1;
  menu = settings_menu_create(&c);
  host.values = {{"vol", 4}, {"x", 0}};
  settings_menu_open(menu);
  settings_menu_open_page(menu, 0);
  struct Unit {
    int height, unit;
  } units[] = {{200, 1}, {224, 1}, {447, 1}, {448, 2}, {672, 3}};
  // At this width the unit is the height divided by 224, rounded down but at least 1: 447 still
  // gives 1, 448 gives 2, and 200 is raised to 1.
  for (const Unit& u : units) {
    SettingsMenuLayout l;
    settings_menu_layout(menu, 512, u.height, &l);
    EXPECT_EQ(l.unit, u.unit) << u.height;
  }
  SettingsMenuLayout l;
  settings_menu_layout(menu, 512, 448, &l);
  EXPECT_EQ(l.row_h, 52);
  // The "+" button of the first row, 8u from the right edge.
  int u = l.unit;
  // The button is 22u wide and ends 8u from the panel's edge, so another 11u reaches its middle.
  int px = l.panel_x + l.panel_w - 8 * u - 11 * u, py = l.list_y + l.row_h / 2;
  int item = -1;
  EXPECT_EQ(settings_menu_hit(menu, &l, px, py, &item), 3);
  settings_menu_pointer(menu, 512, 448, px, py, 1);
  settings_menu_pointer(menu, 512, 448, px, py, 0);
  // One click on "+" moves by the row's step of 2, from 4 to 6.
  EXPECT_EQ(host.values["vol"], 6);
  // The "-" button lies 8u left of the value text, which sits 4u left of "+".
  char value[16];
  snprintf(value, sizeof value, "%d", host.values["vol"]);
  // Works back from the right edge at u = 2: 16 margin, 44 button, 8 gap and 12 for the single
  // digit "6", so the text starts 80 pixels in.
  int value_x = l.panel_x + l.panel_w - 8 * u - 22 * u - 4 * u - settings_menu_text_width(value, u);
  // Checks both edges of the "-" button. At u = 2, value_x - 60 and value_x - 17 hit it (2), while
  // value_x - 61 and value_x - 15 fall on the row itself (1).
  struct Probe {
    int x, element;
  } probes[] = {{value_x - 8 * u - 1, 2}, {value_x - 8 * u - 22 * u, 2}, {value_x - 8 * u + 1, 1},
                {value_x - 8 * u - 22 * u - 1, 1}};
  for (const Probe& p : probes) EXPECT_EQ(settings_menu_hit(menu, &l, p.x, py, &item), p.element) << p.x - value_x;
  // Close, the fourth footer button.
  int bx = l.panel_x + 8 * u + 3 * (l.button_w + 4 * u) + 2, by = l.button_y + l.button_h / 2;
  // Three buttons and their 4u gaps are passed before the fourth, and the extra 2 pixels put the
  // point just inside it.
  EXPECT_EQ(settings_menu_hit(menu, &l, bx, by, &item), 7);
  settings_menu_pointer(menu, 512, 448, bx, by, 1);
  settings_menu_pointer(menu, 512, 448, bx, by, 0);
  EXPECT_FALSE(menu->open);
}

TEST(SettingsMenuFont, GlyphsAndWidths) {
  EXPECT_EQ(settings_menu_glyph('a'), settings_menu_glyph('A'));
  EXPECT_EQ(settings_menu_glyph(' '), 0u);
  EXPECT_NE(settings_menu_glyph('0'), settings_menu_glyph('O'));
  EXPECT_EQ(settings_menu_glyph('{'), settings_menu_glyph('~'));  // the substitute
  EXPECT_NE(settings_menu_glyph('{'), settings_menu_glyph('A'));
  const char marks[] = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!#%'()+,-./:<=>?[]_";
  // Starts after the space, whose glyph is 0. Every other listed character must have a glyph of
  // its own and not the substitute, and must fit in 35 bits.
  for (const char* p = marks + 1; *p; p++) {
    EXPECT_NE(settings_menu_glyph((unsigned char)*p), settings_menu_glyph('{')) << *p;
    EXPECT_LT(settings_menu_glyph((unsigned char)*p), 1ull << 35);
  }
  // Each character is 6 units wide: 3 characters at unit 2 make 36. The two UTF-8 bytes after "a"
  // on the next line add no width.
  EXPECT_EQ(settings_menu_text_width("abc", 2), 36);
  EXPECT_EQ(settings_menu_text_width("a\xc3\xa9", 1), 6);
}

namespace {
// A 64-bit FNV-1a hash over the pixels' bytes, lowest byte first. Taking the bytes by shifting
// gives the same hash on machines of either byte order.
uint64_t picture_hash(const std::vector<uint32_t>& px) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint32_t p : px)
    for (int i = 0; i < 4; i++) h = (h ^ ((p >> (8 * i)) & 0xFF)) * 0x100000001b3ull;
  return h;
}
}  // namespace

TEST_F(Menu, RendererGoldenHashes) {
  const char* const kLabels[] = {"Off", "On"};
  RuntimeSettingsRow labelled = row("video.mode", "Video", SETTINGS_ROW_CHOICE, 0, 1);
  labelled.choice_labels = kLabels;
  labelled.choice_count = 2;
  labelled.label = "Mode";
  labelled.help = "Pick the picture mode.";
  RuntimeSettingsRow rows[] = {labelled, row("video.scale", "Video", SETTINGS_ROW_RANGE, 1, 8),
                               row("video.deep", "Video/Advanced Options", SETTINGS_ROW_TOGGLE),
                               row("audio.volume", "Audio", SETTINGS_ROW_RANGE, 0, 100),
                               row("system.quit", "System", SETTINGS_ROW_ACTION)};
  // These two rows get proper labels after the array is built; the last two keep their ids as
  // labels. All of it is drawn, so changing a label changes the hashes.
  rows[1].label = "Scale";
  rows[2].label = "Deep setting";
  // Pictures drawn with the snes colour set (the default one) over a noise background; the hashes
  // change with the theme's colours or the font. SETTINGS_MENU_DUMP=1 writes
  // them as /tmp/menu-*.png for a look.
  struct Scene {
    const char* name;
    int layout;
    uint64_t hash1, hash2;  // 256 x 224, 512 x 448
  } scenes[] = {
      {"page list", 0, 0x97bb227598f47118ull, 0x5a1ad6c18b41821aull},
      {"page", 0, 0xc992bf120f607b05ull, 0x33bc47428ff4d951ull},
      {"sub-group", 0, 0xec00672c9b6aa9e3ull, 0x49d6fd6425bb90e9ull},
      {"pointer layout", 1, 0x9410508c14c24078ull, 0xa0983ff298de3b4dull},
      {"info panel", 0, 0x50d27e2d9762ea35ull, 0x8191b907d91495c9ull},
  };
  for (const Scene& s : scenes) {
    for (int size = 1; size <= 2; size++) {
      // A new menu for each picture, so that no selection, open page or notice from the scene
      // before can reach the hash.
      RuntimeSettingsMenuConfig c = config(rows, 5);
      c.layout_options = uint32_t(s.layout);
      c.theme_system_id = "snes";
      RuntimeSettingsMenu* m = settings_menu_create(&c);
      host.values = {{"video.mode", 1}, {"video.scale", 3}, {"video.deep", 0}, {"audio.volume", 80}};
      std::string n = s.name;
      if (n == "info panel") {
        // The info panel is drawn with the menu closed, so this scene does not open it.
        settings_menu_set_info(m, "Controller", "Pad 1 connected\nPress START");
      } else {
        settings_menu_open(m);
        if (n != "page list") settings_menu_open_page(m, 0);
        // Item 2 of the Video page is the group, after Mode and Scale.
        if (n == "sub-group") settings_menu_enter_group(m, 2);
        if (n == "page") settings_menu_notify(m, "Saved");
      }
      int w = 256 * size, h = 224 * size;
      std::vector<uint32_t> px(size_t(w) * size_t(h));
      // The background depends only on the pixel's index, so it is the same in every run, and its
      // uneven colours make places where the menu is see-through count in the hash. Pixel 1
      // becomes 0xFF9E3779, fully opaque.
      for (size_t i = 0; i < px.size(); i++) px[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
      // The last argument is the length of a line in bytes, at 4 bytes a pixel.
      settings_menu_draw(m, px.data(), w, h, w * 4);
      uint64_t got = picture_hash(px);
      uint64_t want = size == 1 ? s.hash1 : s.hash2;
      if (getenv("SETTINGS_MENU_DUMP")) {
        std::string path = std::string("/tmp/menu-") + s.name + "-" + std::to_string(size) + ".png";
        std::vector<uint8_t> rgb;
        // The PNG has three bytes a pixel, red first, so the alpha byte is dropped and the line
        // length becomes w * 3.
        for (uint32_t p : px) {
          rgb.push_back(uint8_t(p >> 16));
          rgb.push_back(uint8_t(p >> 8));
          rgb.push_back(uint8_t(p));
        }
        stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3);
      }
      // A mismatch prints the new hash in hex, in the form the scene table uses, so an intended
      // change of look can be entered there.
      EXPECT_EQ(got, want) << s.name << " at unit " << size << ": 0x" << std::hex << got;
      settings_menu_destroy(m);
    }
  }
}
