// Memory cards (kept by the launcher or by the host's table), controller paks,
// the player counts and tabs, the start test and restoring the host defaults.
#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/model/platform_catalogue.h"
#include "kestrel-ui/model/players.h"
#include "kestrel-ui/model/start_check.h"
#include "kestrel-ui/model/text_util.h"
#include "launcher/model_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A host card table that records what it was asked.
struct FakeCards {
  // A result of 0 means success and any other value a refusal, so a fresh fake agrees to
  // everything until a test changes one of these.
  int apply_result = 0, create_result = 0, info_result = 0;
  MemcardSlotInfo info{};
  std::vector<std::string> calls;
  const char* default_path = "";
};
// The host table holds plain function pointers, so its lambdas cannot capture and reach the fake
// through this global. It has to be set before any callback runs; the fixture does that in SetUp,
// anew for each test.
FakeCards* g_cards;

// Builds a two-slot host table. Because h starts zeroed, a flag passed as false leaves that
// callback null, which is how a host without the operation looks to the launcher.
KestrelLauncherCMemoryCardHost card_host(bool with_create, bool with_default) {
  // Static because h.cards keeps pointing at these texts after the function has returned.
  static const KuiMemcardSlotText texts[2] = {{"Slot 1", "empty"}, {"Slot 2", "empty"}};
  KestrelLauncherCMemoryCardHost h{};
  h.cards = texts;
  h.slot_count = 2;
  h.apply = [](void*, int slot, const char* path, char*, size_t) {
    g_cards->calls.push_back("apply " + std::to_string(slot) + " " + path);
    return g_cards->apply_result;
  };
  if (with_create)
    h.create = [](void*, int slot, const char* path, char*, size_t) {
      g_cards->calls.push_back("create " + std::to_string(slot) + " " + path);
      return g_cards->create_result;
    };
  // The figures are written before the result is returned, so a read that fails still hands over a
  // filled record.
  h.information = [](void*, int, const char*, MemcardSlotInfo* out) {
    *out = g_cards->info;
    return g_cards->info_result;
  };
  if (with_default)
    h.default_card = [](void*, int, char* path, size_t size, char*, size_t) {
      kui_copy_str(path, size, g_cards->default_path);
      return 0;
    };
  return h;
}

// Changes a static copy, so the shared platform table stays as it is and the returned pointer
// remains valid for the whole run.
const KuiPlatformRow* host_card_row() {
  static KuiPlatformRow row = *kui_platform_row_at(7);
  row.has_cards = 1;
  row.card_kind = 3;
  return &row;
}

// A model on a platform whose cards the host keeps, through the fake table.
struct HostMemoryCards : testing::Test {
  FakeCards cards;
  // Declared before the model, which holds a pointer to it. Members are destroyed in reverse
  // order, so the model goes first, then this table, then the fake.
  KestrelLauncherCMemoryCardHost host = card_host(false, false);
  std::unique_ptr<LauncherModel> m;
  void SetUp() override {
    g_cards = &cards;
    LauncherHostConfig h{};
    h.memcard_host = &host;
    m = launcher_model(h);
    m->row = host_card_row();
  }
};

