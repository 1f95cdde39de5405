// The host-driven imports and actions: custom content with its review, save
// import by file or destination slot, DLC files through the launcher job,
// device rows and the console key.
#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/devices_and_dlc.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/model/text_util.h"
#include "launcher/model_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the fake content provider answers and what it records. A test sets status, details and
// result before a poll, then reads back started and confirmed_rows. The latter begins at -1, so a
// confirm that never reached the host differs from one with zero rows.
struct Importer {
  ContentImportStatus status{};
  int status_ok = 1;
  std::vector<ContentReviewDetail> details;
  std::vector<std::string> started;
  int confirmed_rows = -1;
  int result_ok = 1;
  std::string result;
};
// The provider's callbacks are captureless lambdas, so they reach the test's Importer through this
// pointer. It must be set before a callback runs and is good only while that fixture lives.
Importer* g_imp;

// Builds one review row. Everything not set here stays zero, so choices gives a row a count and
// nothing else about its choices.
ContentReviewDetail detail(const char* name, uint32_t kind = 0, int choices = 0) {
  ContentReviewDetail d{};
  kui_copy_str(d.name, sizeof d.name, name);
  kui_copy_str(d.label, sizeof d.label, "Label");
  kui_copy_str(d.value, sizeof d.value, "Value");
  d.kind = kind;
  d.choice_count = choices;
  return d;
}

// Returns the callback table by value. The fixture keeps its own copy, and tests swap single
// callbacks in that copy.
KestrelLauncherCContentProvider importer() {
  // Static, so the type_get lambda can use the table without a capture and it outlives this call.
  static const KestrelLauncherCCustomContentType types[2] = {
      {"pack", "Music pack", "", "*.zip", "Packs", 0, 0}, {"scan", "Scan", "", "", "", 0, 1}};
  KestrelLauncherCContentProvider c{};
  c.installed_count = [](void*) { return 0; };
  c.installed_get = [](void*, int, KestrelLauncherCInstalledContent*) { return 0; };
  c.type_count = [](void*) { return 2; };
  c.type_get = [](void*, int i, KestrelLauncherCCustomContentType* out) {
    if (i < 0 || i > 1) return 0;
    *out = types[i];
    return 1;
  };
  // Records "type:path" and drops the last two arguments, so no test sees what was passed there.
  c.start_import = [](void*, const char* type, const char* path, const char*, const char*) {
    g_imp->started.push_back(std::string(type) + ":" + path);
    return 1;
  };
  // The block is filled even when status_ok is 0; the return value alone tells the model that the
  // read failed.
  c.status = [](void*, ContentImportStatus* out) {
    *out = g_imp->status;
    return g_imp->status_ok;
  };
  c.review_count = [](void*) { return int(g_imp->details.size()); };
  // No range check: the index must be below review_count. With the count of -3 used below, a
  // single fetch would read outside the vector.
  c.review_get = [](void*, int i, ContentReviewDetail* out) {
    *out = g_imp->details[size_t(i)];
    return 1;
  };
  // The comma expression stores the row count and then returns 1, so confirming always succeeds.
  c.confirm = [](void*, const ContentReviewRow*, int n) { return g_imp->confirmed_rows = n, 1; };
  c.cancel = [](void*) { return 1; };
  // Copies the path even when result_ok is 0, so the refused case passes only if the model heeds
  // the return value and not the buffer.
  c.result_path = [](void*, char* out, size_t cap) {
    kui_copy_str(out, cap, g_imp->result.c_str());
    return g_imp->result_ok;
  };
  return c;
}

// A model whose host imports through the fake importer.
struct ContentImport : testing::Test {
  Importer imp;
  // The model is handed a pointer to this member, so a callback replaced here after SetUp takes
  // effect on the next call. It is declared before m, hence destroyed after it.
  KestrelLauncherCContentProvider c = importer();
  std::unique_ptr<LauncherModel> m;
  void SetUp() override {
    g_imp = &imp;
    LauncherHostConfig h{};
    h.content_provider = &c;
    m = launcher_model(h);
  }
  // Runs before the members are destroyed, so the provider and g_imp are still valid during the
  // release.
  void TearDown() override { kui_model_release(m.get()); }
};

