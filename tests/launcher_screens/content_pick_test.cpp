// The custom-content pick: display names, patterns and the long-path refusal.
#include "kestrel-ui/screens/content_pick.h"
#include "fake_services.h"

#include <gtest/gtest.h>

using screens_test::make_model;

namespace {

// Checks the custom-content import from a picked path to the answers handed back to the host. The
// first tests call the pick and path completions directly on a model; the fixture tests install a
// fake provider in the model's host, draw the content view for a frame and look for the logged
// text, colours and items. A review has to be polled before it is drawn, because the poll turns
// the provider's details into the answer rows the form edits. The fakes are plain function
// pointers and can capture nothing, so what they share with the review form test lives in a global
// record.
TEST(ContentPickTest, NamesPatternsAndRefusals) {
  // Each case pairs a path with the name proposed for it. Trailing slashes go first, so "/a/b//"
  // gives "b", and "/" has nothing left and falls back to "Custom content". A file loses its
  // extension, "pack.zip" giving "pack", but the leading dot of ".hidden" does not start one. A
  // backslash is an ordinary character, not a separator.
  struct Name {
    const char* path;
    bool folder;
    const char* name;
  } names[] = {{"/music/My Pack/", true, "My Pack"}, {"/x/.hidden", false, ".hidden"}, {"/x/pack.zip", false, "pack"},
               {"/", true, "Custom content"}, {"/a/b//", true, "b"}, {"/x/a\\", true, "a\\"},
               {"/x/pack\\", false, "pack\\"}};
  for (const Name& n : names) EXPECT_EQ(kui_content_display_name(n.path, n.folder), n.name) << n.path;
  // Items are split at commas, trimmed, and dropped when blank: the lone space between the two
  // commas yields no pattern.
  EXPECT_EQ(kui_content_patterns(" *.zip , ,*.7z"), (std::vector<std::string>{"*.zip", "*.7z"}));
  auto m = make_model(nullptr, nullptr);
  std::string long_path(1024, 'p');
  kui_content_pick_done(m.get(), "pack", false, false, long_path.c_str());
  EXPECT_STREQ(m->content_status, "The selected path is too long to import.");
  kui_content_pick_done(m.get(), "pack", false, false, "/x/pack.zip");
  EXPECT_TRUE(m->ui.content_naming);
  EXPECT_STREQ(m->ui.content_name, "pack");
  EXPECT_STREQ(m->ui.content_path, "/x/pack.zip");
  // An accepted pick also clears the refusal the previous pick left in the status.
  EXPECT_EQ(m->content_status[0], 0);
  kui_content_pick_done(m.get(), "folder", true, false, "/x/Tracks\\");
  EXPECT_STREQ(m->ui.content_name, "Tracks\\") << "a backslash is part of the folder's name here";
}

// A path too long for the pending import or for a review answer is refused
// with the launcher's own text, whatever the provider's message hook says.
TEST(ContentPickTest, LongPathRefusalsAreTheLaunchersOwn) {
  KestrelLauncherCContentProvider p{};
  p.message = [](void*, const char*) { return "The provider's last failure"; };
  auto m = make_model(nullptr, nullptr);
  m->host.content_provider = &p;
  std::string long_path(1024, 'p');
  kui_content_pick_done(m.get(), "pack", false, false, long_path.c_str());
  EXPECT_STREQ(m->content_status, "The selected path is too long to import.");
  // The completion finds its answer by name, so the row has to carry the same name that is passed
  // to it below.
  ContentReviewRow row{};
  strcpy(row.name, "soundtrack");
  m->review_compact = &row;
  m->review_count = 1;
  kui_content_review_path_completion(m.get(), "soundtrack")(long_path.c_str());
  EXPECT_STREQ(m->content_status, "The selected path is too long.");
  // A refused path is not stored in part: the answer stays empty rather than holding the first
  // characters of a path that would name another file.
  EXPECT_EQ(row.path[0], 0);
  // The row is a local of this test, so the model lets go of it, pointer and count together,
  // before either is destroyed.
  m->review_compact = nullptr;
  m->review_count = 0;
  m->host.content_provider = nullptr;
}

}  // namespace