TEST_F(HostMemoryCards, SettingCardsThroughTheHost) {
  // The tests index slots 0 and 1 directly, so a wrong count stops here.
  ASSERT_EQ(kui_memcard_slot_count(m.get()), 2);
  // Mode 0 applies a card and mode 1 creates one. The ok field also decides the expected path: the
  // new one on success, the previous one on refusal.
  struct Case {
    const char* what;
    int mode;
    std::string path;
    bool in_game;
    bool ok;
    const char* message;
  };
  // The path buffer is 512 bytes including the terminator. A slash plus 510 letters gives 511
  // characters, which just fit; one letter more leaves no room for the terminator and is refused.
  const Case cases[] = {
      {"apply", 0, "/cards/a.mcr", false, true, ""},
      {"511 characters", 0, "/" + std::string(510, 'c'), false, true, ""},
      {"512 characters", 0, "/" + std::string(511, 'c'), false, false, "The memory-card path is too long."},
      {"in game", 0, "/cards/b.mcr", true, false, "Close the game before changing memory cards."},
      {"create without the operation", 1, "/cards/c.mcr", false, false, "Creating memory cards is unavailable."},
  };
  // The cases share one model and build on each other: the 511-character path accepted in the
  // second case is what the later refusals must leave in place.
  for (const Case& c : cases) {
    m->host.opened_in_game = c.in_game;
    // Copied into a string of its own, since the call may overwrite the buffer.
    std::string before = m->settings.f.MemcardPath[0];
    EXPECT_EQ(kui_set_memcard(m.get(), 0, c.path.c_str(), c.mode), c.ok) << c.what;
    EXPECT_STREQ(m->memcard_message[0], c.message) << c.what;
    EXPECT_EQ(std::string(m->settings.f.MemcardPath[0]), c.ok ? c.path : before) << c.what;
  }
  m->host.opened_in_game = 0;
  // A host refusal without a message uses the launcher's.
  cards.apply_result = 1;
  EXPECT_FALSE(kui_set_memcard(m.get(), 1, "/cards/x.mcr", 0));
  EXPECT_STREQ(m->memcard_message[1], "The host rejected this memory card.");
  // With two slots the valid indices are 0 and 1, so 2 is the first one out of range.
  EXPECT_FALSE(kui_set_memcard(m.get(), 2, "/cards/x.mcr", 0));
  // Mode 1 with an empty path is refused too.
  KestrelLauncherCMemoryCardHost with_create = card_host(true, false);
  // This table does offer creation, so the refusal below comes from the empty path, although the
  // message is the same as for a missing operation.
  m->host.memcard_host = &with_create;
  EXPECT_FALSE(kui_set_memcard(m.get(), 0, "", 1));
  EXPECT_STREQ(m->memcard_message[0], "Creating memory cards is unavailable.");
}

TEST_F(HostMemoryCards, SynchronisingClampsTheHostsFigures) {
  kui_copy_str(m->settings.f.MemcardPath[0], 512, "/cards/a.mcr");
  struct Case {
    int ok, total, used;
    int total_out, used_out;
  };
  // A negative total becomes 0, and the used count is then held between 0 and the total: 20 of 15
  // gives 15, 4 of -1 gives 0 of 0, and -3 of 15 gives 0. Any non-zero ok, such as 7, is stored as
  // 1.
  const Case cases[] = {{1, 15, 20, 15, 15}, {1, -1, 4, 0, 0}, {7, 15, -3, 15, 0}, {0, 0, 9, 0, 0}};
  for (const Case& c : cases) {
    cards.info = MemcardSlotInfo{c.ok, c.total, c.used, {}};
    kui_memcard_sync_slot(m.get(), 0);
    // Holds for the case with ok 0 too: the flag says that the read succeeded, not that the card
    // is usable.
    EXPECT_TRUE(m->memcard_synced[0]);
    EXPECT_EQ(m->memcard_info[0].ok, c.ok ? 1 : 0);
    EXPECT_EQ(m->memcard_info[0].total_blocks, c.total_out);
    EXPECT_EQ(m->memcard_info[0].used_blocks, c.used_out);
  }
  // A slot whose information is not ok blocks Play; a failed read does not.
  EXPECT_EQ(kui_memcard_first_pending(m.get()), 0);
  // The record still has ok 0 from the last case; only the read result changes. Slot 0 therefore
  // stops being pending because it is no longer synchronised.
  cards.info_result = 1;
  kui_memcard_sync_slot(m.get(), 0);
  EXPECT_FALSE(m->memcard_synced[0]);
  EXPECT_EQ(kui_memcard_first_pending(m.get()), -1);
  // An enabled slot without a card whose default cannot be prepared is
  // synchronised, not ok, and blocks Play.
  KestrelLauncherCMemoryCardHost with_default = card_host(false, true);
  m->host.memcard_host = &with_default;
  // Gives the call something to replace. The fake's default_card writes no message and returns 0,
  // so the text expected below has to come from the launcher.
  snprintf(m->memcard_message[1], sizeof m->memcard_message[1], "an older message");
  kui_memcard_sync_slot(m.get(), 1);
  EXPECT_TRUE(m->memcard_synced[1]);
  EXPECT_STREQ(m->memcard_info[1].text, "The default memory card could not be prepared.");
  EXPECT_STREQ(m->memcard_message[1], "The default memory card could not be prepared.")
      << "the message is emptied before the host is asked";
  // Slot 0 is still unsynchronised after its failed read and is passed over, which makes slot 1
  // the first pending one.
  EXPECT_EQ(kui_memcard_first_pending(m.get()), 1);
}

