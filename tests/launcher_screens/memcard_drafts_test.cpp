// The memory-card manager's drafts over a stand-in card service: opening,
// refreshes, stale confirmations, drops, the unsaved-changes prompt and the
// card-file choices.
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/card_selection.h"
#include "kestrel-ui/screens/memcard_manager.h"
#include "kestrel-ui/screens/memcard_service.h"
#include "fake_services.h"
#include "screens_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using screens_test::make_model;
namespace cm = card_manager_ui;

namespace {

// The state behind one card slot. The tests write these fields directly to play a card that
// changes behind the manager's back; such an edit reaches the drafts only through a refresh.
// Revision starts at 1, and an open puts it back there.
struct FakeCard {
  std::string path;
  bool loaded = false, changed = false, writable = true;
  uint64_t revision = 1;
  std::vector<std::string> saves;
  std::string status;
};

// A card service whose cards are lists of save names; every request is logged.
struct FakeCardService {
  MemcardService table{};
  FakeCard cards[2];
  std::vector<MemcardRequest> requests;
  std::vector<std::string> paths;
  std::vector<std::string> unopenable;
  std::string unopenable_why = "Card image is damaged";
  std::string save_why;  // a Save Card that fails gives this reason
  int opens = 0, closes = 0;
  bool open_fails = false;
  // card_info's storage
  std::vector<MemcardSaveInfo> infos[2];
  // The record handed out points into this fake: its texts belong to the cards and to the note,
  // its saves to the vector above. It is good until the next card_info call for the same slot or a
  // change of that card.
  MemcardCardInfo info[2]{};
  std::string note;
  std::string backups[2];

