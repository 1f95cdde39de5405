// The startup loading screen ends with the status operation's first non-zero answer.
#include "host_av/xvfb_display.h"
#include "kestrel-ui/screens/loading_screen.h"

#include <gtest/gtest.h>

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

}  // namespace
