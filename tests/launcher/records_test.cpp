// The shared records: named settings words land on their word numbers, the
// netplay match record sits inside the block, and the catalogue picks rows
// from the host's console name.
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/platform_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// Ties an index in the block's words view to a reader for the named field expected there. The
// reader returns int32_t, so unsigned fields such as the match record's active and session are
// cast before they are compared.
struct WordCase {
  int word;
  std::function<int32_t(const LauncherSettings&)> read;
};

// words and f are two views of the same memory: a value stored by number must come back by name.
// Array entries pin the strides. KeyBindings[7][23] is word 1938 + 24 * 7 + 23 = 2129, directly
// before PadBindings at 2130, whose eight rows of 24 end at 2321, directly before AssistValue at
// 2322.
TEST(LauncherSettingsBlock, NamedWordsReadTheirWordNumbers) {
  const WordCase cases[] = {
      {0, [](const LauncherSettings& s) { return s.f.OutputMethod; }},
      {9, [](const LauncherSettings& s) { return s.f.Volume; }},
      {10, [](const LauncherSettings& s) { return s.f.SourceP[0]; }},
      {17, [](const LauncherSettings& s) { return s.f.SourceP[7]; }},
      {25, [](const LauncherSettings& s) { return s.f.DeadzoneP[7]; }},
      {27, [](const LauncherSettings& s) { return s.f.Msu1Enabled; }},
      {163, [](const LauncherSettings& s) { return s.f.ControllerTypeP[7]; }},
      {176, [](const LauncherSettings& s) { return s.f.Language; }},
      {562, [](const LauncherSettings& s) { return s.f.MemcardSlot[1]; }},
      {1622, [](const LauncherSettings& s) { return s.f.PakKind[3]; }},
      {1631, [](const LauncherSettings& s) { return s.f.HdTextures; }},
      {1760, [](const LauncherSettings& s) { return s.f.CellCount; }},
      {1778, [](const LauncherSettings& s) { return int32_t(s.f.NetplayMatch.active); }},
      {1779, [](const LauncherSettings& s) { return s.f.NetplayMatch.slot; }},
      {1813, [](const LauncherSettings& s) { return int32_t(s.f.NetplayMatch.session); }},
      {1929, [](const LauncherSettings& s) { return s.f.SolarLive; }},
      {1932, [](const LauncherSettings& s) { return s.f.ScreenLayout; }},
      {1935, [](const LauncherSettings& s) { return s.f.Multitap; }},
      {1938 + 24 * 7 + 23, [](const LauncherSettings& s) { return s.f.KeyBindings[7][23]; }},
      {2130 + 24 * 2 + 5, [](const LauncherSettings& s) { return s.f.PadBindings[2][5]; }},
      {2322, [](const LauncherSettings& s) { return s.f.AssistValue; }},
      {2338, [](const LauncherSettings& s) { return s.f.ShortcutKeys[15]; }},
      {2354, [](const LauncherSettings& s) { return s.f.ShortcutPads[15]; }},
      {2356, [](const LauncherSettings& s) { return s.f.RewindInterval; }},
      {2502, [](const LauncherSettings& s) { return s.f.VSync; }},
      {2503, [](const LauncherSettings& s) { return s.f.RomPatchEnabled; }},
      {2773, [](const LauncherSettings& s) { return s.f.RewindEnabled; }},
      {2775, [](const LauncherSettings& s) { return s.f.Stylus; }},
      {2777, [](const LauncherSettings& s) { return s.f.RunAhead; }},
      {2794, [](const LauncherSettings& s) { return s.f.GamepadP[0]; }},
      {2801, [](const LauncherSettings& s) { return s.f.GamepadP[7]; }},
      {2805, [](const LauncherSettings& s) { return s.f.InternalResolution; }},
      {2813, [](const LauncherSettings& s) { return s.f.RecordReplay; }},
  };
  for (const WordCase& c : cases) {
    // A fresh zeroed block for each case, so a field that sits on any other word reads 0 and
    // fails.
    LauncherSettings s{};
    // The word number is part of the value: word 9 holds 0x5A000009, which Volume must return
    // unchanged.
    s.words[c.word] = 0x5A000000 + c.word;
    EXPECT_EQ(c.read(s), 0x5A000000 + c.word) << "word " << c.word;
  }
}

