// The generated program against the machine core's own runtime: it links, its
// start-up constructor registers the module "main", and the module describes
// the image it was generated from.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "lumenforge/runtime/compiled_entries.h"

TEST(ModuleRegistration, TheSoundUnitRegistersItself) {
  ProgramModule* m = program_module_find("main");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->entry_count, 9u);
  const uint32_t want[] = {0x048000, 0x048004, 0x048008, 0x048107, 0x04816F,
                           0x0485E1, 0x048608, 0x04861E, 0x04864E};
  for (uint32_t k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(m->entries[k].address, want[k]);
    EXPECT_EQ(m->entries[k].entry[MODE_M0X0], nullptr);
    EXPECT_EQ(m->entries[k].entry[MODE_M0X1], nullptr);
    EXPECT_NE(m->entries[k].entry[MODE_M1X0], nullptr);
    EXPECT_EQ(m->entries[k].entry[MODE_M1X1], nullptr);
    EXPECT_EQ(m->entries[k].return_offset, 0);
    EXPECT_EQ(m->entries[k].bounce, 0);
    EXPECT_EQ(compiled_entry_find(want[k]), &m->entries[k]);
  }
  EXPECT_EQ(compiled_entry_find(0x048001), nullptr);
  ASSERT_EQ(m->guard_count, 1u);
  EXPECT_EQ(m->guards[0].address, 0xFFFFFFFFu);
  EXPECT_EQ(m->aot_count, 0u);
  EXPECT_EQ(strlen(m->program_digest), 64u);
  EXPECT_EQ(strlen(m->generation_digest), 64u);

  std::ifstream f(RECOMP_SOUND_ROM, std::ios::binary);
  std::vector<uint8_t> rom((std::istreambuf_iterator<char>(f)), {});
  ASSERT_FALSE(rom.empty());
  EXPECT_EQ(m->image_size, rom.size());
  EXPECT_TRUE(program_module_matches_image(m, rom.data(), (uint32_t)rom.size()));
  rom[0x20000] ^= 1;
  EXPECT_FALSE(program_module_matches_image(m, rom.data(), (uint32_t)rom.size()));
}
