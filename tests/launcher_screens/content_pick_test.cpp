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