// Describes a text field by its byte offset in the block and its full width, terminator included.
// The reader hands back the named array as a plain C string.
struct TextCase {
  int first_byte;
  size_t size;
  std::function<const char*(const LauncherSettings&)> read;
};

// Pins both the start and the width of the text fields. Several follow one another with no
// padding: the digest at 11040 takes 41 bytes and the note starts at 11081, and the last identity
// starts at 11256 + 7 * 65 = 11711 and ends where the names begin, at 11776.
TEST(LauncherSettingsBlock, TextsStartAtTheirBytesAndNeverOverlap) {
  const TextCase cases[] = {
      {112, 512, [](const LauncherSettings& s) { return s.f.Msu1Dir; }},
      {708, 512, [](const LauncherSettings& s) { return s.f.BiosPath; }},
      {1220 + 512, 512, [](const LauncherSettings& s) { return s.f.MemcardPath[1]; }},
      {2252, 128, [](const LauncherSettings& s) { return s.f.AudioDevice; }},
      {2380 + 3 * 512, 512, [](const LauncherSettings& s) { return s.f.PakCartridgePath[3]; }},
      {4428, 512, [](const LauncherSettings& s) { return s.f.PakSavePath[0]; }},
      {6528, 512, [](const LauncherSettings& s) { return s.f.HdTexturePack; }},
      {7048, 64, [](const LauncherSettings& s) { return s.f.NetplayName; }},
      {7360 + 7 * 40, 40, [](const LauncherSettings& s) { return s.f.GuidP[7]; }},
      {7692, 16, [](const LauncherSettings& s) { return s.f.SolarPostalCode; }},
      {7708, 8, [](const LauncherSettings& s) { return s.f.SolarCountryCode; }},
      {9492, 512, [](const LauncherSettings& s) { return s.f.Shader; }},
      {10016, 512, [](const LauncherSettings& s) { return s.f.RomPatchPath; }},
      {10528, 512, [](const LauncherSettings& s) { return s.f.RomPatchedImage; }},
      {11040, 41, [](const LauncherSettings& s) { return s.f.RomPatchDigest; }},
      {11081, 9, [](const LauncherSettings& s) { return s.f.RomPatchNote; }},
      {11112, 64, [](const LauncherSettings& s) { return s.f.Renderer; }},
      {11256 + 65, 65, [](const LauncherSettings& s) { return s.f.IdentityP[1]; }},
      {11256 + 7 * 65, 65, [](const LauncherSettings& s) { return s.f.IdentityP[7]; }},
      {11776 + 7 * 64, 64, [](const LauncherSettings& s) { return s.f.NameP[7]; }},
      {12288, 64, [](const LauncherSettings& s) { return s.f.Msu1Soundtrack; }},
  };
  for (const TextCase& c : cases) {
    LauncherSettings s;
    // The filler is neither 'a' nor zero, so a text that starts early or lacks its terminator
    // shows up in the comparison instead of ending quietly on a zero byte.
    memset(&s, 0x7F, sizeof s);
    // A full-length text ending at the field's last byte.
    memset(s.bytes + c.first_byte, 'a', c.size - 1);
    // The terminator takes the field's last byte, so a field of 16 bytes holds 15 characters at
    // most.
    s.bytes[c.first_byte + c.size - 1] = 0;
    // The whole string is compared, which catches a shift either way: a field starting one byte
    // late reads one 'a' too few, and one starting a byte early begins with the filler.
    EXPECT_EQ(std::string(c.read(s)), std::string(c.size - 1, 'a')) << "byte " << c.first_byte;
    // The bytes on either side belong to other fields and are untouched.
    EXPECT_EQ(s.bytes[c.first_byte - 1], 0x7F) << "byte " << c.first_byte;
    // Msu1Soundtrack ends at 12288 + 64 = 12352, the size of the whole block, so it has no
    // following byte to look at. The texts before it do.
    if (c.first_byte + c.size < sizeof s) {
      EXPECT_EQ(s.bytes[c.first_byte + c.size], 0x7F) << "byte " << c.first_byte;
    }
  }
}

