// The Mods provider's words and records as bytes: the runtime's provider and
// the launcher read one header, and this pins it from both sides. The word
// index of every operation, the feature record with the feature id at byte 0
// and the package id at byte 96, and the package id before the feature id in
// every feature operation (a provider that took them the other way round
// would answer nothing here).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "kestrel-ui/model/mod_provider_records.h"
#include "lumenforge/mods/mod_provider.h"
#include "lumenforge/mods/mod_runtime.h"
#include "mods_fixture.h"

using modstest::feature;
using modstest::install;

namespace {

TEST(ModProviderLayout, EveryOperationSitsAtItsWord) {
  struct Word {
    const char* name;
    size_t offset;
    int word;
  };
#define W(f, n) {#f, offsetof(KestrelLauncherCModProvider, f), n}
  const Word words[] = {
      W(user_data, 0),          W(package_count, 1),        W(package_get, 2),
      W(package_option_get, 3), W(package_choice_get, 4),   W(version_count, 5),
      W(version_get, 6),        W(install, 7),              W(remove, 8),
      W(enable, 9),             W(select, 10),              W(set_option, 11),
      W(commit, 12),            W(last_error, 13),          W(feature_count, 14),
      W(feature_get, 15),       W(feature_option_get, 16),  W(feature_choice_get, 17),
      W(feature_enable, 18),    W(feature_set_option, 19),  W(feature_entry_count, 20),
      W(feature_entry_get, 21), W(package_extension, 22),   W(package_label, 23),
      W(apply_lobby, 24),       W(feature_resource_count, 25), W(feature_resource_get, 26),
      W(feature_resource_set_path, 27), W(load_failure_count, 28), W(load_failure_get, 29),
      W(flags, 30),             W(prepare_check, 31),             W(prepare_token, 32),
      W(set_quick, 33),         W(prepare_run, 34),          W(import_content, 35),
      W(commit_run, 36),       W(preset_count, 37),        W(preset_get, 38),
      W(preset_current, 39),    W(preset_apply, 40),
  };
#undef W
  for (const Word& w : words) EXPECT_EQ(w.offset, w.word * sizeof(void*)) << w.name;
  EXPECT_EQ(sizeof(KestrelLauncherCModProvider), 41 * sizeof(void*));
  // Word 30 holds two 32-bit halves: blocking support, then background commit.
  EXPECT_EQ(offsetof(KestrelLauncherCModProvider, flags.blocking), 30 * sizeof(void*));
  EXPECT_EQ(offsetof(KestrelLauncherCModProvider, flags.background_commit), 30 * sizeof(void*) + 4);
}

std::string text_at(const void* record, size_t offset) {
  return std::string(static_cast<const char*>(record) + offset);
}

TEST(ModProviderLayout, RuntimeProviderWritesTheRecordsByTheirOffsets) {
  modtest::TempDir root;
  install(root.path(), "alpha", "1.0",
          feature("f", "description = \"Does f.\"") +
              "[[option]]\nfeature = \"f\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"a\"\n"
              "[[option.choice]]\nvalue = \"a\"\nlabel = \"Ay\"\n"
              "[[resource]]\nfeature = \"f\"\nid = \"rom\"\nlabel = \"ROM\"\n");
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  KestrelLauncherCModProvider* p = snes_mod_runtime_provider();
  ASSERT_NE(p, nullptr);
  // The provider's table seen as words: feature_get at word 15.
  void* words[41];
  memcpy(words, p, sizeof words);
  EXPECT_EQ(words[15], reinterpret_cast<void*>(p->feature_get));
  EXPECT_EQ(words[36], reinterpret_cast<void*>(p->commit_run));

  unsigned char raw[4420];
  memset(raw, 0, sizeof raw);
  int index = -1;
  for (int i = 0; i < p->feature_count(p->user_data); ++i) {
    memset(raw, 0, sizeof raw);
    ASSERT_EQ(p->feature_get(p->user_data, i, reinterpret_cast<KestrelLauncherCModFeature*>(raw)), 1);
    if (text_at(raw, 96) == "alpha") index = i;
    if (index == i) break;
  }
  ASSERT_GE(index, 0);
  EXPECT_EQ(text_at(raw, 0), "f");        // feature id
  EXPECT_EQ(text_at(raw, 96), "alpha");   // package id
  EXPECT_EQ(text_at(raw, 192), "1.0");    // package version
  EXPECT_EQ(text_at(raw, 3140).rfind("Does f.", 0), 0u);
  int32_t option_count = 0;
  memcpy(&option_count, raw + 4392, 4);
  EXPECT_EQ(option_count, 1);

  // Arguments: the package id first, then the feature id.
  unsigned char opt[1144];
  memset(opt, 0, sizeof opt);
  EXPECT_EQ(p->feature_option_get(p->user_data, "alpha", "f", 0, reinterpret_cast<KestrelLauncherCModOption*>(opt)),
            1);
  EXPECT_EQ(text_at(opt, 0), "mode");
  EXPECT_EQ(text_at(opt, 96), "Mode");
  int32_t type = -1;
  memcpy(&type, opt + 1088, 4);
  EXPECT_EQ(type, 1);
  memset(opt, 0, sizeof opt);
  EXPECT_EQ(p->feature_option_get(p->user_data, "f", "alpha", 0, reinterpret_cast<KestrelLauncherCModOption*>(opt)),
            0);
  unsigned char choice[256];
  memset(choice, 0, sizeof choice);
  EXPECT_EQ(p->feature_choice_get(p->user_data, "alpha", "f", "mode", 0,
                                  reinterpret_cast<KestrelLauncherCModChoice*>(choice)),
            1);
  EXPECT_EQ(text_at(choice, 0), "a");
  EXPECT_EQ(text_at(choice, 128), "Ay");
  EXPECT_EQ(p->feature_resource_count(p->user_data, "alpha", "f"), 1);
  EXPECT_EQ(p->feature_resource_count(p->user_data, "f", "alpha"), 0);
  unsigned char res[2348];
  memset(res, 0xFF, sizeof res);
  ASSERT_EQ(p->feature_resource_get(p->user_data, "alpha", "f", 0, reinterpret_cast<KestrelLauncherCModResource*>(res)),
            1);
  EXPECT_EQ(text_at(res, 0), "rom");
  EXPECT_EQ(text_at(res, 96), "ROM");
  EXPECT_EQ(res[2344] | res[2345] | res[2346] | res[2347], 0) << "the runtime sends nothing through the import job";
  EXPECT_EQ(p->feature_enable(p->user_data, "alpha", "f", 1), 1);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("alpha", "f"), 1);
}

}  // namespace