  // The table's open callback takes no argument, so this pointer is how it finds the fake. It
  // allows one live fake at a time, which the fixtures keep to by holding one each.
  static FakeCardService* self;
  FakeCardService() {
    self = this;
    table.version = 1;
    table.open = [] () -> void* {
      ++self->opens;
      // The handle is the fake itself, and the other callbacks cast it back. The count goes up
      // before the failure is decided, so a refused open is counted too.
      return self->open_fails ? nullptr : self;
    };
    table.close = [](void* h) { ++static_cast<FakeCardService*>(h)->closes; };
    table.card_info = [](void* h, int32_t slot) -> const MemcardCardInfo* {
      return static_cast<FakeCardService*>(h)->card_info(slot);
    };
    table.run_operation = [](void* h, const MemcardRequest* r, char* error, uint64_t size) {
      return static_cast<FakeCardService*>(h)->run(*r, error, size);
    };
    table.backup_folder = [](void* h, int32_t index) -> const char* {
      return static_cast<FakeCardService*>(h)->backups[index].c_str();
    };
  }
  ~FakeCardService() { self = nullptr; }
  const MemcardCardInfo* card_info(int32_t slot) {
    FakeCard& c = cards[slot];
    // The old records are replaced here, so pointers taken from an earlier call for this slot may
    // no longer be valid.
    infos[slot].assign(c.saves.size(), MemcardSaveInfo{});
    for (size_t i = 0; i < c.saves.size(); ++i) {
      infos[slot][i].file_name = c.saves[i].c_str();
      infos[slot][i].title = c.saves[i].c_str();
      infos[slot][i].block_count = 1;
      infos[slot][i].icon_frame_count = 7;  // more than the record holds
    }
    MemcardCardInfo& in = info[slot];
    in = MemcardCardInfo{};
    in.image_path = c.path.c_str();
    in.status = c.status.c_str();
    in.notes = note.c_str();
    in.loaded = c.loaded;
    in.valid = in.structure_ok = c.loaded;
    in.writable = c.writable;
    in.changed = c.changed;
    // Each save takes one block of the 15, so the three saves of a fresh card leave 12 free. The
    // mask below then has its three lowest bits set: (1 << 3) - 1 = 7.
    in.free_blocks = 15 - static_cast<int32_t>(c.saves.size());
    in.used_block_mask = static_cast<uint16_t>((1u << c.saves.size()) - 1);
    in.revision = c.revision;
    in.save_count = c.saves.size();
    in.saves = infos[slot].data();
    return &in;
  }
  int fail(char* error, uint64_t size, const char* why) {
    // snprintf cuts the reason to the caller's buffer and ends it with a zero. The 0 returned is
    // the service's sign of failure.
    snprintf(error, size, "%s", why);
    return 0;
  }
  int run(const MemcardRequest& r, char* error, uint64_t size) {
    // Logging comes before any check, so a refused request is counted as well. A test that expects
    // a count of zero therefore proves that the manager held the request back itself.
    requests.push_back(r);
    paths.push_back(r.path ? r.path : "(null)");
    FakeCard& c = cards[r.card];
    switch (r.kind) {
      case MemcardOp::open:
        // The refusal comes before the slot is replaced, so a failed open leaves the card that was
        // there, with its loaded flag and its saves.
        for (const std::string& u : unopenable)
          if (u == r.path) return fail(error, size, unopenable_why.c_str());
        c = FakeCard{};
        c.path = r.path;
        c.loaded = true;
        c.saves = {"ONE", "TWO", "THREE"};
        return 1;
      case MemcardOp::discard:
        c.changed = false;
        // The saves are not rolled back; the changed flag and the new revision are what the prompt
        // tests need.
        ++c.revision;
        return 1;
      case MemcardOp::copy: {
        // The source card's revision decides whether a copy is stale. This check comes before the
        // one on the index, so a request wrong in both ways reports the stale revision.
        if (r.revision != c.revision) return fail(error, size, "stale revision");
        if (r.save_index >= c.saves.size()) return fail(error, size, "no such save");
        FakeCard& t = cards[r.target_card];
        t.saves.push_back(c.saves[r.save_index]);
        t.changed = true;
        // The target's revision moves and the source's does not. A confirmation open on the target
        // becomes stale, while a payload dragged from the source can be dropped again.
        ++t.revision;
        return 1;
      }
      case MemcardOp::remove:
        c.saves.erase(c.saves.begin() + static_cast<long>(r.save_index));
        c.changed = true;
        ++c.revision;
        return 1;
      case MemcardOp::save:
      case MemcardOp::save_as:
        // A failed save returns before the flag is cleared, so the card still counts as changed.
        if (!save_why.empty()) return fail(error, size, save_why.c_str());
        c.changed = false;
        return 1;
      // The other operations, import and export among them, succeed without touching a card. Tests
      // can judge them by the logged request and the status line.
      default:
        return 1;
    }
  }
  int count(MemcardOp kind) const {
    int n = 0;
    for (const MemcardRequest& r : requests) n += r.kind == kind;
    return n;
  }
};
FakeCardService* FakeCardService::self = nullptr;

// Runs the manager's functions without drawing. The service is declared before the model so that
// it is destroyed after it, as the model's host holds a pointer to the service table.
class MemcardDraftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager's state and the chooser are global, so whatever an earlier test left behind has
    // to go before this one starts.
    cm::reset();
    kui_set_card_chooser(nullptr);
    LauncherHostConfig host{};
    host.memcard_service = &service_.table;
    model_ = std::make_unique<LauncherModel>();
    kui_model_init(model_.get(), nullptr, &host, nullptr);
    snprintf(model_->settings.f.MemcardPath[0], 512, "/cards/a.mcd");
    snprintf(model_->settings.f.MemcardPath[1], 512, "/cards/b.mcd");
  }
  void TearDown() override {
    // The reset closes the service handle, which is the fake, so it must run here while the
    // fixture's members still exist. The chooser is cleared as well because a test may have set
    // one that lived on its own stack.
    cm::reset();
    kui_set_card_chooser(nullptr);
  }
  cm::ManagerState& st() { return cm::state(); }
  FakeCardService service_;
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(MemcardDraftTest, OpeningTheManager) {
  struct Case {
    const char* what;
    uint32_t version;
    bool open_fails, in_game;
    bool opened;
    const char* status;
  } cases[] = {
      {"another version is no service", 2, false, false, false, ""},
      {"open gives null", 1, true, false, false, "Cannot create card service"},
      {"opened from the game", 1, false, true, false, ""},
      {"version 1", 1, false, false, true, ""},
  };
  // The successful row has to come last: the checks after the loop read the drafts it opened. The
  // reset in each round keeps an open manager from being the cause of a refusal.
  for (const Case& c : cases) {
    cm::reset();
    service_.table.version = c.version;
    service_.open_fails = c.open_fails;
    model_->host.opened_in_game = c.in_game;
    EXPECT_EQ(cm::open_manager(model_.get()), c.opened) << c.what;
    EXPECT_EQ(st().manager_open, c.opened) << c.what;
    EXPECT_EQ(cm::status(), c.status) << c.what;
  }
  EXPECT_EQ(st().drafts[0].image_path, "/cards/a.mcd");
  EXPECT_EQ(st().drafts[1].saves.size(), 3u);
  EXPECT_EQ(st().drafts[1].selected, -1);
  EXPECT_EQ(st().drafts[1].saves[0].icon_frames.size(), 3u) << "frames beyond the record's three are not read";
  EXPECT_FALSE(cm::open_manager(model_.get())) << "already open";
  // Only the difference is compared, so closes made during the loop do not matter.
  int closes = service_.closes;
  cm::reset();
  EXPECT_EQ(service_.closes, closes + 1);
  EXPECT_TRUE(st().drafts[0].saves.empty());
}