// Float settings share the block with the integer words, so a float is stored as its bit pattern
// in one 4-byte word.
TEST(LauncherSettingsBlock, FloatsAndTheLastByte) {
  LauncherSettings s{};
  float f = 0.06f;
  // memcpy keeps the bits. Assigning the float to the integer word would convert the value, and
  // 0.06 would become 0.
  memcpy(&s.words[1624], &f, 4);
  EXPECT_FLOAT_EQ(s.f.MouseSensitivity, 0.06f);
  f = 2.5f;
  memcpy(&s.words[1920], &f, 4);
  EXPECT_FLOAT_EQ(s.f.GyroSensitivity, 2.5f);
  // 3088 words of 4 bytes make 12352 bytes. A field added without taking its room from inside the
  // block would change this size and break the exchange with a host built for the old one.
  EXPECT_EQ(sizeof(LauncherSettings), 3088u * 4);
  // The soundtrack text must end on the block's very last byte, so nothing, padding included,
  // follows it.
  EXPECT_EQ(&s.f.Msu1Soundtrack[63], reinterpret_cast<char*>(&s.bytes[sizeof s - 1]));
}

// Host and launcher read the same record by offset, so inserting, widening or reordering a member
// shifts what follows it. The numbers assume 8-byte pointers.
TEST(LauncherHostConfigRecord, FieldsKeepTheirPlaces) {
  // The x86-64 offsets the host and the launcher agree on, for fields around
  // each change of width.
  EXPECT_EQ(offsetof(LauncherHostConfig, display_title), 0u);
  EXPECT_EQ(offsetof(LauncherHostConfig, build_crc32), 16u);
  EXPECT_EQ(offsetof(LauncherHostConfig, build_sha256), 24u);
  EXPECT_EQ(offsetof(LauncherHostConfig, build_sha256_count), 32u);
  EXPECT_EQ(offsetof(LauncherHostConfig, widescreen_offered), 56u);
  EXPECT_EQ(offsetof(LauncherHostConfig, title_group_fn), 72u);
  // The flag and the mask are 4-byte neighbours at 1288 and 1292. Together they fill eight bytes,
  // so player_note starts at 1296 without padding.
  EXPECT_EQ(offsetof(LauncherHostConfig, player_mask), offsetof(LauncherHostConfig, peripheral_flag) + 4);
  EXPECT_EQ(offsetof(LauncherHostConfig, player_mask), 1292u);
  EXPECT_EQ(offsetof(LauncherHostConfig, player_note), 1296u);
  EXPECT_EQ(offsetof(LauncherHostConfig, game_controller_row_count), 1704u);
  EXPECT_EQ(offsetof(LauncherHostConfig, bios_verify_context_fn), 1712u);
  EXPECT_EQ(offsetof(LauncherHostConfig, builtin_bios_name), 1728u);
  EXPECT_EQ(offsetof(LauncherHostConfig, console_key_description), 1784u);
  EXPECT_EQ(offsetof(LauncherHostConfig, cartridge_library), 1792u);
  EXPECT_EQ(offsetof(LauncherHostConfig, netplay_hooks), 1800u);
  EXPECT_EQ(offsetof(LauncherHostConfig, mouse_bindings_allowed), 1808u);
  // A second pair of 4-byte values, at 1808 and 1812, brings the record back to a multiple of
  // eight for the function pointer at 1816.
  EXPECT_EQ(offsetof(LauncherHostConfig, toolchain_offered), 1812u);
  EXPECT_EQ(offsetof(LauncherHostConfig, toolchain_ready_fn), 1816u);
  // The update check is the last member: it starts at 1832 and its eight bytes end the record at
  // 1840, with no padding behind it.
  EXPECT_EQ(offsetof(LauncherHostConfig, toolchain_update_check_fn), sizeof(LauncherHostConfig) - 8);
  EXPECT_EQ(sizeof(LauncherHostConfig), 1840u);
}

// A soundtrack provider's get fills 256 bytes: the launcher's record holds
// them all, the id and the label first.
TEST(ProviderTables, SoundtrackRecordHoldsWhatTheHostFills) {
  // The label's offset leaves 96 bytes in front of it, which is where the id lies.
  EXPECT_EQ(offsetof(KestrelLauncherCSoundtrack, label), 96u);
  EXPECT_EQ(sizeof(KestrelLauncherCSoundtrack), 256u);
}