// No card table is given here, so the launcher works on the card files itself.
TEST(LocalMemoryCards, BlockMasksOfUnknownCreatedAndReadCards) {
  char t[] = "/tmp/kui_cards_XXXXXX";
  // mkdtemp fills in the X characters in place, which is why t is a writable array and not a
  // pointer to a literal.
  std::string dir = mkdtemp(t);
  LauncherSettings s{};
  LauncherHostConfig h{};
  h.system_display_name = "PLAYSTATION";
  auto m = launcher_model(h, &s);
  EXPECT_EQ(kui_memcard_count(m.get()), 2);
  // One bit stands for one block. With no card chosen, the slots answer 37 (bits 0, 2 and 5) and 9
  // (bits 0 and 3); creating a card below brings slot 0 to 0, no blocks used.
  EXPECT_EQ(kui_memcard_block_mask(m.get(), 0), 37);
  EXPECT_EQ(kui_memcard_block_mask(m.get(), 1), 9);
  std::string card = dir + "/card1.mcr";
  kui_create_memcard(m.get(), 0, card.c_str());
  EXPECT_EQ(std::string(m->settings.f.MemcardPath[0]), card);
  EXPECT_EQ(kui_memcard_block_mask(m.get(), 0), 0);
  // An existing file is not overwritten and does not become the card.
  kui_create_memcard(m.get(), 1, card.c_str());
  EXPECT_STREQ(m->settings.f.MemcardPath[1], "");
  // The host's reader gives the used-block mask.
  m->host.card_block_mask_fn = [](const char*, KuiCardBlockSummary* out) {
    out->flag = 1;
    out->blocks[0] = out->blocks[2] = out->blocks[14] = 1;
    return 1;
  };
  // The reader was installed after the card was created, so the stored mask has to be refreshed
  // before it shows the reader's blocks.
  kui_card_summary_refresh(m.get(), 0);
  EXPECT_TRUE(m->card_valid[0]);
  // Blocks 0, 2 and 14 give 1 + 4 + 16384 = 16389, which is 0x4005.
  EXPECT_EQ(m->card_block_mask[0], 0x4005);
  // The checks before this one are all EXPECT, which carries on after a failure, so the directory
  // is removed even when one of them fails.
  EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
  // A port limit caps the card count.
  m->host.port_limit = 1;
  EXPECT_EQ(kui_memcard_count(m.get()), 1);
}