// A slot that fails to open does not fail the manager. Its draft keeps the configured path and the
// reason, and the same reason goes to the status line, while the other slot loads normally.
TEST_F(MemcardDraftTest, AnUnopenableSlotStillOpensTheManager) {
  service_.unopenable = {"/cards/b.mcd"};
  ASSERT_TRUE(cm::open_manager(model_.get()));
  EXPECT_TRUE(st().drafts[0].loaded);
  EXPECT_FALSE(st().drafts[1].loaded);
  EXPECT_EQ(st().drafts[1].status, "Card image is damaged");
  EXPECT_EQ(st().drafts[1].image_path, "/cards/b.mcd");
  EXPECT_EQ(cm::status(), "Card image is damaged");
}

// A service that fails without a reason has its empty text passed on as it is:
// the launcher puts no words of its own in the service's mouth.
TEST_F(MemcardDraftTest, AFailureWithoutAReasonPassesOnTheEmptyText) {
  service_.unopenable = {"/cards/b.mcd"};
  service_.unopenable_why = "";
  ASSERT_TRUE(cm::open_manager(model_.get()));
  EXPECT_FALSE(st().drafts[1].loaded);
  EXPECT_EQ(st().drafts[1].image_path, "/cards/b.mcd");
  EXPECT_EQ(st().drafts[1].status, "");
  EXPECT_EQ(cm::status(), "");
}

TEST_F(MemcardDraftTest, SelectionsAfterARefresh) {
  ASSERT_TRUE(cm::open_manager(model_.get()));
  // Index 2 lies outside a list cut down to one save and is cleared to -1. Index 1 still fits a
  // list of two and stays, even though the save under it went from TWO to B.
  st().drafts[0].selected = 2;
  st().drafts[1].selected = 1;
  service_.cards[0].saves = {"ONE"};
  service_.cards[1].saves = {"A", "B"};
  cm::refresh_drafts();
  EXPECT_EQ(st().drafts[0].selected, -1);
  EXPECT_EQ(st().drafts[1].selected, 1);
}