// Treats a provider table as a host does, as a flat run of pointer-sized slots, and copies that
// run over the struct. A member that moved by one slot would pick up a null or a neighbour's
// pointer.
TEST(ProviderTables, SlotsSitWherePlainHostsPutThem) {
  // Slots 0 to 124, all null at first, so a slot that was not filled reads back as null.
  void* slots[125] = {};
  int (*count)(void*) = [](void*) { return 7; };
  slots[14] = reinterpret_cast<void*>(count);
  static const char ext[] = ".snesmod";
  slots[22] = const_cast<char*>(ext);
  int32_t flags[2] = {1, 1};
  // Slot 30 holds no pointer but two 32-bit flags side by side, so both are copied as one run of
  // eight bytes.
  memcpy(&slots[30], flags, 8);
  KestrelLauncherCModProvider mods;
  memcpy(&mods, slots, sizeof mods);
  EXPECT_EQ(mods.feature_count(nullptr), 7);
  EXPECT_STREQ(mods.package_extension, ".snesmod");
  EXPECT_EQ(mods.flags.background_commit, 1);

  int (*limit)(void*, int) = [](void*, int lan) { return lan ? 4 : 8; };
  // The same array serves the second table. The entries left in slots 14, 22 and 30 do not matter,
  // since the netplay checks look at slots 116 and 124.
  slots[116] = reinterpret_cast<void*>(limit);
  NetplayServiceTable net;
  memcpy(&net, slots, sizeof net);
  // The stub answers 4 for a nonzero second argument and 8 for zero, so a 4 shows that the
  // argument arrived as well as the pointer.
  EXPECT_EQ(net.player_limit(nullptr, 1), 4);
  // Index 124 is the array's last slot, so this also ties the length of the table to 125 slots.
  EXPECT_EQ(net.slot_124, nullptr);
}

// The mods provider's records as the providers fill them: every field at the
// offset its order and width give, the records at their published sizes.
TEST(ModProviderRecords, FieldsSitWhereProvidersWriteThem) {
  // Holds the field's printed name, the offset the compiler gave it and the offset the providers
  // write to.
  struct Case {
    const char* field;
    size_t offset, expected;
  };
// The two stringized names and the dot join into one literal, such as
// "KestrelLauncherCModPackage.version", so a failure names the record and the field.
#define AT(rec, f, off) {#rec "." #f, offsetof(rec, f), off}
  const Case cases[] = {
      AT(KestrelLauncherCModPackage, version, 96),        AT(KestrelLauncherCModPackage, author_links, 352),
      AT(KestrelLauncherCModPackage, author_link_count, 2912), AT(KestrelLauncherCModPackage, description, 2916),
      AT(KestrelLauncherCModPackage, status, 3876),       AT(KestrelLauncherCModPackage, needs_attention, 4144),
      AT(KestrelLauncherCModVersion, removable, 36),      AT(KestrelLauncherCModFeature, package_version, 192),
      AT(KestrelLauncherCModFeature, author_links, 576),  AT(KestrelLauncherCModFeature, description, 3140),
      AT(KestrelLauncherCModFeature, group, 4036),        AT(KestrelLauncherCModFeature, enabled, 4388),
      AT(KestrelLauncherCModFeature, restricted, 4404),   AT(KestrelLauncherCModFeature, quick_toggle, 4412),
      AT(KestrelLauncherCModFeature, vsync_off, 4416),    AT(KestrelLauncherCModOption, default_value, 960),
      AT(KestrelLauncherCModOption, type, 1088),          AT(KestrelLauncherCModOption, step, 1112),
      AT(KestrelLauncherCModOption, read_only, 1124),     AT(KestrelLauncherCModChoice, label, 128),
      AT(KestrelLauncherCModResource, path, 736),         AT(KestrelLauncherCModResource, file_description, 2144),
      AT(KestrelLauncherCModResource, kind, 2280),        AT(KestrelLauncherCModResource, usable, 2276),
      AT(KestrelLauncherCModIssue, subject, 4),           AT(KestrelLauncherCModIssue, message, 196),
      AT(KestrelLauncherCModIssue, other_feature_id, 804), AT(KestrelLauncherCModPreset, name, 64),
      AT(KestrelLauncherCModPreset, description, 160),
  };
#undef AT
  for (const Case& c : cases) EXPECT_EQ(c.offset, c.expected) << c.field;
  // Pairs of actual and published size. In three records the last 4-byte field ends the record:
  // the package at 4144 + 4 = 4148, the feature at 4416 + 4 = 4420 and the version at 36 + 4 = 40.
  const size_t sizes[][2] = {{sizeof(KestrelLauncherCModPackage), 4148}, {sizeof(KestrelLauncherCModFeature), 4420},
                             {sizeof(KestrelLauncherCModOption), 1144},  {sizeof(KestrelLauncherCModResource), 2348},
                             {sizeof(KestrelLauncherCModIssue), 900},    {sizeof(KestrelLauncherCModVersion), 40}};
  for (const auto& s : sizes) EXPECT_EQ(s[0], s[1]);
}

