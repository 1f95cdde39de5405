// The startup loading screen ends with the status operation's first non-zero answer.
#include "host_av/xvfb_display.h"
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/screens/loading_screen.h"
#include "kestrel-ui/screens/script_callback.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <string>

namespace {

struct Status {
  int calls = 0;
  std::string last;
  static int step(void* u, int, char* buf, size_t size) {
    Status* s = static_cast<Status*>(u);
    EXPECT_EQ(buf[0], 0);  // cleared before every call
    if (++s->calls < 4) {
      memset(buf, 'x', size - 1);  // 255 characters, shown whole
      buf[size - 1] = 0;
      return 0;
    }
    return 7;
  }
};

TEST(LoadingScreenTest, ReturnsTheFirstNonZeroStatus) {
  EXPECT_EQ(kui_startup_loading_screen("Starward Saga", nullptr, KESTREL_ASSETS_DIR, nullptr, nullptr), -1);
  std::string why;
  ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
  Status s;
  EXPECT_EQ(kui_startup_loading_screen("Starward Saga", nullptr, KESTREL_ASSETS_DIR, Status::step, &s), 7);
  EXPECT_EQ(s.calls, 4);
}

// The test callback sees each rendered frame of the loading screen: no model, phase 1.
TEST(LoadingScreenTest, CallsTheTestCallbackAfterEachFrame) {
  std::string why;
  ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
  struct Seen {
    int calls = 0, with_model = 0, other_phase = 0;
    static void hook(void* u, LauncherModel* m, LauncherWindow* w, int phase) {
      Seen* s = static_cast<Seen*>(u);
      ++s->calls;
      if (m) ++s->with_model;
      if (phase != 1 || !w) ++s->other_phase;
    }
  } seen;
  kui_set_script_callback(&Seen::hook, &seen);
  Status s;
  EXPECT_EQ(kui_startup_loading_screen("Starward Saga", nullptr, KESTREL_ASSETS_DIR, Status::step, &s), 7);
  kui_set_script_callback(nullptr, nullptr);
  EXPECT_EQ(seen.calls, 3);  // the fourth status answer ends the loop before a frame
  EXPECT_EQ(seen.with_model, 0);
  EXPECT_EQ(seen.other_phase, 0);
}

// The box art shown is the host's picture, or the default one when the host
// names none: a null path and an empty one alike.
TEST(LoadingScreenTest, AnEmptyBoxArtPathShowsTheDefaultPicture) {
  std::string why;
  ASSERT_TRUE(hostav::xvfb_start(&why)) << why;
  struct Pictures {
    int drawn = 0;  // draw commands of the last frame with a texture other than the fonts
    static void hook(void* u, LauncherModel*, LauncherWindow*, int) {
      Pictures* p = static_cast<Pictures*>(u);
      p->drawn = 0;
      const ImTextureID fonts = ImGui::GetIO().Fonts->TexRef.GetTexID();
      ImDrawData* d = ImGui::GetDrawData();
      for (int i = 0; d && i < d->CmdListsCount; ++i)
        for (const ImDrawCmd& c : d->CmdLists[i]->CmdBuffer)
          if (c.ElemCount && c.GetTexID() != fonts) ++p->drawn;
    }
  };
  auto pictures_with = [](const char* boxart) {
    LauncherHostConfig host{};
    host.boxart_path = boxart;
    Pictures p;
    kui_set_script_callback(&Pictures::hook, &p);
    Status s;
    kui_startup_loading_screen("Starward Saga", &host, KESTREL_ASSETS_DIR, Status::step, &s);
    kui_set_script_callback(nullptr, nullptr);
    return p.drawn;
  };
  const int with_default = pictures_with(nullptr);
  EXPECT_EQ(pictures_with(""), with_default);
  EXPECT_EQ(pictures_with("assets/img/no_such_picture.tga"), with_default - 1);
}

}  // namespace