TEST_F(MemcardDraftTest, StaleConfirmationsRefuse) {
  ASSERT_TRUE(cm::open_manager(model_.get()));
  // Save Card, then another edit of the same draft before pressing Save.
  cm::request_save(0, false);
  // This refers to the live state, so it follows later changes to the confirmation; it is not a
  // snapshot of the request.
  const SaveConfirmation& save = st().save;
  ASSERT_TRUE(save.requested);
  EXPECT_EQ(save.slot, 0);
  EXPECT_TRUE(save.target.empty()) << "the card's own file";
  st().drafts[1].selected = 0;
  service_.cards[0].loaded = true;
  // The fake copies only if the request carries the source card's current revision, and a failed
  // call throws. None of these arguments is that revision, so the call has to fill it in itself.
  cm::call_service(MemcardOp::copy, 1, 0, 0, "", 0, UINT64_MAX);  // changes card 0's draft
  cm::confirm_save();
  EXPECT_EQ(cm::status(), "Draft changed after confirmation was opened; review and save again.");
  EXPECT_EQ(service_.count(MemcardOp::save), 0);
  // A refusal also drops the confirmation. Saving again needs a new request, which takes note of
  // the draft as it is now.
  EXPECT_FALSE(st().save.requested);
  cm::request_save(0, false);
  cm::confirm_save();
  EXPECT_EQ(cm::status(), "Memory Card 1 saved. Backups verified.");
  EXPECT_EQ(service_.count(MemcardOp::save), 1);
  // The service is told that the user confirmed, so the flag must travel with the request and not
  // stay in the manager.
  EXPECT_EQ(service_.requests.back().confirmed, 1);

  // Delete after the draft changed.
  st().drafts[0].selected = 1;
  cm::request_delete(0);
  const DeleteConfirmation& del = st().del;
  ASSERT_TRUE(del.requested);
  EXPECT_EQ(del.slot, 0);
  EXPECT_EQ(del.index, 1u);
  EXPECT_EQ(del.file_name, "TWO");
  // The copy appends ONE at the end, so index 1 would still be TWO. The delete is refused all the
  // same, because the draft changed after the question was asked.
  cm::call_service(MemcardOp::copy, 1, 0, 0, "", 0, UINT64_MAX);
  cm::confirm_delete();
  EXPECT_EQ(cm::status(), "Save selection changed; select it again");
  EXPECT_EQ(service_.count(MemcardOp::remove), 0);
  // The selection is made again before the second request, as the refusal's text asks of the user.
  st().drafts[0].selected = 1;
  cm::request_delete(0);
  cm::confirm_delete();
  EXPECT_EQ(cm::status(), "Save removed from the draft. Use Save Card to write changes.");
  ASSERT_EQ(service_.count(MemcardOp::remove), 1);
  EXPECT_EQ(service_.requests.back().save_index, 1u);
  st().drafts[0].selected = -1;
  cm::request_delete(0);
  EXPECT_FALSE(st().del.requested) << "nothing selected, nothing armed";
}

TEST_F(MemcardDraftTest, DropsOfASaveRow) {
  ASSERT_TRUE(cm::open_manager(model_.get()));
  // The payload names card 0, save index 2 and the revision the drag started from, so a good drop
  // on card 1 adds THREE.
  MemcardSavePayload p{0, 2, st().drafts[0].revision};
  struct Case {
    const char* what;
    size_t size;
    bool copied;
  } cases[] = {{"wrong size", sizeof p - 1, false}, {"too large", sizeof p + 8, false}, {"the record", sizeof p, true}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.size, 0);
    // The short case loses the record's last byte. The long one holds the whole record followed by
    // zeros, so its size is the one thing that can get it refused.
    memcpy(bytes.data(), &p, std::min(sizeof p, c.size));
    int before = service_.count(MemcardOp::copy);
    cm::drop_save(1, bytes.data(), bytes.size());
    EXPECT_EQ(service_.count(MemcardOp::copy) - before, c.copied ? 1 : 0) << c.what;
  }
  EXPECT_EQ(service_.requests.back().target_card, 1);
  EXPECT_EQ(service_.requests.back().save_index, 2u);
  EXPECT_EQ(st().drafts[1].saves.back().file_name, "THREE");
  EXPECT_EQ(cm::status(), "Save copied to the other card draft. Use Save Card to write it.");
  // A stale payload fails with the service's text.
  cm::drop_save(1, &p, sizeof p);
  // The same payload worked twice because a copy changes the revision of the target, not of the
  // source it was dragged from.
  EXPECT_EQ(cm::status(), "Save copied to the other card draft. Use Save Card to write it.");
  p.revision = 999;
  cm::drop_save(1, &p, sizeof p);
  EXPECT_EQ(cm::status(), "stale revision");
}