// The name goes in as the host's console name. The other two are what the chosen row must carry,
// and the display name may differ from the name that was given.
struct RowCase {
  const char* name;
  const char* platform_id;
  const char* display_name;
};

// Matching ignores case and accepts several names for one row. Longer names must not be swallowed
// by shorter ones: "PlayStation 2" is not the "PLAYSTATION" row, and "GAME BOY COLOR" is not "GAME
// BOY". The display name comes from the row, so "SEGA 32X" shows "SEGA GENESIS".
TEST(PlatformCatalogue, ConsoleNamesChooseTheirRows) {
  const RowCase cases[] = {
      {"SUPER NINTENDO", "snes", "SUPER NINTENDO"},
      {"super nintendo", "snes", "SUPER NINTENDO"},
      {"Nintendo", "nes", "NINTENDO ENTERTAINMENT SYSTEM"},
      {"famicom disk system", "nes", "NINTENDO ENTERTAINMENT SYSTEM"},
      {"Sega Saturn", "saturn", "SEGA SATURN"},
      {"PLAYSTATION", "psx", "PLAYSTATION"},
      {"PlayStation 2", "ps2", "PLAYSTATION 2"},
      {"SEGA 32X", "genesis", "SEGA GENESIS"},
      {"GAME GEAR", "smsgg", "MASTER SYSTEM"},
      {"ogxbox", "xbox", "XBOX"},
      {"GAME BOY", "gb", "GAME BOY"},
      {"GAME BOY COLOR", "gbc", "GAME BOY COLOR"},
  };
  for (const RowCase& c : cases) {
    LauncherHostConfig host{};
    host.system_display_name = c.name;
    const KuiPlatformRow* row = kui_platform_row_for(&host);
    // Stops the test here on a missing row, because the checks below read through the pointer.
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_STREQ(row->platform_id, c.platform_id) << c.name;
    EXPECT_STREQ(row->display_name, c.display_name) << c.name;
  }
}

// Without a usable name the choice falls to "snes", be it a null host, an unset name or an unknown
// one. A single offer from the list below is enough to turn that into "psx".
TEST(PlatformCatalogue, WithoutAMatchTheHostsOffersDecide) {
  EXPECT_STREQ(kui_platform_row_for(nullptr)->platform_id, "snes");
  LauncherHostConfig host{};
  EXPECT_STREQ(kui_platform_row_for(&host)->platform_id, "snes");
  host.system_display_name = "AMIGA";
  EXPECT_STREQ(kui_platform_row_for(&host)->platform_id, "snes");
  // Walks the offers by pointer to member and sets one at a time on a fresh host, so each flag has
  // to decide the row alone.
  for (uint32_t LauncherHostConfig::* flag :
       {&LauncherHostConfig::controller_types_offered, &LauncherHostConfig::window_size_offered,
        &LauncherHostConfig::renderer_offered, &LauncherHostConfig::bios_required,
        &LauncherHostConfig::internal_resolution_offered}) {
    LauncherHostConfig h{};
    h.*flag = 1;
    EXPECT_STREQ(kui_platform_row_for(&h)->platform_id, "psx");
  }
}