TEST_F(ContentImport, StatusBlocksAreCheckedAndReviewsLoaded) {
  // Progress is clamped; an unknown state is not stored.
  imp.status.state = 1;
  imp.status.progress = 250;
  kui_content_import_poll(m.get());
  EXPECT_EQ(m->content_import.progress, 100);
  imp.status.state = 5;
  kui_content_import_poll(m.get());
  EXPECT_EQ(m->content_import.state, 1u);
  EXPECT_STREQ(m->content_status, "The importer returned an unknown status.");
  imp.status_ok = 0;
  kui_content_import_poll(m.get());
  EXPECT_STREQ(m->content_status, "Could not read import status.");
  // Made readable again, since the review cases below need their polls to get as far as the
  // details.
  imp.status_ok = 1;

  struct Case {
    std::vector<ContentReviewDetail> details;
    bool ready;
    const char* message;
  };
  // 256 rows is the largest count taken. The first case passes that check and fails on its
  // repeated names, while 257 fails on the count and gets the other message. A row of kind 1 that
  // claims two choices without supplying them is refused; kind 2 with none is accepted.
  const Case cases[] = {
      {std::vector<ContentReviewDetail>(256, detail("x")), false,
       "Some import details could not be loaded. Cancel and try again."},  // the names repeat
      {std::vector<ContentReviewDetail>(257, detail("x")), false,
       "Too many import details to review. Cancel and try again."},
      {{detail("a"), detail("b", 1, 2)}, false, "Some import details could not be loaded. Cancel and try again."},
      {{detail("a"), detail("b", 2)}, true, ""},
  };
  for (const Case& k : cases) {
    imp.details = k.details;
    // Going through state 0 makes each case enter state 4 afresh, so its own details are loaded
    // and not those of the case before.
    imp.status.state = 0;
    kui_content_import_poll(m.get());
    // Cleared so that the empty message expected of the last case can't be hidden by text left
    // from an earlier one.
    m->content_status[0] = 0;
    imp.status.state = 4;
    kui_content_import_poll(m.get());
    EXPECT_EQ(m->review_ready, k.ready) << k.details.size();
    EXPECT_STREQ(m->content_status, k.message) << k.details.size();
  }
  // A negative count from the host is a ready review with nothing to fetch,
  // and confirming it hands the host its own count back.
  c.review_count = [](void*) { return -3; };
  imp.status.state = 0;
  kui_content_import_poll(m.get());
  imp.status.state = 4;
  kui_content_import_poll(m.get());
  EXPECT_TRUE(m->review_ready);
  EXPECT_EQ(m->review_count, -3);
  EXPECT_STREQ(m->content_status, "");
  EXPECT_TRUE(kui_content_import_confirm(m.get()));
  EXPECT_EQ(imp.confirmed_rows, -3);
  // Back to the true count; otherwise the 256 rows below would still be announced as -3.
  c.review_count = [](void*) { return int(g_imp->details.size()); };
  // 256 details with distinct names load.
  imp.details.clear();
  for (int i = 0; i < 256; ++i) imp.details.push_back(detail(std::string("d").append(std::to_string(i)).c_str()));
  imp.status.state = 0;
  kui_content_import_poll(m.get());
  imp.status.state = 4;
  kui_content_import_poll(m.get());
  EXPECT_EQ(m->review_count, 256);
  EXPECT_STREQ(m->review_compact[255].name, "d255");
  // Starting is refused while a review waits; confirming passes the compact rows.
  EXPECT_FALSE(kui_content_import_start(m.get(), "pack", "/x.zip", nullptr));
  EXPECT_STREQ(m->content_status, "Complete or cancel the content review first.");
  EXPECT_TRUE(kui_content_import_confirm(m.get()));
  EXPECT_EQ(imp.confirmed_rows, 256);
  EXPECT_EQ(m->review_rows, nullptr);
  // Confirming sets this state in the model itself: no poll has run since, and the fake host still
  // reports 4.
  EXPECT_EQ(m->content_import.state, 1u);
  EXPECT_STREQ(m->content_import.status, "Importing...");
}