// One prompt serves both slots in turn. Each discard settles the slot asked about and moves on to
// the next changed one, and the pending action happens once none is left.
TEST_F(MemcardDraftTest, ClosingWithUnsavedChangesAsksSlotByslot) {
  ASSERT_TRUE(cm::open_manager(model_.get()));
  // The flags are set behind the manager's back, so the refresh below is needed for the drafts to
  // show them.
  service_.cards[0].changed = service_.cards[1].changed = true;
  cm::refresh_drafts();
  cm::request_close_manager();
  EXPECT_EQ(st().prompt.kind, PendingCardPromptKind::close_manager);
  EXPECT_EQ(st().prompt.slot, 0);
  cm::discard_pending();
  EXPECT_EQ(st().prompt.slot, 1);
  EXPECT_TRUE(st().manager_open);
  cm::discard_pending();
  EXPECT_EQ(st().prompt.kind, PendingCardPromptKind::none);
  EXPECT_FALSE(st().manager_open);
  EXPECT_FALSE(st().quit_after_prompt);
  EXPECT_EQ(service_.count(MemcardOp::discard), 2);

  // The launcher's close waits for the same answers, then asks to quit.
  service_.cards[1].changed = true;
  // The manager window is closed by now, yet its drafts are still refreshed. The launcher's close
  // must therefore look at the drafts and not at whether the window is open.
  cm::refresh_drafts();
  // True means that the close is held back until the prompt is answered. Card 0 has no changes, so
  // the question starts at slot 1.
  EXPECT_TRUE(cm::intercept_launcher_close());
  EXPECT_EQ(st().prompt.kind, PendingCardPromptKind::quit_launcher);
  EXPECT_EQ(st().prompt.slot, 1);
  cm::discard_pending();
  EXPECT_TRUE(st().quit_after_prompt);
  // With both drafts settled there is nothing to ask, and the launcher may close.
  EXPECT_FALSE(cm::intercept_launcher_close());
}

TEST_F(MemcardDraftTest, CardFileChoices) {
  ASSERT_TRUE(cm::open_manager(model_.get()));
  // Without a chooser every choice is answered with the platform's refusal.
  cm::request_import(0);
  // A request only records the choice; this step asks for the file and runs what was waiting for
  // it. Nothing reaches the service before that.
  kui_card_file_selection_step();
  EXPECT_EQ(cm::status(), "No writable card service is available on this platform.");
  EXPECT_EQ(service_.count(MemcardOp::import_mcs), 0);
  // One pending choice at a time.
  EXPECT_NO_THROW(cm::begin_file_selection(2, "/x", [](const std::string&) {}));
  EXPECT_THROW(cm::begin_file_selection(2, "/x", [](const std::string&) {}), std::runtime_error);
  // The call made directly throws when a choice is pending; the import request turns the same
  // refusal into a status text.
  cm::request_import(0);
  EXPECT_EQ(cm::status(), "A file selection is already pending");

  // Plays the platform's file picker: it keeps the kind and starting path it was asked with and
  // answers with whatever the test has set. An empty answer stands for a cancelled choice.
  struct Chooser {
    std::string answer, error;
    int32_t choice = -1;
    std::string start;
    static void choose(void* u, const CardFileSelection& s, std::filesystem::path* path, std::string* error) {
      Chooser* c = static_cast<Chooser*>(u);
      c->choice = s.kind;
      c->start = s.start.string();
      *path = c->answer;
      *error = c->error;
    }
  } chooser;
  KuiCardChooser k{&chooser, Chooser::choose};
  kui_set_card_chooser(&k);
  // Without this step the choice begun above would still be pending, and the export request below
  // would be refused.
  kui_card_file_selection_step();  // the test's own choice: answered, nothing happens
  // Export: the proposed file in the card's folder, the index captured at the request.
  st().drafts[0].selected = 1;
  cm::request_export(0);
  chooser.answer = "/out/TWO.mcs";
  // The selection moves between the request and the answer. The export must still carry index 1,
  // since the proposed file name was made from that save.
  st().drafts[0].selected = 0;
  kui_card_file_selection_step();
  EXPECT_EQ(chooser.choice, 3);
  EXPECT_EQ(chooser.start, "/cards/TWO.mcs");
  ASSERT_EQ(service_.count(MemcardOp::export_mcs), 1);
  EXPECT_EQ(service_.requests.back().save_index, 1u);
  EXPECT_EQ(cm::status(), "MCS exported. No card changed and no backup created.");
  // Copy to an unloaded slot opens a card there first, then copies.
  service_.cards[1].loaded = false;
  cm::refresh_drafts();
  st().drafts[0].selected = 2;
  // Slot 1 has no card, so one call waits for a file and then makes two requests. The fresh card
  // opens with three saves, and the copied THREE becomes its fourth.
  cm::copy_selected(model_.get(), 0);
  chooser.answer = "/cards/new.mcd";
  kui_card_file_selection_step();
  EXPECT_EQ(chooser.choice, 0);
  EXPECT_EQ(st().drafts[1].image_path, "/cards/new.mcd");
  EXPECT_EQ(st().drafts[1].saves.back().file_name, "THREE");
  EXPECT_EQ(cm::status(), "Save copied to the other card draft. Use Save Card to write it.");
  // A cancelled choice does nothing; an error goes to the status line.
  chooser.answer.clear();
  cm::request_import(0);
  kui_card_file_selection_step();
  EXPECT_EQ(service_.count(MemcardOp::import_mcs), 0);
  chooser.error = "Picker failed";
  cm::request_import(0);
  kui_card_file_selection_step();
  EXPECT_EQ(cm::status(), "Picker failed");
}