#include "screens_harness.h"
#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"

#include <cstdio>
#include <cstring>

namespace {

int type_count(void*) { return 1; }
// Offers one type that imports from folders. Just the name and the folder flag are written; the
// record's other fields keep what the caller put there.
int type_get(void*, int i, KestrelLauncherCCustomContentType* t) {
  if (i != 0) return 0;
  strcpy(t->name, "music-folder");
  t->import_folder = 1;
  return 1;
}
int installed_count(void*) { return 0; }
int installed_get(void*, int, KestrelLauncherCInstalledContent*) { return 0; }
int start_import(void*, const char*, const char*, const char*, const char*) { return 1; }
// Reports success without touching the record, so the caller's status stays as it was.
int status(void*, ContentImportStatus*) { return 1; }
int open_folder(void*, const char*) { return 1; }

class ContentViewTest : public screens_test::Harness {};

// The one type takes folders, so the folder button is drawn and the file button "Import..." is
// not. The second frame has no provider and must lose the whole section; that check works because
// the log holds the latest frame alone.
TEST_F(ContentViewTest, FolderTypesOnly) {
  KestrelLauncherCContentProvider p{};
  p.type_count = type_count;
  p.type_get = type_get;
  p.installed_count = installed_count;
  p.installed_get = installed_get;
  p.start_import = start_import;
  p.status = status;
  p.open_folder = open_folder;
  auto m = make_model(nullptr, nullptr);
  m->host.content_provider = &p;
  frame([&] { draw_content_review(m.get(), theme_); });
  EXPECT_TRUE(logged("Custom Content"));
  EXPECT_TRUE(logged("Import folder..."));
  EXPECT_TRUE(logged("Open folder"));
  EXPECT_FALSE(logged("Import..."));
  EXPECT_TRUE(logged("No custom content installed yet."));
  m->host.content_provider = nullptr;
  frame([&] { draw_content_review(m.get(), theme_); });
  EXPECT_FALSE(logged("Custom Content"));
}

// An import's errors, its title and its detail, are drawn in the state's
// colour; a finished import's detail in the text colour.
TEST_F(ContentViewTest, AFailedImportsDetailTakesTheStatesColour) {
  // The type, import and status callbacks stay null here, so the view also has to draw with a
  // provider that offers none of them.
  KestrelLauncherCContentProvider p{};
  p.installed_count = installed_count;
  p.installed_get = installed_get;
  auto m = make_model(nullptr, nullptr);
  m->host.content_provider = &p;
  struct Case {
    uint32_t state;
    bool coloured;
  } cases[] = {{3, true}, {2, false}};
  for (const Case& c : cases) {
    // Starting from an empty record keeps the previous case's state and text out of this one.
    m->content_import = ContentImportStatus{};
    m->content_import.state = c.state;
    snprintf(m->content_import.detail, sizeof m->content_import.detail, "%s", "Track four is missing");
    frame([&] { draw_content_review(m.get(), theme_); });
    ImRect box;
    ImU32 colour = 0;
    ASSERT_TRUE(text_box("Track four is missing", &box, &colour)) << c.state;
    // Compared as two booleans, so the check works both ways: state 3 must use the warning colour
    // and state 2 must not.
    EXPECT_EQ(colour == kui_color_u32(theme_.warn), c.coloured) << c.state;
  }
}

// The review form: one row per detail the importer asks for, each editing its
// answer record in place (the answer's text from the detail's value, its path
// from the detail's path), and Import hands the answers to the host.
struct ReviewHost {
  // What the fake host offers and what it was given. The test fills the details and the path to
  // pick; the callbacks record the picker's arguments and the confirmed answers.
  std::vector<ContentReviewDetail> details;
  std::vector<ContentReviewRow> confirmed;
  std::string picked;
  std::vector<std::string> picker_patterns;
  std::string picker_title, picker_description;
} g_rh;

ContentReviewDetail review_detail(const char* name, const char* label, uint32_t kind, const char* value,
                                  const char* path = "") {
  ContentReviewDetail d{};
  kui_copy_str(d.name, sizeof d.name, name);
  kui_copy_str(d.label, sizeof d.label, label);
  kui_copy_str(d.value, sizeof d.value, value);
  kui_copy_str(d.path, sizeof d.path, path);
  d.kind = kind;
  // Kind 1 is a choice and gets two options, matching the two that the choice callback below
  // answers for; kind 2 is a file and kind 0 a text, and neither has options.
  d.choice_count = kind == 1 ? 2 : 0;
  return d;
}

int review_status(void*, ContentImportStatus* out) {
  *out = ContentImportStatus{};
  // State 4 is what makes the poll collect the details and mark the review ready.
  out->state = 4;
  out->progress = -1;
  return 1;
}

TEST_F(ContentViewTest, ReviewFormRowsEditTheirAnswers) {
  // The record is global, so it is emptied first; otherwise results of an earlier run could
  // satisfy the checks.
  g_rh = ReviewHost{};
  g_rh.details = {review_detail("quality", "Quality", 1, "lo"),
                  review_detail("soundtrack", "Soundtrack file", 2, "", "/old/track.ogg"),
                  review_detail("pack_name", "", 0, "My pack")};
  // The doubled comma and the space are deliberate: they show that an empty pattern is dropped
  // while a leading space is kept.
  kui_copy_str(g_rh.details[1].patterns, sizeof g_rh.details[1].patterns, "*.ogg,, *.flac");
  kui_copy_str(g_rh.details[1].filter_description, sizeof g_rh.details[1].filter_description, "Audio");
  KestrelLauncherCContentProvider p{};
  p.type_count = type_count;
  p.type_get = type_get;
  p.installed_count = installed_count;
  p.installed_get = installed_get;
  p.start_import = start_import;
  p.status = review_status;
  p.review_count = [](void*) { return int(g_rh.details.size()); };
  p.review_get = [](void*, int i, ContentReviewDetail* out) {
    *out = g_rh.details[size_t(i)];
    return 1;
  };
  // Index 0 is "hi" with the label "High"; index 1 is "lo" with no label, which forces the preview
  // to fall back to the value. Other details and indices are answered with 0.
  p.review_choice_get = [](void*, const char* detail, int i, KestrelLauncherCContentChoice* out) {
    if (strcmp(detail, "quality") != 0 || i < 0 || i > 1) return 0;
    kui_copy_str(out->value, sizeof out->value, i == 0 ? "hi" : "lo");
    kui_copy_str(out->label, sizeof out->label, i == 0 ? "High" : "");
    return 1;
  };
  p.confirm = [](void*, const ContentReviewRow* rows, int n) {
    // Copies the rows, so the checks at the end do not depend on the model's own storage.
    g_rh.confirmed.assign(rows, rows + n);
    return 1;
  };
  p.cancel = [](void*) { return 1; };
  KuiNativePickers pickers{};
  pickers.available = [](void*) { return true; };
  // Stands in for the system dialog: it records the request as owned strings, since the pointers
  // belong to the caller, and answers at once with the prepared path.
  pickers.open_file = [](void*, const char* title, const char* const* patterns, int count, const char* description,
                         char* out, size_t size) {
    g_rh.picker_title = title;
    g_rh.picker_patterns.assign(patterns, patterns + count);
    g_rh.picker_description = description ? description : "";
    snprintf(out, size, "%s", g_rh.picked.c_str());
    return 1;
  };
  kui_set_native_pickers(&pickers);
  auto m = make_model(nullptr, nullptr);
  m->host.content_provider = &p;
  // Without this poll there would be no answer rows to draw or to index below.
  kui_content_import_poll(m.get());
  ASSERT_TRUE(m->review_ready);
  ASSERT_EQ(m->review_count, 3);
  EXPECT_STREQ(m->review_compact[0].text, "lo");
  EXPECT_STREQ(m->review_compact[1].path, "/old/track.ogg");
  EXPECT_STREQ(m->review_compact[2].text, "My pack");
  auto draw = [&] { frame([&] { draw_content_review(m.get(), theme_); }); };
  draw();
  draw();
  EXPECT_TRUE(logged("Review your content"));
  EXPECT_TRUE(logged("Quality"));
  EXPECT_TRUE(logged("Soundtrack file"));
  EXPECT_TRUE(logged("pack_name")) << "a detail without a label is captioned with its name";
  EXPECT_TRUE(logged("Browse..."));
  EXPECT_FALSE(logged("High")) << "the preview of the answer lo is the choice's value, its label being empty";

  // Picking "High" in the choice combo sets the answer's text to its value.
  ImGuiWindow* w = ImGui::FindWindowByName("harness");
  ASSERT_NE(w, nullptr);
  // Rebuilds the item's id as ImGui does, each scope's hash seeding the next: window, detail name,
  // row, then combo. Renaming or adding a scope in the form breaks this lookup.
  const ImGuiID table = ImHashStr("##review_choice_row", 0, ImHashStr("quality", 0, w->ID));
  ImVec2 at;
  ASSERT_TRUE(find_item_id("harness", ImHashStr("##review_choice", 0, table), draw, &at));
  click_at(at, draw);
  // ImGui draws an open combo's list in a separate window, and "##Combo_00" is its name for the
  // outermost one.
  ASSERT_TRUE(click_item("##Combo_00", "High", draw, 0));
  EXPECT_STREQ(m->review_compact[0].text, "hi");
  draw();
  EXPECT_TRUE(logged("High")) << "the preview shows the chosen value's label";

  // "Browse..." asks for a file with the detail's label, patterns and filter
  // text; the picked path goes into that detail's answer.
  g_rh.picked = "/music/new.flac";
  ASSERT_TRUE(find_item_id("harness", ImHashStr("Browse...", 0, ImHashStr("soundtrack", 0, w->ID)), draw, &at));
  click_at(at, draw);
  EXPECT_EQ(g_rh.picker_title, "Soundtrack file");
  EXPECT_EQ(g_rh.picker_patterns, (std::vector<std::string>{"*.ogg", " *.flac"})) << "split at commas, not trimmed";
  EXPECT_EQ(g_rh.picker_description, "Audio");
  EXPECT_STREQ(m->review_compact[1].path, "/music/new.flac");

  // The completion: a path of 1,023 characters is kept, 1,024 are refused, and
  // a name no answer has changes nothing.
  const std::string fits(1023, 'p'), too_long(1024, 'p');
  kui_content_review_path_completion(m.get(), "soundtrack")(fits.c_str());
  EXPECT_EQ(std::string(m->review_compact[1].path), fits);
  kui_content_review_path_completion(m.get(), "soundtrack")(too_long.c_str());
  EXPECT_EQ(std::string(m->review_compact[1].path), fits);
  EXPECT_STREQ(m->content_status, "The selected path is too long.");
  // Cleared so that the next call, if it wrongly reported anything, would be noticed.
  m->content_status[0] = 0;
  // "sound" is the beginning of "soundtrack", so this also shows that names are matched whole and
  // not by prefix.
  kui_content_review_path_completion(m.get(), "sound")("/x");
  EXPECT_EQ(std::string(m->review_compact[1].path), fits);
  EXPECT_EQ(m->content_status[0], 0);
  // Puts the picked path back, since the confirmed answers are compared with it at the end.
  kui_copy_str(m->review_compact[1].path, sizeof m->review_compact[1].path, "/music/new.flac");

  // The text row edits its answer's text.
  ASSERT_TRUE(find_item_id("harness", ImHashStr("##review_text", 0, ImHashStr("pack_name", 0, w->ID)), draw, &at));
  // The click is spread over frames, because ImGui works out hovering and button changes frame by
  // frame.
  mouse(at.x, at.y);
  draw();
  press(true);
  draw();
  press(false);
  draw();
  // The click leaves the cursor somewhere inside the text; End moves it behind "My pack", so the
  // typed characters are appended.
  ImGui::GetIO().AddKeyEvent(ImGuiKey_End, true);
  draw();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_End, false);
  ImGui::GetIO().AddInputCharactersUTF8(" II");
  draw();
  draw();
  EXPECT_STREQ(m->review_compact[2].text, "My pack II");
  // The answer already holds the new text at this point; Enter just ends the editing, and the
  // mouse is then moved off the window before the next click.
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
  draw();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
  mouse(-100, -100);
  draw();