TEST(Players, CountsTabsAndTheMultitap) {
  LauncherHostConfig h{};
  h.system_display_name = "PLAYSTATION";
  h.player_count = 1;
  h.ps1_mouse_offered = 1;
  LauncherSettings s{};
  // The index is zero-based, so this is the second port. The host reports one player, yet the
  // source chosen here raises the count to 2.
  s.f.SourceP[1] = 3;
  auto m = launcher_model(h, &s);
  EXPECT_EQ(kui_player_count(m.get()), 2);  // the mouse in port 2

  h.player_count = 4;
  auto tap = launcher_model(h);
  EXPECT_TRUE(kui_multitap_available(tap.get()));
  EXPECT_EQ(kui_player_count(tap.get()), 2);
  // Player 3 is the fourth player, who exists only while the multitap is on.
  tap->selected_player = 3;
  kui_toggle_multitap(tap.get());
  EXPECT_EQ(kui_player_count(tap.get()), 4);
  EXPECT_EQ(tap->selected_player, 3);
  // Switching the multitap off brings the count back to 2, so the selection is pulled down from 3
  // to 1, the last player left.
  kui_toggle_multitap(tap.get());
  EXPECT_EQ(tap->selected_player, 1);

  struct TabCase {
    uint8_t mask;
    int count;
    std::vector<int> players;
  };
  // Mask 0b101 gives tabs for players 0 and 2, and mask 0 falls back to the player count. A single
  // player gets no tabs, yet tab 0 still answers player 0. The closing -1 in each list is the
  // answer for an index past the last player.
  const TabCase tabs[] = {{0b101, 2, {0, 2, -1}}, {0b1, 0, {0, -1}}, {0, 2, {0, 1, -1}}};
  for (const TabCase& c : tabs) {
    LauncherHostConfig t{};
    t.player_count = 2;
    t.player_mask = c.mask;
    auto tm = launcher_model(t);
    EXPECT_EQ(kui_player_tab_count(tm.get()), c.count) << int(c.mask);
    for (size_t i = 0; i < c.players.size(); ++i)
      EXPECT_EQ(kui_player_tab_player(tm.get(), int(i)), c.players[i]) << int(c.mask) << " " << i;
  }
  // The room's limit is used only above 1.
  NetplayServiceTable net{};
  // Static, so that the lambda can read it without a capture and still convert to a plain function
  // pointer.
  static int answer;
  net.player_limit = [](void*, int) { return answer; };
  LauncherHostConfig n{};
  n.netplay_enabled = 1;
  n.netplay_services = &net;
  n.player_count = 3;
  auto nm = launcher_model(n);
  // A room limit of 1 is ignored in favour of the host's 3 players, 6 is taken as it is, and 12 is
  // cut to 8.
  const int limits[][2] = {{1, 3}, {6, 6}, {12, 8}};
  for (const auto& l : limits) {
    answer = l[0];
    EXPECT_EQ(kui_player_limit(nm.get(), true), l[1]) << l[0];
  }
  // A stylus word of 0 reads as on.
  LauncherHostConfig st{};
  st.stylus_offered = 1;
  auto sm = launcher_model(st);
  EXPECT_TRUE(kui_stylus_enabled(sm.get()));
  kui_toggle_stylus(sm.get());
  // Because 0 already reads as on, off needs a value of its own, and the toggle stores -1.
  EXPECT_EQ(sm->settings.f.Stylus, -1);
}