// The status block the host fills starts zeroed with the progress at -1, so a
// host that reports only its state reads as "progress unknown", not as 0 %.
TEST_F(ContentImport, AHostThatLeavesTheProgressAloneReadsAsUnknown) {
  // Writes one field only. The usual callback overwrites the whole block, which would hide the
  // values the model put there beforehand.
  c.status = [](void*, ContentImportStatus* out) {
    out->state = 1;
    return 1;
  };
  kui_content_import_poll(m.get());
  EXPECT_EQ(m->content_import.state, 1u);
  EXPECT_EQ(m->content_import.progress, -1);
}

// A finished import's non-empty result path becomes the game image even while
// the image is locked, and the lock stays; a refused or empty answer changes
// nothing.
TEST_F(ContentImport, AFinishedImportChoosesItsResultAsTheGameImage) {
  struct Case {
    int ok;
    const char* result;
    const char* image;
  };
  const Case cases[] = {
      {1, "/out/game.sfc", "/out/game.sfc"},
      {0, "/out/game.sfc", ""},
      {1, "", ""},
  };
  for (const Case& k : cases) {
    // Emptied for each case, or the path chosen by the first would still be there when the next
    // two expect none.
    kui_copy_str(m->image_path, sizeof m->image_path, "");
    m->image_locked = true;
    imp.result_ok = k.ok;
    imp.result = k.result;
    // State 1 is polled first so that each case sees the import go from running to finished; after
    // the first case the model already holds 2.
    imp.status.state = 1;
    kui_content_import_poll(m.get());
    imp.status.state = 2;
    kui_content_import_poll(m.get());
    EXPECT_STREQ(m->image_path, k.image) << k.ok << " " << k.result;
    EXPECT_TRUE(m->image_locked);
  }
}

TEST_F(ContentImport, ADirectTypeStartsWithoutAPath) {
  EXPECT_FALSE(kui_content_import_start(m.get(), "pack", "", nullptr));
  EXPECT_STREQ(m->content_status, "Choose a supported file or folder to import.");
  imp.status.state = 2;  // the earlier import finished
  EXPECT_TRUE(kui_content_import_start(m.get(), "scan", "", nullptr));
  EXPECT_STREQ(m->content_import.status, "Importing custom content...");
  imp.status.state = 0;
  kui_content_import_poll(m.get());
  EXPECT_TRUE(kui_content_import_start(m.get(), "pack", "/music.zip", "opt"));
  // Two entries, not three: the "pack" call without a path was turned down before it reached the
  // host.
  EXPECT_EQ(imp.started, (std::vector<std::string>{"scan:", "pack:/music.zip"}));
}

// Globals, because the fetch callback can't capture. The entry is copied out with its pointer to
// g_slots, so an edit to a slot or a name shows at the next fetch.
SaveImportEntry g_entry;
SaveImportSlot g_slots[3];

TEST(SaveImport, SlotImportsAreArmedAndConfirmed) {
  SaveImportHost host(1, [](void*, int, SaveImportEntry* out) {
    *out = g_entry;
    return 1;
  });
  auto m = host.model();
  g_slots[0] = {1, 1, "Slot A", "first"};
  g_slots[1] = {2, 0, "Slot B", "disabled"};
  g_slots[2] = {3, 1, "Slot C", "third"};
  g_entry = {};
  g_entry.valid = 1;
  g_entry.kind = 2;
  kui_copy_str(g_entry.name, sizeof g_entry.name, "Memory");
  g_entry.slot_count = 3;
  g_entry.slots = g_slots;
  SaveImportEntry e;
  ASSERT_TRUE(kui_save_import_get(m.get(), 0, &e));
  EXPECT_FALSE(kui_save_import_get(m.get(), 1, &e));  // beyond the game sources

  // The last argument is a slot id, not an index: 2 names Slot B, whereas index 2 would be Slot C,
  // which is enabled.
  EXPECT_FALSE(kui_save_import_choose_slot(m.get(), 0, 2));  // disabled
  // Armed before a choice: slot 0, which cannot be confirmed.
  EXPECT_TRUE(kui_save_import_prepare(m.get(), 0));
  EXPECT_EQ(m->save_import_armed_slot, 0);
  EXPECT_FALSE(kui_save_import_confirm(m.get(), 0));
  EXPECT_TRUE(kui_save_import_choose_slot(m.get(), 0, 3));
  EXPECT_EQ(m->save_import_armed_slot, 3);
  // The host now names the entry differently: the confirmation fails.
  kui_copy_str(g_entry.name, sizeof g_entry.name, "Other");
  EXPECT_FALSE(kui_save_import_confirm(m.get(), 0));
  // The failed confirmation left the slot armed, so restoring the name is enough for the next one
  // to succeed without preparing again.
  kui_copy_str(g_entry.name, sizeof g_entry.name, "Memory");
  EXPECT_TRUE(kui_save_import_confirm(m.get(), 0));
  EXPECT_EQ(m->save_import_state, 2);
  EXPECT_FALSE(m->save_import_armed);

  // Two slots sharing an id are not accepted.
  g_slots[2].id = 1;
  // Slots A and C now both have id 1, so an id would no longer pick out one slot, and the whole
  // entry is refused.
  EXPECT_FALSE(kui_save_import_get(m.get(), 0, &e));
  g_slots[2].id = 3;
  // A picked file is refused while an import is pending; a path too long is told.
  m->save_import_state = 0;
  kui_begin_save_import(m.get(), 0, std::string(1024, 'p').c_str());
  EXPECT_STREQ(m->save_import_message, "The save path is too long.");
  EXPECT_EQ(m->save_import_state, 0);
  kui_begin_save_import(m.get(), 0, "/saves/game.srm");
  EXPECT_EQ(m->save_import_state, 1);
  EXPECT_TRUE(m->save_import_has_path);
}

