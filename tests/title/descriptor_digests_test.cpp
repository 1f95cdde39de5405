// The title's descriptor takes the expected ROM's digests from the generated
// program: a module "main" that registered its image digests gives them to
// the descriptor; without one (or without its digests) any image is accepted.
#include <gtest/gtest.h>

#include <cstring>

#include "lumenforge/runtime/compiled_entries.h"
#include "src/title_descriptor.h"

namespace {

TEST(TitleDescriptor, RomDigestsComeFromTheGeneratedModule) {
  if (program_module_find("main")) GTEST_SKIP() << "this test program links a generated module";
  DesktopDescriptor none = starward_make_descriptor();
  EXPECT_EQ(none.rom_sha256, nullptr);
  EXPECT_EQ(none.rom_crc32, nullptr);

  static const CompiledEntryRecord entries[] = {{0xFFFFFFFFu, 0u, {nullptr, nullptr, nullptr, nullptr}, 0, 0, {0}}};
  static const RamGuardRecord guards[] = {{0xFFFFFFFFu, 0u, 0u}};
  static ProgramModule module = {"main", "", entries, 0u, guards, 1u, 0u, {0}, "", "", nullptr, 0u};
  ASSERT_TRUE(program_module_register(&module));
  DesktopDescriptor without_text = starward_make_descriptor();
  EXPECT_EQ(without_text.rom_sha256, nullptr) << "a module that gave no digests";

  static const char sha[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const struct {
    const char* sha256;
    const char* crc32;
    bool taken;
  } cases[] = {
      {sha, "89abcdef", true},
      {sha, "89ABCDEF", false},            // upper case
      {sha, "89abcde", false},             // 7 digits
      {"0123", "89abcdef", false},         // short digest
      {nullptr, "89abcdef", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(program_module_set_image_text(&module, c.sha256, c.crc32), c.taken) << (c.crc32 ? c.crc32 : "");
  }
  DesktopDescriptor d = starward_make_descriptor();
  ASSERT_NE(d.rom_sha256, nullptr);
  ASSERT_NE(d.rom_crc32, nullptr);
  EXPECT_STREQ(d.rom_sha256, sha);
  EXPECT_STREQ(d.rom_crc32, "89abcdef");
  EXPECT_STREQ(starward_descriptor()->rom_sha256, sha);
  // The module would make every later image of this test program "not the title's".
  program_module_registry_reset();
}

}  // namespace
