// The generated program against the machine core's own runtime: it links, its
// start-up constructor registers the module "main", and the module describes
// the image it was generated from.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <fstream>
#include <iterator>

#include <algorithm>

#include "expected_list.h"
#include "lumenforge/runtime/compiled_entries.h"

// The table holds exactly the routines of the units' expected lists, each
// with its listed slots filled and no bounce.
TEST(ModuleRegistration, TheTitleUnitsRegisterThemselves) {
  ProgramModule* m = program_module_find("main");
  ASSERT_NE(m, nullptr);
  std::vector<expected::Routine> all;
  for (const std::string& u : expected::title_units())
    for (const expected::Routine& r : expected::load(u)) all.push_back(r);
  ASSERT_EQ(all.size(), 1054u);
  ASSERT_EQ(m->entry_count, all.size());
  for (uint32_t k = 0; k < m->entry_count; ++k) {
    const expected::Routine& r = all[k];
    SCOPED_TRACE(testing::Message() << "$" << std::hex << r.address);
    EXPECT_EQ(m->entries[k].address, r.address);
    for (int mode = 0; mode < 4; ++mode) {
      bool listed = std::find(r.modes.begin(), r.modes.end(), mode) != r.modes.end();
      EXPECT_EQ(m->entries[k].entry[mode] != nullptr, listed) << expected::mode_name(mode);
    }
    EXPECT_EQ(m->entries[k].return_offset, 0);
    EXPECT_EQ(m->entries[k].bounce, 0);
    EXPECT_EQ(compiled_entry_find(r.address), &m->entries[k]);
  }
  EXPECT_EQ(compiled_entry_find(0x008FD5), nullptr);  // its code lives only in $8FAC's entry
  EXPECT_EQ(compiled_entry_find(0x15B4B7), nullptr);
  EXPECT_EQ(compiled_entry_find(0x15BBEA), nullptr);
  EXPECT_EQ(compiled_entry_find(0x048001), nullptr);
  ASSERT_EQ(m->guard_count, 1u);
  EXPECT_EQ(m->guards[0].address, 0xFFFFFFFFu);
  EXPECT_EQ(m->compiled_count, 0u);
  EXPECT_EQ(strlen(m->program_digest), 64u);
  EXPECT_EQ(strlen(m->generation_digest), 64u);

  std::ifstream f(RECOMP_SOUND_ROM, std::ios::binary);
  std::vector<uint8_t> rom((std::istreambuf_iterator<char>(f)), {});
  ASSERT_FALSE(rom.empty());
  EXPECT_EQ(m->image_size, rom.size());
  EXPECT_TRUE(program_module_matches_image(m, rom.data(), (uint32_t)rom.size()));
  rom[0x20000] ^= 1;
  EXPECT_FALSE(program_module_matches_image(m, rom.data(), (uint32_t)rom.size()));

  // The image digests as text, judged by Python's hashlib and zlib.
  const char* sha256 = nullptr;
  const char* crc32 = nullptr;
  ASSERT_TRUE(program_module_image_text(m, &sha256, &crc32));
  const std::string cmd = std::string(RECOMP_PYTHON) +
                          " -c \"import hashlib, sys, zlib; d = open(sys.argv[1], 'rb').read(); "
                          "print(hashlib.sha256(d).hexdigest(), '%08x' % (zlib.crc32(d) & 0xFFFFFFFF))\" '" +
                          RECOMP_SOUND_ROM + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char judge[128] = "";
  ASSERT_NE(fgets(judge, sizeof judge, p), nullptr);
  pclose(p);
  EXPECT_EQ(std::string(sha256) + " " + crc32 + "\n", judge);
}