// Pins one complete row, so an edit that shifts the table's values shows up even where no other
// test reads them.
TEST(PlatformCatalogue, TheSnesRowInFull) {
  const KuiPlatformRow* r = kui_platform_row_at(KUI_PLATFORM_ROW_SNES);
  EXPECT_STREQ(r->platform_id, "snes");
  EXPECT_EQ(r->family_id, nullptr);
  EXPECT_STREQ(r->media_noun, "ROM");
  // Must hold before the loop, which reads twelve buttons.
  ASSERT_EQ(r->button_count, 12);
  const char* names[] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
  for (int i = 0; i < 12; ++i) {
    EXPECT_STREQ(r->buttons[i].name, names[i]);
    // A button's index equals its place in the list, so "Up" is 0 and "Select" is 11.
    EXPECT_EQ(r->buttons[i].index, i);
  }
  EXPECT_STREQ(r->pad_art, "pad.tga");
  EXPECT_EQ(r->max_players, 8);
  EXPECT_EQ(r->row_flag_b, 1u);
  EXPECT_EQ(r->port_layout.list[7], 7);
  EXPECT_EQ(r->port_layout.first, 3);
  EXPECT_EQ(r->port_layout.second, 4);
  EXPECT_EQ(r->card_kind, 1u);
  EXPECT_EQ(r->card_count, 1u);
  EXPECT_EQ(r->row_flag_c + r->row_flag_d + r->row_flag_e + r->row_flag_f, 4u);
  // 0xC7FF sets bits 0 to 10 and bits 14 and 15, and leaves bits 11 to 13 clear.
  EXPECT_EQ(r->hotkey_mask, 0xC7FFu);
  EXPECT_STREQ(r->game_pages[1], "controller");
  // A null entry ends a page list, so this row has two game pages.
  EXPECT_EQ(r->game_pages[2], nullptr);
  EXPECT_STREQ(r->settings_pages[2], "hotkeys");
  EXPECT_STREQ(r->controller_pages[0], "controller_config");
  ASSERT_EQ(r->file_pattern_count, 4u);
  EXPECT_STREQ(r->file_patterns[3], "*.swc");
  EXPECT_STREQ(r->file_type_name, "SNES ROM (.sfc .smc .fig .swc)");
  // Five features this row leaves off, checked as one sum: a single one set to 1 would make it 1.
  EXPECT_EQ(r->start_points + r->disc_identity + r->cells + r->paks + r->has_cards, 0u);
}

// The row for this console is made on demand from the Genesis row and then kept. It keeps the
// Genesis ids, buttons and art but has its own display name, media noun and disc flags.
TEST(PlatformCatalogue, SegaCdIsBuiltOnceFromGenesis) {
  LauncherHostConfig host{};
  host.system_display_name = "SEGA CD";
  const KuiPlatformRow* a = kui_platform_row_for(&host);
  const KuiPlatformRow* b = kui_platform_row_for(&host);
  // The same pointer both times, so callers may hold on to the row and compare it by address.
  EXPECT_EQ(a, b);
  EXPECT_EQ(kui_sega_cd_builds, 1);
  EXPECT_STREQ(a->platform_id, "genesis");
  EXPECT_STREQ(a->family_id, "genesis");
  EXPECT_STREQ(a->display_name, "SEGA CD");
  EXPECT_STREQ(a->media_noun, "Disc");
  EXPECT_STREQ(a->buttons[11].name, "Mode");
  EXPECT_EQ(a->max_players, 6);
  EXPECT_STREQ(a->controller_types[0].name, "3-Button");
  EXPECT_EQ(a->disc_identity, 1u);
  EXPECT_EQ(a->disc_checklist, 1u);
  EXPECT_STREQ(a->settings_pages[0], "system");
  EXPECT_STREQ(a->brand_art, "brand_genesis.tga");
}

// Holds for the whole table, so a new row needs an id, at least one button, a name for each of its
// buttons and a file type name.
TEST(PlatformCatalogue, EveryRowHasItsButtonsAndNames) {
  for (int i = 0; i < KUI_PLATFORM_ROW_COUNT; ++i) {
    const KuiPlatformRow* r = kui_platform_row_at(i);
    ASSERT_NE(r->platform_id, nullptr) << i;
    ASSERT_GT(r->button_count, 0) << r->platform_id;
    for (int b = 0; b < r->button_count; ++b) EXPECT_NE(r->buttons[b].name, nullptr) << r->platform_id;
    EXPECT_NE(r->file_type_name, nullptr) << r->platform_id;
    EXPECT_EQ(r->start_points, 0u) << r->platform_id;
  }
  // An index past the end or below zero gives null, not the nearest row.
  EXPECT_EQ(kui_platform_row_at(24), nullptr);
  EXPECT_EQ(kui_platform_row_at(-1), nullptr);
}

}  // namespace