  // Import hands the three answers to the host.
  ASSERT_TRUE(click_item("harness", "##review_import", draw));
  ASSERT_EQ(g_rh.confirmed.size(), 3u);
  EXPECT_STREQ(g_rh.confirmed[0].name, "quality");
  EXPECT_STREQ(g_rh.confirmed[0].text, "hi");
  EXPECT_STREQ(g_rh.confirmed[1].path, "/music/new.flac");
  EXPECT_STREQ(g_rh.confirmed[2].text, "My pack II");
  // The pickers are set outside the model and would otherwise stay in place for later tests.
  kui_set_native_pickers(nullptr);
}

}  // namespace

namespace {

// An installed entry as the host lays it out: id, name, version, description,
// path, status, the attention flag, the notice and its detail, removable.
int laid_out_entry(void*, int i, KestrelLauncherCInstalledContent* out) {
  if (i != 0) return 0;
  char* b = reinterpret_cast<char*>(out);
  strcpy(b + 0, "pack1");
  strcpy(b + 96, "Orchestral pack");
  strcpy(b + 224, "2.1");
  strcpy(b + 1856, "Needs tracks");
  int32_t attention = 1;
  memcpy(b + 2112, &attention, 4);
  strcpy(b + 2116, "Incomplete");
  strcpy(b + 2244, "Two tracks are missing.");
  return 1;
}

TEST_F(ContentViewTest, InstalledEntriesShowVersionStatusAndNotice) {
  KestrelLauncherCContentProvider p{};
  p.installed_count = [](void*) { return 1; };
  p.installed_get = laid_out_entry;
  auto m = make_model(nullptr, nullptr);
  m->host.content_provider = &p;
  frame([&] { draw_content_review(m.get(), theme_); });
  EXPECT_TRUE(logged("Orchestral pack"));
  EXPECT_TRUE(logged("(2.1)"));
  EXPECT_TRUE(logged("Incomplete (?)"));
  ImRect box;
  ASSERT_TRUE(text_box("Needs tracks", &box));
  // Widened by a pixel because ImRect::Contains leaves out the right and bottom edges, where a
  // glyph's last vertices can lie.
  ImRect warn_area(ImVec2(box.Min.x - 1, box.Min.y - 1), ImVec2(box.Max.x + 1, box.Max.y + 1));
  bool warn = false;
  // Text ends up as coloured vertices, so one vertex of the warning colour inside the status
  // text's box is enough.
  for (int l = 0; l < ImGui::GetDrawData()->CmdListsCount; ++l)
    for (const ImDrawVert& v : ImGui::GetDrawData()->CmdLists[l]->VtxBuffer)
      if (warn_area.Contains(v.pos) && v.col == kui_color_u32(theme_.warn)) warn = true;
  EXPECT_TRUE(warn) << "a status that needs attention is drawn in warn";
}

// Each review row's help follows it in the muted colour.
TEST_F(ContentViewTest, ReviewRowsShowTheirHelp) {
  // Static, because the callback below captures nothing and could not reach an ordinary local.
  // Kind stays 0, which makes this a text row.
  static ContentReviewDetail d{};
  kui_copy_str(d.name, sizeof d.name, "pack_name");
  kui_copy_str(d.help, sizeof d.help, "Shown in the music list.");
  KestrelLauncherCContentProvider p{};
  p.installed_count = installed_count;
  p.installed_get = installed_get;
  p.start_import = start_import;
  p.status = review_status;
  p.review_count = [](void*) { return 1; };
  p.review_get = [](void*, int, ContentReviewDetail* out) {
    *out = d;
    return 1;
  };
  p.confirm = [](void*, const ContentReviewRow*, int) { return 1; };
  p.cancel = [](void*) { return 1; };
  auto m = make_model(nullptr, nullptr);
  m->host.content_provider = &p;
  kui_content_import_poll(m.get());
  frame([&] { draw_content_review(m.get(), theme_); });
  EXPECT_TRUE(logged("Shown in the music list."));
}

}  // namespace
