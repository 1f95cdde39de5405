// A save dropped on the lobby view is shared with the room only after the
// player confirms a question naming the file, and only while the room can
// take it.
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/lobby_save_drop.h"
#include "fake_services.h"
#include "screens_harness.h"

using screens_test::FakeNet;
using screens_test::Harness;
using screens_test::make_model;

namespace {

// Stands in for the save-share hooks with plain fields a test can flip, and collects the paths
// that were sent. Offering a dropped file leaves a pending question, which the dialog's buttons or
// a direct answer then settle. That question and the registered hooks belong to the process, not
// to the model, so they have to be cleared between cases and fixtures.
struct Hooks {
  int transfer = 0, busy = 0, in_room = 1;
  std::vector<std::string> shared;
  static Hooks* self;
};
Hooks* Hooks::self = nullptr;

class LobbySaveDropTest : public Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    Hooks::self = &hooks_;
    net_.offer_all();
    net_.set(16, +[](void*) { return Hooks::self->in_room; });
    KuiNetplaySaveShare share{&hooks_, [](void*) { return Hooks::self->transfer; },
                              [](void*) { return Hooks::self->busy; },
                              [](void*, const char* path) {
                                Hooks::self->shared.push_back(path);
                                return 1;
                              }};
    kui_set_netplay_save_share(&share);
    m_ = make_model(&net_.table, nullptr);
    // View 7 is the one in which a drop is accepted; the case table also tries view 0, which
    // refuses it.
    m_->view = 7;
  }
  void TearDown() override {
    // The hooks reach into this fixture, which is destroyed after the test, so they are
    // unregistered first.
    kui_set_netplay_save_share(nullptr);
    Harness::TearDown();
  }
  Hooks hooks_;
  FakeNet net_;
  std::unique_ptr<LauncherModel> m_;
};

TEST_F(LobbySaveDropTest, WhichDropsAreOffered) {
  // Each refused row differs from the first in one respect, so a failure points at a single rule.
  // The ending is matched without regard to case, and ".srm" alone, at exactly four characters, is
  // still accepted.
  struct Case {
    const char* what;
    const char* path;
    int view, transfer, busy, in_room;
    bool offered;
  } cases[] = {
      {"a .srm in the lobby", "/saves/game.srm", 7, 0, 0, 1, true},
      {"upper-case .SRM", "/saves/GAME.SRM", 7, 0, 0, 1, true},
      {"a .sav", "/saves/x.Sav", 7, 0, 0, 1, true},
      {"another view", "/saves/game.srm", 0, 0, 0, 1, false},
      {"another file type", "/saves/game.sfc", 7, 0, 0, 1, false},
      {"shorter than 4 characters", "srm", 7, 0, 0, 1, false},
      {"just the extension", ".srm", 7, 0, 0, 1, true},
      {"a transfer running", "/saves/game.srm", 7, 1, 0, 1, false},
      {"hooks busy", "/saves/game.srm", 7, 0, 1, 1, false},
      {"not in a room", "/saves/game.srm", 7, 0, 0, 0, false},
      {"no path", nullptr, 7, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    m_->view = c.view;
    hooks_.transfer = c.transfer;
    hooks_.busy = c.busy;
    hooks_.in_room = c.in_room;
    // Answers no to whatever the row before left pending; otherwise a refused drop would still
    // find an open question.
    kui_lobby_save_drop_answer(m_.get(), false);
    EXPECT_EQ(kui_lobby_offer_dropped_save(m_.get(), c.path), c.offered) << c.what;
    EXPECT_EQ(kui_lobby_save_drop_pending(), c.offered) << c.what;
  }
  EXPECT_TRUE(hooks_.shared.empty()) << "a drop alone shares nothing";
}

TEST_F(LobbySaveDropTest, OnlyAYesShares) {
  ASSERT_TRUE(kui_lobby_offer_dropped_save(m_.get(), "/saves/Starward Saga.srm"));
  auto d = [&] { frame([&] { draw_lobby_save_drop_dialog(m_.get(), theme_); }); };
  d();
  d();
  EXPECT_TRUE(logged("Share Starward Saga.srm with the room?")) << log_;
  ASSERT_TRUE(click_item("Share this save?", "Cancel", d));
  EXPECT_TRUE(hooks_.shared.empty());
  EXPECT_FALSE(kui_lobby_save_drop_pending());

  // Cancel used up the first question, so the same file has to be offered again.
  ASSERT_TRUE(kui_lobby_offer_dropped_save(m_.get(), "/saves/Starward Saga.srm"));
  ASSERT_TRUE(click_item("Share this save?", "Share Save", d));
  EXPECT_EQ(hooks_.shared, std::vector<std::string>{"/saves/Starward Saga.srm"});

  // The room stopped taking saves while the question was up: nothing goes.
  ASSERT_TRUE(kui_lobby_offer_dropped_save(m_.get(), "/saves/b.sav"));
  // The offer was accepted while the room was free, so the refusal shows that the conditions are
  // checked again at the moment of the yes. The one path still listed is from the earlier share.
  hooks_.busy = 1;
  EXPECT_FALSE(kui_lobby_save_drop_answer(m_.get(), true));
  EXPECT_EQ(hooks_.shared.size(), 1u);
  EXPECT_STREQ(m_->ui.net.notice, "The save could not be shared: the room is not ready.");
}

}  // namespace