// Without a model every operation does nothing; counts answer 0, tests false
// and indices -1.
TEST(Players, NullModelAnswers) {
  // Static storage lets the lambdas below use the pointer without capturing it, as their
  // conversion to function pointers requires.
  static LauncherModel* const kNone = nullptr;
  struct Case {
    const char* name;
    // Wrapping each call in a function returning int lets boolean tests, counts and indices share
    // one table.
    int (*answer)();
    int expected;
  };
  const Case cases[] = {
      {"player limit", [] { return kui_player_limit(kNone, true); }, 0},
      {"player count", [] { return kui_player_count(kNone); }, 0},
      {"capped port count", [] { return kui_cap_port_count(kNone, 3); }, 0},
      {"tab count", [] { return kui_player_tab_count(kNone); }, 0},
      {"tab player", [] { return kui_player_tab_player(kNone, 0); }, -1},
      {"selected tab", [] { return kui_selected_player_tab(kNone); }, 0},
      {"multitap", [] { return int(kui_multitap_enabled(kNone)); }, 0},
      {"memory cards", [] { return kui_memcard_count(kNone); }, 0},
      {"pending card", [] { return kui_memcard_first_pending(kNone); }, -1},
      {"pak ports", [] { return kui_pak_count(kNone); }, 0},
      {"pak needing files", [] { return kui_first_pak_needing_files(kNone); }, -1},
      {"ready to start", [] { return int(kui_ready_to_start(kNone)); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer(), c.expected) << c.name;
}

TEST(ControllerPaks, CartridgesSavesAndWhatTheyNeed) {
  ScratchDir f;
  std::string cart = f.file("game.gb", std::string(64, 'x')), other = f.file("other.gb", std::string(64, 'x')), save = f.file("game.sav", std::string(32, 'x'));
  std::string empty = f.file("empty.sav", std::string(0, 'x'));
  LauncherHostConfig h{};
  h.system_display_name = "NINTENDO 64";
  h.pak_count = 2;
  h.player_count = 2;
  auto m = launcher_model(h);
  ASSERT_TRUE(m->row->paks) << m->row->platform_id;
  ASSERT_EQ(kui_pak_count(m.get()), 2);
  kui_set_pak_cartridge(m.get(), 0, cart.c_str());
  EXPECT_TRUE(kui_pak_present(m.get(), 0));
  EXPECT_EQ(kui_first_pak_needing_files(m.get()), 0);  // no save yet
  kui_set_pak_save(m.get(), 0, empty.c_str());
  EXPECT_EQ(kui_first_pak_needing_files(m.get()), 0);  // an empty save
  kui_set_pak_save(m.get(), 0, save.c_str());
  // Port 1 has no cartridge and is not reported: only a pak with a cartridge needs a save.
  EXPECT_EQ(kui_first_pak_needing_files(m.get()), -1);
  // The same cartridge again keeps the save; another one clears it.
  kui_set_pak_cartridge(m.get(), 0, cart.c_str());
  EXPECT_EQ(std::string(m->settings.f.PakSavePath[0]), save);
  kui_set_pak_cartridge(m.get(), 0, other.c_str());
  EXPECT_STREQ(m->settings.f.PakSavePath[0], "");
  // The host's checker refuses a file, which changes nothing.
  m->host.pak_inspect_fn = [](const char* path, const char*, KuiPakInspection* out) {
    out->refused = strstr(path, "other") == nullptr;
    return 1;
  };
  kui_set_pak_cartridge(m.get(), 0, cart.c_str());
  EXPECT_STREQ(m->pak_message[0], "This file cannot be used here.");
  EXPECT_EQ(std::string(m->settings.f.PakCartridgePath[0]), other);
  kui_toggle_pak(m.get(), 0);
  EXPECT_FALSE(kui_pak_present(m.get(), 0));
  kui_clear_pak(m.get(), 0);
  EXPECT_STREQ(m->settings.f.PakCartridgePath[0], "");
  // A netplay table decides presence and, with the lock at 0, removes the ports.
  int32_t table[4] = {1, 0, 0, 0};
  kui_set_netplay_pak_table(1, table);
  EXPECT_TRUE(kui_pak_present(m.get(), 0));
  // The change shows up in the local array, so the launcher writes through the pointer it was
  // given. The table must therefore stay alive for as long as it is installed.
  kui_set_pak_kind(m.get(), 1, 1);
  EXPECT_EQ(table[1], 1);
  kui_set_netplay_pak_table(0, table);
  EXPECT_EQ(kui_pak_count(m.get()), 0);
  // The table is installed for the whole process and not for one model, so it has to be taken out
  // again. Without a table the lock reads 1, even though 0 is passed here.
  kui_set_netplay_pak_table(0, nullptr);
  EXPECT_EQ(kui_netplay_pak_lock(), 1);
  // A row without the pak flag: the host's pak count caps the players, and a
  // row with it and a netplay table at lock 1 keeps every player's port.
  struct Count {
    const char* system;
    int paks, players;
    bool table;
    int ports;
  } counts[] = {{"SUPER NINTENDO", 1, 2, false, 1}, {"NINTENDO 64", 0, 2, true, 2}, {"NINTENDO 64", 0, 2, false, 0}};
  for (const Count& c : counts) {
    LauncherHostConfig hc{};
    hc.system_display_name = c.system;
    hc.pak_count = c.paks;
    hc.player_count = c.players;
    auto mc = launcher_model(hc);
    if (c.table) kui_set_netplay_pak_table(1, table);
    EXPECT_EQ(kui_pak_count(mc.get()), c.ports) << c.system << " " << c.paks;
    // Removed after each round, so that the last case really runs without a table.
    kui_set_netplay_pak_table(0, nullptr);
  }
}

TEST(StartCheck, EachConditionCanHoldPlayBack) {
  ScratchDir f;
  std::string rom = f.file("game.sfc", std::string(4096, 'x'));
  LauncherHostConfig h{};
  h.no_remembered_files = 1;
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), nullptr, &h, rom.c_str());
  // The model must be ready before anything is spoilt; otherwise a false answer below could have
  // another cause.
  ASSERT_TRUE(kui_ready_to_start(m.get()));
  // Each spoil sets up one obstacle and its mend takes it away. Checking readiness after both
  // shows that this obstacle alone held Play back, and leaves the shared model ready for the next
  // case.
  struct Case {
    const char* what;
    void (*spoil)(LauncherModel*);
    void (*mend)(LauncherModel*);
  };
  // Some mends undo only part of the spoiling: the BIOS stays unusable and the import state stays
  // 4. Dropping the BIOS requirement, or the content provider, is enough to make those leftovers
  // harmless.
  const Case cases[] = {
      {"deferred", [](LauncherModel* x) { x->deferred_pending = true; },
       [](LauncherModel* x) { x->deferred_pending = false; }},
      {"console key", [](LauncherModel* x) { x->console_key_needed = true; },
       [](LauncherModel* x) { x->console_key_needed = false; }},
      {"job", [](LauncherModel* x) { x->job_busy = true; }, [](LauncherModel* x) { x->job_busy = false; }},
      {"patch without file", [](LauncherModel* x) { x->settings.f.RomPatchEnabled = 1; },
       [](LauncherModel* x) { x->settings.f.RomPatchEnabled = 0; }},
      {"bios", [](LauncherModel* x) { x->host.bios_required = 1, x->bios_usable = false; },
       [](LauncherModel* x) { x->host.bios_required = 0; }},
      {"content import", [](LauncherModel* x) {
         // Static because the model keeps the pointer after this lambda has returned.
         static KestrelLauncherCContentProvider c{};
         x->host.content_provider = &c;
         x->content_import.state = 4;
       },
       [](LauncherModel* x) { x->host.content_provider = nullptr; }},
  };
  for (const Case& c : cases) {
    c.spoil(m.get());
    EXPECT_FALSE(kui_ready_to_start(m.get())) << c.what;
    c.mend(m.get());
    EXPECT_TRUE(kui_ready_to_start(m.get())) << c.what;
  }
  // Every device row must be attached.
  static KuiPeripheralKind kinds[1] = {{"Drive", 1}};
  static KestrelLauncherCPeripheralRow rows[1];
  // Static rows keep their values when the test is repeated in one process, so the row is emptied
  // first.
  rows[0] = {};
  rows[0].kinds = kinds;
  rows[0].kind_count = 1;
  m->host.device_rows = rows;
  m->host.device_row_count = 1;
  EXPECT_FALSE(kui_ready_to_start(m.get()));
  // The model points at this array, so the change counts at the next check without setting the
  // rows again.
  rows[0].attached = 1;
  EXPECT_TRUE(kui_ready_to_start(m.get()));
}

