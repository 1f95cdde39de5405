// The "Import save?" dialog over fake game-source and save-import tables.
#include "kestrel-ui/screens/import_save_dialog.h"
#include "fake_services.h"
#include "screens_harness.h"

using screens_test::Harness;
using screens_test::make_model;

namespace {

// Drives the import dialog through two callback tables, one for games and one for save entries,
// each answering for index 0 alone. The test arms the dialog on the model, draws it and reads the
// logged text, then checks two ways it disarms: the Cancel button and an entry that can no longer
// be fetched. The second slot has an empty name on purpose, to bring out the numbered label.
const SaveImportSlot kSlots[2] = {{1, 1, "Slot A", "Last played yesterday"}, {2, 0, "", ""}};

int source_count(void*) { return 1; }
int source_get(void*, int i, KestrelLauncherCGameSource* out) {
  if (i != 0) return 0;
  strcpy(out->name, "Starward Saga");
  out->primary = 1;
  return 1;
}
int save_get(void*, int i, SaveImportEntry* out) {
  if (i != 0) return 0;
  out->valid = 1;
  out->kind = 2;
  strcpy(out->name, "/saves/native.srm");
  out->slot_count = 2;
  // The entry only points at the slots, so they must outlive every draw that reads them; kSlots is
  // static for that.
  out->slots = kSlots;
  return 1;
}

class ImportSaveTest : public Harness {};

TEST_F(ImportSaveTest, SlotsAndTheDisabledReplace) {
  KestrelLauncherCGameSourceProvider sources{};
  sources.count = source_count;
  sources.get = source_get;
  sources.set_path = +[](void*, int, const char*) { return 1; };
  KestrelLauncherCSaveImportProvider saves{};
  saves.get = save_get;
  saves.import = +[](void*, int, const char*) { return 1; };
  saves.import_into_slot = +[](void*, int, int) { return 1; };
  auto m = make_model(nullptr, nullptr);
  m->host.rom_source_provider = &sources;
  m->host.save_import_provider = &saves;
  m->save_import_armed = true;
  m->save_import_pending_index = 0;
  auto draw = [&] { frame([&] { draw_import_save_dialog(m.get()); }); };
  draw();
  draw();
  EXPECT_TRUE(logged("Slot A")) << log_;
  EXPECT_TRUE(logged("Save 2"));  // a slot without a name
  EXPECT_TRUE(logged("Choose a saved file for Starward Saga."));
  EXPECT_TRUE(logged("This replaces the selected destination save."));
  EXPECT_EQ(item_state("Import save?", "Replace Save", draw), 1);  // no slot armed yet
  ASSERT_TRUE(click_item("Import save?", "Cancel", draw));
  EXPECT_FALSE(m->save_import_armed);
  // An entry that has gone away closes the dialog silently.
  m->save_import_armed = true;
  // The pending index still says 0, but without a table there is nothing to fetch, and no button
  // is clicked: the dialog has to clear the armed flag by itself.
  m->host.save_import_provider = nullptr;
  draw();
  draw();
  EXPECT_FALSE(m->save_import_armed);
}

}  // namespace
