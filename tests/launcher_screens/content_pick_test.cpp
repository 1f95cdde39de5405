// The custom-content pick: display names, patterns and the long-path refusal.
#include "kestrel-ui/screens/content_pick.h"
#include "fake_services.h"

#include <gtest/gtest.h>

using screens_test::make_model;

namespace {

TEST(ContentPickTest, NamesPatternsAndRefusals) {
  struct Name {
    const char* path;
    bool folder;
    const char* name;
  } names[] = {{"/music/My Pack/", true, "My Pack"}, {"/x/.hidden", false, ".hidden"}, {"/x/pack.zip", false, "pack"},
               {"/", true, "Custom content"}};
  for (const Name& n : names) EXPECT_EQ(kui_content_display_name(n.path, n.folder), n.name) << n.path;
  EXPECT_EQ(kui_content_patterns(" *.zip , ,*.7z"), (std::vector<std::string>{"*.zip", "*.7z"}));
  auto m = make_model(nullptr, nullptr);
  std::string long_path(1024, 'p');
  kui_content_pick_done(m.get(), "pack", false, false, long_path.c_str());
  EXPECT_STREQ(m->content_status, "The selected path is too long to import.");
  kui_content_pick_done(m.get(), "pack", false, false, "/x/pack.zip");
  EXPECT_TRUE(m->ui.content_naming);
  EXPECT_STREQ(m->ui.content_name, "pack");
  EXPECT_STREQ(m->ui.content_path, "/x/pack.zip");
  EXPECT_EQ(m->content_status[0], 0);
}

}  // namespace

#include "screens_harness.h"

namespace {

int type_count(void*) { return 1; }
int type_get(void*, int i, KestrelLauncherCCustomContentType* t) {
  if (i != 0) return 0;
  strcpy(t->name, "music-folder");
  t->import_folder = 1;
  return 1;
}
int installed_count(void*) { return 0; }
int installed_get(void*, int, KestrelLauncherCInstalledContent*) { return 0; }
int start_import(void*, const char*, const char*, const char*, const char*) { return 1; }
int status(void*, ContentImportStatus*) { return 1; }
int open_folder(void*, const char*) { return 1; }

class ContentViewTest : public screens_test::Harness {};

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

}  // namespace