TEST(RestoreDefaults, RepairsTheDefaultsAndKeepsReplayRecording) {
  LauncherSettings defaults{};
  // The first three defaults are out of range on purpose and come back as 50, 15 and 4 instead of
  // 75, 30 and 9. Volume 64 is acceptable and is restored unchanged.
  defaults.f.RewindDepth = 75;
  defaults.f.RewindInterval = 30;
  defaults.f.RunAhead = 9;
  defaults.f.Volume = 64;
  LauncherHostConfig h{};
  h.default_settings = &defaults;
  auto m = launcher_model(h);
  // The defaults have 0 here, so a plain copy of them would switch recording off; the value 1 has
  // to survive.
  m->settings.f.RecordReplay = 1;
  m->settings.f.Volume = 10;
  m->restore_defaults_open = true;
  kui_restore_default_settings(m.get());
  EXPECT_EQ(m->settings.f.Volume, 64);
  EXPECT_EQ(m->settings.f.RewindDepth, 50);
  EXPECT_EQ(m->settings.f.RewindInterval, 15);
  EXPECT_EQ(m->settings.f.RunAhead, 4);
  EXPECT_EQ(m->settings.f.RecordReplay, 1);
  EXPECT_FALSE(m->restore_defaults_open);
}

}  // namespace