TEST_F(MemcardDraftTest, LongServiceTextsArriveWhole) {
  ASSERT_TRUE(cm::open_manager(model_.get()));
  // The length is far beyond a usual fixed text buffer, so a copy through one on the way to the
  // draft would show up as a shorter text.
  const std::string long_text(8192, 'x');
  service_.cards[0].status = long_text;
  service_.cards[0].saves = {long_text};
  service_.note = long_text;
  cm::refresh_drafts();
  const MemcardDraft& d = st().drafts[0];
  ASSERT_EQ(d.notes.size(), 1u);
  ASSERT_EQ(d.saves.size(), 1u);
  const std::pair<const char*, const std::string*> texts[] = {
      {"status", &d.status}, {"note", &d.notes[0]}, {"file_name", &d.saves[0].file_name}, {"title", &d.saves[0].title}};
  for (const auto& [field, text] : texts)
    EXPECT_TRUE(*text == long_text) << field << " has " << text->size() << " bytes";
  // Index 99 is beyond the list, so the fake refuses and the call turns the refusal into an
  // exception. After the reset below there is no open service, and that throws as well.
  EXPECT_THROW(cm::call_service(MemcardOp::copy, 0, 99, 1, "", 0, UINT64_MAX), std::runtime_error);
  cm::reset();
  EXPECT_THROW(cm::call_service(MemcardOp::open, 0, 0, 0, "", 0, UINT64_MAX), std::runtime_error);
}

