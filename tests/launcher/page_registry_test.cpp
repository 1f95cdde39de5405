// The page registry: every page's view and column, the screens' hooks behind
// the rules and draw functions, and the platform list that gates a page even
// when its rule says yes.
#include "kestrel-ui/model/page_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(PageRegistry, EveryPageHasItsViewAndColumn) {
  struct Case {
    const char* id;
    int view, column;
    bool has_rule;
  };
  const Case cases[] = {
      {"game", 0, 0, false},    {"controller", 0, 1, false}, {"identity", 0, 1, true}, {"save", 0, 2, true},
      {"tpak", 0, 1, true},     {"video", 1, 0, false},      {"audio", 1, 1, false},   {"input", 1, 1, true},
      {"system", 1, 1, true},   {"solar", 1, 1, true},       {"hotkeys", 1, 2, false},
      {"controller_config", 2, 2, false},
  };
  const LauncherPageEntry* rows = kui_launcher_pages();
  size_t n = 0;
  while (rows[n].id) ++n;
  ASSERT_EQ(n, std::size(cases));
  EXPECT_EQ(rows[n].draw, nullptr);
  for (size_t i = 0; i < n; ++i) {
    const Case& c = cases[i];
    EXPECT_STREQ(rows[i].id, c.id);
    EXPECT_EQ(rows[i].view, c.view) << c.id;
    EXPECT_EQ(rows[i].column, c.column) << c.id;
    EXPECT_EQ(rows[i].visible != nullptr, c.has_rule) << c.id;
    EXPECT_NE(rows[i].draw, nullptr) << c.id;
    EXPECT_EQ(kui_launcher_page_lookup(c.id), &rows[i]);
  }
  EXPECT_EQ(kui_launcher_page_lookup("mods"), nullptr);
  EXPECT_EQ(kui_launcher_page_lookup(nullptr), nullptr);
  EXPECT_FALSE(kui_launcher_page_visible(nullptr, nullptr));
}

struct Screens {
  std::vector<std::string> drawn;
  bool identity_shown = true;
};

TEST(PageRegistry, TheScreensHooksDecideAndDrawButOnlyListedPagesAppear) {
  Screens screens;
  KuiLauncherPageHooks hooks{};
  hooks.user = &screens;
  hooks.identity.visible = [](void* user, LauncherModel*) { return static_cast<Screens*>(user)->identity_shown; };
  auto draw = [](void* user, LauncherModel* m, const LauncherTheme&) {
    static_cast<Screens*>(user)->drawn.push_back(m ? "model" : "no model");
  };
  hooks.identity.draw = draw;
  hooks.game.draw = draw;
  kui_set_launcher_page_hooks(&hooks);

  LauncherModel* model = nullptr;
  const char* const dashboard[] = {"game", "identity", "save", nullptr};
  const char* const without_identity[] = {"game", nullptr};
  EXPECT_NE(kui_launcher_page_find(dashboard, "identity", model), nullptr);
  // Listed nowhere: never found, whatever the rule says.
  EXPECT_EQ(kui_launcher_page_find(without_identity, "identity", model), nullptr);
  // A rule that says no.
  screens.identity_shown = false;
  EXPECT_EQ(kui_launcher_page_find(dashboard, "identity", model), nullptr);
  // A page with a rule the screens did not install stays hidden.
  EXPECT_EQ(kui_launcher_page_find(dashboard, "save", model), nullptr);
  // Pages without a rule are always visible.
  const LauncherPageEntry* game = kui_launcher_page_find(dashboard, "game", model);
  ASSERT_NE(game, nullptr);
  LauncherTheme theme{};
  game->draw(model, theme);
  kui_launcher_page_lookup("identity")->draw(model, theme);
  kui_launcher_page_lookup("save")->draw(model, theme);  // nothing installed: draws nothing
  EXPECT_EQ(screens.drawn, (std::vector<std::string>{"no model", "no model"}));

  kui_set_launcher_page_hooks(nullptr);
  screens.identity_shown = true;
  EXPECT_EQ(kui_launcher_page_find(dashboard, "identity", model), nullptr);
  EXPECT_EQ(kui_launcher_page_find(nullptr, "game", model), nullptr);
}

}  // namespace