struct DlcHost {
  std::vector<std::string> imported;
};
// Lets the captureless import callback reach the test's list of paths.
DlcHost* g_dlc;

TEST(DlcImport, TheJobImportsEachFileAndReportsThem) {
  DlcHost host;
  g_dlc = &host;
  LauncherHostConfig h{};
  h.dlc_import_fn = [](void*, const char* path, char*, size_t) {
    g_dlc->imported.push_back(path);
    return 1;
  };
  auto m = launcher_model(h);
  // A console key that is needed but missing refuses the import.
  m->console_key_needed = true;
  // The refusal comes before any job is started, so the summary is set at once and job_busy stays
  // false.
  kui_import_dlc_file(m.get(), "/dlc/a.pkg");
  EXPECT_TRUE(m->dlc_failed);
  EXPECT_STREQ(m->dlc_summary, "Common key required in Settings");
  EXPECT_FALSE(m->job_busy);
  m->console_key_needed = false;

  std::string overlong = "/" + std::string(600, 'x');
  // Two usable paths, one of 601 characters and one empty, which gives the "2 installed, 2 failed"
  // below. The bad ones are counted without calling the host and don't stop the files after them.
  const char* paths[] = {"/dlc/a.pkg", overlong.c_str(), "/dlc/c.pkg", ""};
  kui_start_dlc_import(m.get(), paths, 4);
  EXPECT_TRUE(m->dlc_import_running);
  EXPECT_STREQ(m->job_title, "Importing DLC");
  // Bounded to 2,000 rounds of at least 1 ms, so a job that never ends fails the assertion below
  // and doesn't hang the test.
  for (int i = 0; i < 2000 && m->job_busy; ++i) {
    kui_poll_job(m.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(m->job_busy);
  EXPECT_EQ(host.imported, (std::vector<std::string>{"/dlc/a.pkg", "/dlc/c.pkg"}));
  EXPECT_FALSE(m->dlc_import_running);
  EXPECT_TRUE(m->dlc_failed);
  EXPECT_STREQ(m->dlc_summary, "2 installed, 2 failed");
  // The last path that was imported, not the empty one that ended the list.
  EXPECT_STREQ(m->dlc_path, "/dlc/c.pkg");
  ASSERT_NE(m->dlc_report, nullptr);
  // Copied, because the release below drops the model's report and sets the pointer to null.
  std::string report = m->dlc_report;
  EXPECT_NE(report.find("a.pkg: Installed\n"), std::string::npos);
  EXPECT_NE(report.find(": Invalid or overlong DLC path\n"), std::string::npos);
  EXPECT_NE(report.find("c.pkg: Installed\n"), std::string::npos);
  kui_model_release(m.get());
  EXPECT_EQ(m->dlc_report, nullptr);
}

TEST(Devices, AttachingChecksTheRowAndKeepsTheHostsAnswer) {
  static const KuiPeripheralKind kinds[2] = {{"Hard disk", 1}, {"Nothing", 0}};
  static KestrelLauncherCPeripheralRow rows[1];
  rows[0] = {};
  rows[0].kinds = kinds;
  rows[0].kind_count = 2;
  static int attach_calls, attach_answer;
  LauncherHostConfig h{};
  h.device_rows = rows;
  h.device_row_count = 1;
  // Leaves the message buffer untouched, so the text expected after a refusal is the model's own.
  // The counter shows whether the host was asked at all.
  h.attach_device_fn = [](void*, int, const KestrelLauncherCPeripheralConfig*, char*, size_t) {
    ++attach_calls;
    return attach_answer;
  };
  auto m = launcher_model(h);
  KestrelLauncherCPeripheralConfig c{};
  c.kind_index = 0;  // needs an image, has none
  EXPECT_FALSE(kui_attach_device(m.get(), 0, &c));
  EXPECT_STREQ(rows[0].message, "Select a valid device and image first.");
  EXPECT_EQ(attach_calls, 0);
  kui_copy_str(c.image_path, sizeof c.image_path, "/disks/hd.img");
  attach_answer = 0;
  EXPECT_FALSE(kui_attach_device(m.get(), 0, &c));
  EXPECT_STREQ(rows[0].message, "The device could not be attached.");
  EXPECT_EQ(rows[0].attached, 0u);
  attach_answer = 1;
  EXPECT_TRUE(kui_attach_device(m.get(), 0, &c));
  EXPECT_EQ(rows[0].attached, 1u);
  // A successful attach copies the configuration into the host's own row.
  EXPECT_STREQ(rows[0].config.image_path, "/disks/hd.img");
  EXPECT_FALSE(kui_attach_device(m.get(), 1, &c));
}

TEST(ConsoleKey, StoredIntoTheHostsBufferAndStartsAWaitingDisc) {
  LauncherHostConfig h{};
  auto m = launcher_model(h);
  EXPECT_FALSE(kui_set_console_key(m.get(), "abc"));  // no buffer from this host
  char buffer[8] = "";
  m->console_key_buffer = buffer;
  m->console_key_buffer_size = sizeof buffer;
  // Eight characters need nine bytes with the closing zero; seven fill the buffer exactly and are
  // accepted.
  EXPECT_FALSE(kui_set_console_key(m.get(), "12345678"));  // as long as the buffer
  EXPECT_TRUE(kui_set_console_key(m.get(), "1234567"));
  EXPECT_TRUE(m->console_key_present);
  // An empty key is a valid call that clears the stored one, which also leaves the key missing for
  // the disc step below.
  EXPECT_TRUE(kui_set_console_key(m.get(), ""));
  EXPECT_FALSE(m->console_key_present);
  // A disc prepare asked for without the key waits for it.
  static int prepares;
  m->console_key_needed = true;
  // Returns 0 with an error text; the test looks only at how often it was called.
  m->host.prepare_fn = [](const char*, char*, size_t, char* error, size_t size) {
    ++prepares;
    kui_copy_str(error, size, "done");
    return 0;
  };
  kui_start_disc_prepare(m.get(), "/discs/game.cue");
  EXPECT_FALSE(m->job_busy);
  EXPECT_STREQ(m->pending_source, "/discs/game.cue");
  EXPECT_TRUE(kui_set_console_key(m.get(), "key"));
  EXPECT_TRUE(m->job_busy);
  // The prepare runs as a job, so its counter is read only once the job has gone idle.
  kui_job_wait_idle(m.get());
  EXPECT_EQ(prepares, 1);
  EXPECT_STREQ(m->pending_source, "");
  // A validator decides and keeps the key itself.
  m->host.console_key_check_fn = [](void*, const char* key, char* message, size_t size) {
    if (strcmp(key, "good") != 0) return kui_copy_str(message, size, "Not a key."), 0;
    return 1;
  };
  EXPECT_FALSE(kui_set_console_key(m.get(), "bad"));
  EXPECT_STREQ(m->console_key_message, "Not a key.");
}

}  // namespace
