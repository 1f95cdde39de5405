// The PS1 start points reach the launcher model: the scan fills the model's list,
// and the launch variables come from the model's selection.
#include "kestrel-ui/input/psx_start_points.h"
#include "kestrel-ui/model/play_request.h"
#include "model_fixtures.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Gives the 36 bytes of a state file's head: the tag at offset 0, the build number at offset 16,
// zeros elsewhere.
std::string state_header(uint32_t build) {
  std::string h(36, '\0');
  memcpy(&h[0], "BXSP", 4);
  // The low byte goes first whatever the host's byte order: 0x1234 gives 34 12 00 00 at offsets 16
  // to 19.
  for (int i = 0; i < 4; i++) h[size_t(16 + i)] = char(build >> (8 * i));
  return h;
}

TEST(StartPointHandover, TheScanFillsTheModelAndTheSelectionSetsTheVariables) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir.path + "/saves").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir.path + "/saves/scph1001").c_str(), 0755), 0);
  dir.file("saves/scph1001/state_0000ABCD_slot03.pst", state_header(0x1234));
  // Matches the number in the state's header, which is what makes build_match 1 below.
  dir.file("overlay_codegen_hash.h", "#define PSX_OVERLAY_CODEGEN_HASH 0x1234u\n");

  LauncherHostConfig h{};
  auto m = launcher_model(h);
  m->start_points_offered = true;
  kui_load_start_points(m.get(), dir.path.c_str(), nullptr);
  ASSERT_EQ(kui_start_point_count(m.get()), 1);
  const KuiStartPoint* p = kui_start_point_get(m.get(), 0);
  EXPECT_EQ(p->kind, 1);
  EXPECT_EQ(p->slot, 3);
  EXPECT_EQ(std::string(p->replay_path), dir.path + "/saves/scph1001/state_0000ABCD_slot03.pst");
  StartPoint head;
  // The loader bytes are a StartPoint from build_match onward, so they go to that offset; the
  // members before it stay unset and must not be read.
  memcpy(reinterpret_cast<char*>(&head) + offsetof(StartPoint, build_match), p->loader, sizeof p->loader);
  EXPECT_EQ(head.build_match, 1) << "the record's head travels with it";
  EXPECT_STREQ(head.label, "Slot 4");
  EXPECT_EQ(m->start_point_tag[0], 1) << "the scan info: build hash known";

  unsetenv("PSX_LOAD_SLOT");
  kui_psx_launch_env_apply(m.get(), 0);
  EXPECT_EQ(getenv("PSX_LOAD_SLOT"), nullptr) << "nothing selected yet";
  kui_select_start_point(m.get(), 0);
  PsxLaunchEnv env;
  kui_psx_launch_env(m.get(), 0, &env);
  EXPECT_STREQ(env.values[0], "3");
  kui_psx_launch_env_apply(m.get(), 0);
  EXPECT_STREQ(getenv("PSX_LOAD_SLOT"), "3");
  // Start point 0 is still selected, but with 1 as the last argument the variable is removed, not
  // left at "3".
  kui_psx_launch_env_apply(m.get(), 1);
  EXPECT_EQ(getenv("PSX_LOAD_SLOT"), nullptr);

  m->start_points_offered = false;
  // Empties the list first: one entry is left from the scan above, and the same folder would give
  // it again.
  kui_set_start_points(m.get(), nullptr, 0, nullptr);
  kui_load_start_points(m.get(), dir.path.c_str(), nullptr);
  EXPECT_EQ(m->start_point_count, 0) << "a model without start points is left alone";
}

}  // namespace