TEST(MemcardIconTest, FramesByTime) {
  // The time per frame depends on how many frames there are. With two, the picture changes between
  // 0.31 and 0.33 seconds; with three, between 0.21 and 0.23. Time past the last frame wraps to
  // the first, and no frames gives -1.
  struct Case {
    double t;
    int frames, shown;
  } cases[] = {{0.0, 2, 0}, {0.31, 2, 0}, {0.33, 2, 1}, {0.65, 2, 0}, {0.21, 3, 0}, {0.23, 3, 1},
               {0.45, 3, 2}, {0.67, 3, 0}, {5.0, 1, 0}, {1.0, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(cm::icon_frame_at(c.t, c.frames), c.shown) << c.t << " " << c.frames;
}

// Draws the manager through the harness, which keeps the drawn text for logged() and offers clicks
// by window and label. Every test here starts with both cards open.
class MemcardWindowTest : public screens_test::Harness {
 protected:
  void SetUp() override {
    Harness::SetUp();
    cm::reset();
    LauncherHostConfig host{};
    host.memcard_service = &service_.table;
    model_ = std::make_unique<LauncherModel>();
    kui_model_init(model_.get(), nullptr, &host, nullptr);
    snprintf(model_->settings.f.MemcardPath[0], 512, "/cards/a.mcd");
    snprintf(model_->settings.f.MemcardPath[1], 512, "/cards/b.mcd");
    ASSERT_TRUE(cm::open_manager(model_.get()));
  }
  void TearDown() override {
    // The manager's state goes first, while the harness it was drawn with is still up.
    cm::reset();
    Harness::TearDown();
  }
  void draw() {
    frame([&] { cm::draw(model_.get()); });
  }
  FakeCardService service_;
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(MemcardWindowTest, SaveAfterADropIsRefused) {
  service_.cards[0].changed = true;
  cm::refresh_drafts();
  draw();
  EXPECT_TRUE(logged("Memory Card 1  * Unsaved changes")) << log_;
  cm::request_save(0, false);
  draw();
  draw();
  EXPECT_TRUE(logged("Save Memory Card 1?")) << log_;
  // Save 0 of card 1 is dropped on card 0, the card whose Save question is on screen, which moves
  // card 0's revision.
  MemcardSavePayload p{1, 0, cm::state().drafts[1].revision};
  cm::drop_save(0, &p, sizeof p);  // the draft changes under the open confirmation
  auto d = [&] { draw(); };
  ASSERT_TRUE(click_item("Save Card confirmation", "Save", d));
  EXPECT_EQ(cm::status(), "Draft changed after confirmation was opened; review and save again.");
  EXPECT_EQ(service_.count(MemcardOp::save), 0);
  EXPECT_FALSE(cm::state().save.requested);
}

TEST_F(MemcardWindowTest, SaveDetailsListTheSavesFields) {
  // The draft is filled by hand, because the fake gives no game ID, region or raw title. A refresh
  // would overwrite these values, so the test draws the details window alone.
  MemcardDraft& d = cm::state().drafts[1];
  d.image_path = "/cards/b.mcd";
  d.structure_ok = true;
  MemcardSaveEntry e;
  e.title = "STARWARD 01";
  e.file_name = "BASLUS-00001STAR";
  e.game_id = "SLUS-00001";
  e.region = "America";
  e.raw_title = "raw title";
  e.size_bytes = 16384;
  e.block_count = 2;
  e.icon_frames.assign(3, std::vector<uint8_t>(1024));
  d.saves = {e};
  d.selected = 0;
  cm::state().details_open = true;
  cm::state().details_slot = 1;
  auto details = [&] { frame([&] { cm::draw_save_details(); }); };
  details();
  details();
  for (const char* line : {"STARWARD 01", "Memory Card: 2", "Path: /cards/b.mcd", "PS1 file: BASLUS-00001STAR",
                           "Game ID: SLUS-00001", "Region: America", "Size: 16384 bytes | 2 blocks | 3 icon frames",
                           "Structure: Valid chain and directory",
                           "PS1 cards do not store per-save modification dates.", "Raw Shift-JIS title (unchanged)"})
    EXPECT_TRUE(logged(line)) << line << "\n" << log_;
  ImGuiWindow* w = ImGui::FindWindowByName("Save details");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->Size.x, 700);  // min(1100 - 40, 700)
  EXPECT_EQ(w->Size.y, 570);  // min(880 - 40, 570)
  // The save went away: only Close is left, and it clears the flag.
  d.saves.clear();
  details();
  EXPECT_FALSE(logged("PS1 file:")) << log_;
  ASSERT_TRUE(click_item("Save details", "Close", details));
  EXPECT_FALSE(cm::state().details_open);
}

TEST_F(MemcardWindowTest, AnUnavailableCardShowsItsReason) {
  service_.unopenable = {"/cards/b.mcd"};
  cm::reset();
  // The setup already opened this slot, and a failed open leaves the fake's card alone. Emptying
  // it here keeps the earlier card from showing up as loaded.
  service_.cards[1] = FakeCard{};
  ASSERT_TRUE(cm::open_manager(model_.get()));
  for (int i = 0; i < 4; ++i) draw();
  EXPECT_TRUE(logged("Unavailable: Card image is damaged")) << log_;
  EXPECT_TRUE(logged("Valid card | 12 / 15 blocks free")) << log_;
}

TEST_F(MemcardWindowTest, ClosingAsksAboutTheChangedCardAndKeepEditingStays) {
  service_.cards[1].changed = true;
  cm::refresh_drafts();
  cm::request_close_manager();
  EXPECT_EQ(cm::state().prompt.slot, 1);
  draw();
  draw();
  EXPECT_TRUE(logged("Memory Card 2 has unsaved changes.")) << log_;
  auto d = [&] { draw(); };
  ASSERT_TRUE(click_item("Unsaved card changes", "Keep Editing", d));
  EXPECT_EQ(cm::state().prompt.kind, PendingCardPromptKind::none);
  EXPECT_TRUE(cm::state().manager_open);
}

TEST_F(MemcardWindowTest, BackupLocationsShowTheServicesFolders) {
  // The second folder stays empty, which is what the window shows as not configured.
  service_.backups[0] = "/backups/" + std::string(2000, 'p');
  draw();
  auto d = [&] { draw(); };
  ASSERT_TRUE(click_item("Memory Card Manager", "Backup locations (required before Save)", d));
  draw();
  EXPECT_TRUE(logged("Primary: " + service_.backups[0])) << "a long folder is shown whole";
  EXPECT_TRUE(logged("Secondary: Not configured")) << log_;
}

// A service's reason with line breaks and tabs stays on the status line's one
// line, cut with "..." when it is too wide; hovering shows it as it was given.
TEST_F(MemcardWindowTest, TheStatusLineIsOneLine) {
  std::string many;  // every line fits the window, all of them together do not
  for (int i = 1; i <= 8; ++i) many += "reason " + std::to_string(i) + " from the card service's answer\n";
  struct Case {
    std::string why, starts;
    bool cut;
  } cases[] = {{"Backup failed:\r\nprimary\tfolder", "Backup failed:  primary folder", false},
               {many, "reason 1 from the card service's answer reason 2", true}};
  for (const Case& c : cases) {
    service_.save_why = c.why;
    // A failing save is the way to put the service's own text on the status line; the call reports
    // the failure by returning false.
    EXPECT_FALSE(cm::save_card(0, ""));
    draw();
    draw();
    size_t at = log_.find(c.starts);
    if (at == std::string::npos) {
      ADD_FAILURE() << "not on one line: " << c.starts << "\n" << log_;
      continue;
    }
    std::string line = log_.substr(at, log_.find('\n', at) - at);
    EXPECT_EQ(line.size() > 3 && line.compare(line.size() - 3, 3, "...") == 0, c.cut) << line;
    ImGuiWindow* w = ImGui::FindWindowByName("Memory Card Manager");
    ASSERT_TRUE(w);
    EXPECT_LE(ImGui::CalcTextSize(line.c_str()).x, w->Size.x) << line;
    ImRect box;
    ASSERT_TRUE(text_box(c.starts, &box)) << c.starts;
    // Less than one and a half font heights leaves room for a single line only. The tooltip is
    // measured by the same limit the other way round.
    EXPECT_LT(box.GetHeight(), 1.5f * ImGui::GetFontSize()) << "drawn on one line: " << line;
    mouse(box.GetCenter().x, box.GetCenter().y);
    draw();
    draw();
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    // ImGui keeps a window in its list after it was last drawn, so in the second round finding the
    // tooltip is not enough; Active shows that it was drawn now.
    ASSERT_TRUE(tip && tip->Active) << c.starts;
    EXPECT_GT(tip->ContentSize.y, 1.5f * ImGui::GetFontSize()) << "the tooltip keeps the text's own lines";
    // Moving the pointer away keeps this round's hover from carrying over into the next.
    mouse(-100, -100);
  }
}

TEST_F(MemcardWindowTest, ANarrowWindowScrollsSideways) {
  ImGui::GetIO().DisplaySize = ImVec2(420, 300);
  for (int i = 0; i < 4; ++i) draw();
  ImGuiWindow* canvas = nullptr;
  std::vector<ImGuiWindow*> panes;
  for (ImGuiWindow* w : GImGui->Windows) {
    std::string name = w->Name;
    // A child window's name contains the names of its parents. The canvas is the match without a
    // pane in its name, and a pane is a match without a card body; otherwise nested children would
    // be taken for them.
    if (name.find("/cards_canvas_") != std::string::npos && name.find("card_pane") == std::string::npos) canvas = w;
    if (name.size() > 10 && name.rfind("card_pane") != std::string::npos && name.find("card_body") == std::string::npos)
      panes.push_back(w);
  }
  ASSERT_NE(canvas, nullptr);
  // The expected width is given for a 16 pixel font and scales with the font in use.
  float s = ImGui::GetFontSize() / 16.0f;
  EXPECT_GE(canvas->ContentSize.x, 560 * s) << "the canvas keeps its content width and scrolls";
  EXPECT_TRUE(canvas->ScrollbarX);
  ASSERT_EQ(panes.size(), 2u);
  for (ImGuiWindow* p : panes) EXPECT_GE(p->Size.y, 60.0f);
}

}  // namespace
