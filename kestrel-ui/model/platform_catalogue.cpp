// The platform catalogue: one static row per console and the choice of a row
// from the host's console name.
#include "kestrel-ui/model/platform_catalogue.h"

#include <mutex>

namespace {

// Page lists for the rows below. The ids must match those of the page registry letter for letter,
// and the closing null is needed because no count goes with them.
const char* const kGamePages[] = {"game", "controller", nullptr};
const char* const kGameSavePages[] = {"game", "controller", "save", nullptr};
const char* const kGameTpakPages[] = {"game", "controller", "tpak", nullptr};
const char* const kSettingsPages[] = {"video", "audio", "hotkeys", nullptr};
const char* const kPsxSettingsPages[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kSystemSettingsPages[] = {"system", "video", "audio", nullptr};
const char* const kSolarSettingsPages[] = {"video", "audio", "solar", "hotkeys", nullptr};
const char* const kControllerPages[] = {"controller_config", nullptr};

// Each button table pairs a label with a number that runs from 0 in table order. The table's
// length is passed to make by hand, 12 here, so adding a button means changing that call as well.
const KuiPlatformButton kSnesButtons[] = {{"Up", 0},   {"Down", 1}, {"Left", 2}, {"Right", 3},  {"A", 4},       {"B", 5},
                                          {"X", 6},    {"Y", 7},    {"L", 8},    {"R", 9},      {"Start", 10},   {"Select", 11}};
// Shared by the NES, Game Boy Color and Game Boy rows, so a change here reaches all three.
const KuiPlatformButton kNesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                         {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};
const KuiPlatformButton kGbaButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
                                         {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9}};
// Start is 7, ahead of X, Y, Z and Mode, so the buttons of the 3-button pad take the numbers 0 to
// 7 without a gap.
const KuiPlatformButton kGenesisButtons[] = {{"Up", 0}, {"Down", 1},  {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
                                             {"C", 6},  {"Start", 7}, {"X", 8},    {"Y", 9},     {"Z", 10}, {"Mode", 11}};
// Used through psx_like by both the PlayStation and the PlayStation 2 row.
const KuiPlatformButton kPsxButtons[] = {
    {"Up", 0},         {"Down", 1},          {"Left", 2},          {"Right", 3},          {"Triangle", 4},
    {"Circle", 5},     {"Cross", 6},         {"Square", 7},        {"L1", 8},             {"L2", 9},
    {"R1", 10},        {"R2", 11},           {"L3", 12},           {"R3", 13},            {"Start", 14},
    {"Select", 15},    {"L-Stick Up", 16},   {"L-Stick Down", 17}, {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20}, {"R-Stick Down", 21}, {"R-Stick Left", 22}, {"R-Stick Right", 23}};
// The numbers follow this table and not a common scheme: 0 is A here but Up in the other tables,
// and the D-pad starts at 4.
const KuiPlatformButton kN64Buttons[] = {
    {"A", 0},        {"B", 1},          {"Z", 2},          {"Start", 3},       {"D-Pad Up", 4},    {"D-Pad Down", 5},
    {"D-Pad Left", 6}, {"D-Pad Right", 7}, {"L", 8},          {"R", 9},           {"C-Up", 10},       {"C-Down", 11},
    {"C-Left", 12},  {"C-Right", 13},   {"Stick Up", 14},  {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
const KuiPlatformButton kSaturnButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
                                            {"C", 6},  {"X", 7},    {"Y", 8},    {"Z", 9},     {"L", 10}, {"R", 11},
                                            {"Start", 12}};
const KuiPlatformButton kCdiButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"Button 1", 4}, {"Button 2", 5}};
const KuiPlatformButton kVitaButtons[] = {
    {"Up", 0},       {"Down", 1},      {"Left", 2},      {"Right", 3},       {"Triangle", 4},
    {"Circle", 5},   {"Cross", 6},     {"Square", 7},    {"L", 8},           {"R", 9},
    {"Start", 10},   {"Select", 11},   {"L-Stick Up", 12}, {"L-Stick Down", 13}, {"L-Stick Left", 14},
    {"L-Stick Right", 15}, {"R-Stick Up", 16}, {"R-Stick Down", 17}, {"R-Stick Left", 18}, {"R-Stick Right", 19}};
const KuiPlatformButton kPspButtons[] = {{"Up", 0},     {"Down", 1},   {"Left", 2},   {"Right", 3},
                                         {"Triangle", 4}, {"Circle", 5}, {"Cross", 6}, {"Square", 7},
                                         {"L", 8},      {"R", 9},      {"Start", 10}, {"Select", 11}};
// Serves two rows, the Dreamcast and its BIOS entry, and each passes the count of 15 itself.
const KuiPlatformButton kDreamcastButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2},   {"Right", 3},      {"A", 4},          {"B", 5},          {"X", 6},
    {"Y", 7},  {"L", 8},    {"R", 9},      {"Start", 10},     {"Stick Up", 11},  {"Stick Down", 12}, {"Stick Left", 13},
    {"Stick Right", 14}};
const KuiPlatformButton kNdsButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},  {"A", 4},      {"B", 5},
                                         {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},      {"Start", 10}, {"Select", 11}};
const KuiPlatformButton kGamecubeButtons[] = {
    {"Up", 0},          {"Down", 1},        {"Left", 2},         {"Right", 3},        {"A", 4},
    {"B", 5},           {"X", 6},           {"Y", 7},            {"Z", 8},            {"L", 9},
    {"R", 10},          {"Start", 11},      {"Stick Up", 12},    {"Stick Down", 13},  {"Stick Left", 14},
    {"Stick Right", 15}, {"C-Stick Up", 16}, {"C-Stick Down", 17}, {"C-Stick Left", 18}, {"C-Stick Right", 19},
    {"L Analog", 20},   {"R Analog", 21}};
const KuiPlatformButton kWiiButtons[] = {{"Up", 0},       {"Down", 1},        {"Left", 2},        {"Right", 3},
                                         {"A", 4},        {"B", 5},           {"1", 6},           {"2", 7},
                                         {"Plus", 8},     {"Minus", 9},       {"Home", 10},       {"Shake", 11},
                                         {"Pointer", 12}, {"Nunchuk C", 13},  {"Nunchuk Z", 14}};
const KuiPlatformButton k3dsButtons[] = {
    {"Up", 0},       {"Down", 1},      {"Left", 2},   {"Right", 3},       {"A", 4},           {"B", 5},
    {"X", 6},        {"Y", 7},         {"L", 8},      {"R", 9},           {"Start", 10},      {"Select", 11},
    {"Pad Up", 12},  {"Pad Down", 13}, {"Pad Left", 14}, {"Pad Right", 15}};
const KuiPlatformButton k3doButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3}, {"A", 4},  {"B", 5},
                                         {"C", 6},  {"L", 7},    {"R", 8},     {"X", 9},     {"P", 10}};
const KuiPlatformButton kSmsButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},
                                         {"1", 4},  {"2", 5},    {"Start", 6}};
const KuiPlatformButton kXboxButtons[] = {
    {"Up", 0},    {"Down", 1},     {"Left", 2},  {"Right", 3},  {"A", 4},       {"B", 5},  {"X", 6},   {"Y", 7},
    {"Black", 8}, {"White", 9},    {"L", 10},    {"R", 11},     {"Start", 12},  {"Back", 13}, {"L3", 14}, {"R3", 15}};
const KuiPlatformButton kVbButtons[] = {
    {"L-Pad Up", 0},  {"L-Pad Down", 1},  {"L-Pad Left", 2},  {"L-Pad Right", 3}, {"R-Pad Up", 4},
    {"R-Pad Down", 5}, {"R-Pad Left", 6}, {"R-Pad Right", 7}, {"A", 8},           {"B", 9},
    {"L", 10},        {"R", 11},          {"Start", 12},      {"Select", 13}};

const KuiControllerType kPsxTypes[] = {{0, 1, {0, 0}, "Auto (DualShock)", nullptr}};
const KuiControllerType kGenesisTypes[] = {{0, 0, {0, 0}, "3-Button", nullptr},
                                                {1, 0, {0, 0}, "6-Button", nullptr}};

const int32_t kSnesPorts[] = {0, 1, 2, 3, 4, 5, 6, 7};

// Seven names shared by the Game Boy and Game Boy Color rows, which both give the count as 7.
// There is no closing null, so the count is the only bound.
const char* const kGbScreens[] = {"DMG",           "Game Boy Pocket", "Game Boy Light",           "Black & White",
                                  "Amber (Phosphor)", "Super Game Boy", "Super Game Boy (No Border)"};
const char* const kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
// Ends with a null, unlike the screen names above, because the NES row sets no count for it.
const char* const kNesRenderers[] = {"Accelerated", "Software", nullptr};

// The pattern lists have no closing null either; each row sets file_pattern_count next to its
// list, and the two must be changed together.
const char* const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
const char* const kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char* const kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
const char* const kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
const char* const kNesPatterns[] = {"*.nes"};
const char* const kGbaPatterns[] = {"*.gba"};
// The two Game Boy lists hold the same patterns, each with its own console's extension first.
const char* const kGbcPatterns[] = {"*.gbc", "*.gb"};
const char* const kGbPatterns[] = {"*.gb", "*.gbc"};

#define N(a) int32_t(sizeof(a) / sizeof((a)[0]))

// Starts from an all-zero row, so whatever a builder does not set stays null or 0. The default
// lists give every row the game, controller, video, audio and hotkeys pages; rows that differ
// replace a list afterwards. Only pointers are stored, so the strings and tables passed in must
// last for the whole run, as literals and the tables above do.
KuiPlatformRow make(const char* id, const char* name, const char* noun, const KuiPlatformButton* b, int32_t nb,
                    int32_t players, const char* type_name) {
  KuiPlatformRow r{};
  r.platform_id = id;
  r.display_name = name;
  r.media_noun = noun;
  r.buttons = b;
  r.button_count = nb;
  r.max_players = players;
  r.file_type_name = type_name;
  r.game_pages = kGamePages;
  r.settings_pages = kSettingsPages;
  r.controller_pages = kControllerPages;
  return r;
}

KuiPlatformRow snes_row() {
  KuiPlatformRow r = make("snes", "SUPER NINTENDO", "ROM", kSnesButtons, 12, 8, "SNES ROM (.sfc .smc .fig .swc)");
  r.pad_art = "pad.tga";
  r.row_flag_b = 1;
  r.port_layout = {kSnesPorts, 3, 4};
  r.card_kind = 1;
  r.card_count = 1;
  r.row_flag_c = r.row_flag_d = r.row_flag_e = r.row_flag_f = 1;
  r.hotkey_mask = 0xC7FF;
  r.file_patterns = kSnesPatterns;
  r.file_pattern_count = 4;
  return r;
}

// Also the source of the Sega CD row, which copies it whole and changes four fields. Anything set
// here therefore shows up there too.
KuiPlatformRow genesis_row() {
  KuiPlatformRow r = make("genesis", "SEGA GENESIS", "ROM", kGenesisButtons, 12, 6,
                          "Sega Genesis ROM (.bin/.md/.gen/.smd)");
  r.family_id = "genesis";
  r.pad_art = "pad_genesis.tga";
  r.row_flag_a = 1;
  r.play_panel_kind = 1;
  r.controller_types = kGenesisTypes;
  r.controller_type_count = 2;
  r.row_flag_b = 1;
  r.card_kind = 1;
  r.card_count = 1;
  r.row_flag_c = r.row_flag_d = r.row_flag_e = r.row_flag_f = 1;
  r.cells = 1;
  // This list has no "hotkeys" entry, so kui_launcher_page_find does not give out that page for
  // the Genesis or the Sega CD.
  r.settings_pages = kSystemSettingsPages;
  r.file_patterns = kGenesisPatterns;
  r.file_pattern_count = 4;
  r.brand_art = "brand_genesis.tga";
  return r;
}

// The common part of the two PlayStation rows: the 24 buttons, pad pictures, card fields, the save
// page and the disc patterns. The caller then overrides what differs.
KuiPlatformRow psx_like(const char* id, const char* name, int32_t players, const char* type_name) {
  KuiPlatformRow r = make(id, name, "Disc", kPsxButtons, 24, players, type_name);
  r.pad_art = "pad.tga";
  r.pad_art_analog = "pad_analog.tga";
  r.pad_art_digital = "pad_digital.tga";
  r.controller_types = kPsxTypes;
  r.controller_type_count = 1;
  r.has_cards = 1;
  r.card_kind = 2;
  r.card_count = 2;
  r.disc_identity = 1;
  r.game_pages = kGameSavePages;
  r.file_patterns = kPsxPatterns;
  r.file_pattern_count = 5;
  return r;
}

// Holds the rows by position. The order must agree with kRowNames and with the KUI_PLATFORM_ROW_
// indexes, because a name found at position i selects rows[i]. A row put in the middle shifts
// every later one, so both have to move with it.
struct Catalogue {
  KuiPlatformRow rows[KUI_PLATFORM_ROW_COUNT];
  Catalogue() {
    // i moves on in the last statement of each row: rows that need extra fields use rows[i] first
    // and put the i++ on their final assignment. A field added after that line would land in the
    // next row.
    int i = 0;
    rows[i++] = make("saturn", "SEGA SATURN", "Disc", kSaturnButtons, 13, 2, "Sega Saturn disc image (.cue)");
    rows[i++] = make("cdi", "PHILIPS CD-I", "Disc", kCdiButtons, 6, 1, "CD-i disc (.cue .bin)");
    rows[i++] = make("psvita", "PLAYSTATION VITA", "Backup", kVitaButtons, 20, 1,
                     "Vita original backup or firmware (.vpk .zip .rar .pup)");
    rows[i++] = make("psp", "PSP", "Game / VSH", kPspButtons, 12, 1, "PSP ISO / VSH module");
    rows[i] = psx_like("ps2", "PLAYSTATION 2", 2, "PlayStation 2 disc (.iso/.bin)");
    // psx_like filled in the PlayStation patterns, which do not apply here. List and count are
    // cleared together, so the count does not promise entries behind a null pointer.
    rows[i].file_patterns = nullptr;
    rows[i++].file_pattern_count = 0;
    rows[i++] = make("dreamcast-bios", "DREAMCAST BIOS", "BIOS", kDreamcastButtons, 15, 4, "Dreamcast BIOS (.bin)");
    rows[i] = psx_like("psx", "PLAYSTATION", 8, "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)");
    // Replaces the default list with the one that adds the input and system pages; the PlayStation
    // 2 row keeps the default.
    rows[i++].settings_pages = kPsxSettingsPages;
    rows[i++] = snes_row();
    rows[i] = make("n64", "NINTENDO 64", "ROM", kN64Buttons, 18, 4, "N64 ROM (.z64 .n64 .v64)");
    // The N64 is the only row that sets paks, and the only one whose game list names the tpak
    // page.
    rows[i].paks = 1;
    rows[i].game_pages = kGameTpakPages;
    rows[i].file_patterns = kN64Patterns;
    rows[i++].file_pattern_count = 3;
    rows[i++] = genesis_row();
    // Takes up the Sega CD's position so that the rows after it keep their indexes. It stays all
    // zero until kui_platform_row_at fills it, so rows must be fetched through that function and
    // not from the catalogue directly.
    rows[i++] = KuiPlatformRow{};  // SEGA CD: built from the genesis row on first use
    rows[i] = make("gba", "GAME BOY ADVANCE", "ROM", kGbaButtons, 10, 1, "Game Boy Advance ROM (.gba)");
    // The only row that lists the solar page.
    rows[i].settings_pages = kSolarSettingsPages;
    rows[i].screen_models = kGbaScreens;
    rows[i].screen_model_count = 5;
    rows[i].file_patterns = kGbaPatterns;
    rows[i++].file_pattern_count = 1;
    rows[i] = make("nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", kNesButtons, 8, 4, "NES ROM (.nes)");
    rows[i].renderer_names = kNesRenderers;
    rows[i].file_patterns = kNesPatterns;
    rows[i++].file_pattern_count = 1;
    // The handheld Game Boy rows reuse the NES button table, as they have the same eight buttons.
    rows[i] = make("gbc", "GAME BOY COLOR", "ROM", kNesButtons, 8, 1, "Game Boy Color ROM (.gbc/.gb)");
    rows[i].screen_models = kGbScreens;
    rows[i].screen_model_count = 7;
    rows[i].file_patterns = kGbcPatterns;
    rows[i++].file_pattern_count = 2;
    rows[i] = make("gb", "GAME BOY", "ROM", kNesButtons, 8, 1, "Game Boy ROM (.gb/.gbc)");
    rows[i].screen_models = kGbScreens;
    rows[i].screen_model_count = 7;
    rows[i].file_patterns = kGbPatterns;
    rows[i++].file_pattern_count = 2;
    rows[i++] = make("nds", "NINTENDO DS", "ROM", kNdsButtons, 12, 1, "Nintendo DS ROM (.nds .srl)");
    rows[i++] = make("gamecube", "NINTENDO GAMECUBE", "disc image", kGamecubeButtons, 22, 4, "GameCube disc image");
    rows[i++] = make("wii", "NINTENDO WII", "Game", kWiiButtons, 15, 4, "Original Wii channel (.wad)");
    rows[i++] = make("3ds", "NINTENDO 3DS", "Cartridge", k3dsButtons, 16, 1, "Nintendo 3DS cartridge (.3ds .cci)");
    rows[i++] = make("3do", "3DO", "Disc", k3doButtons, 11, 1, "3DO disc image (.chd)");
    rows[i++] = make("smsgg", "MASTER SYSTEM", "ROM", kSmsButtons, 7, 1, "Master System / Game Gear ROM");
    rows[i++] = make("dreamcast", "SEGA DREAMCAST", "Disc", kDreamcastButtons, 15, 4,
                     "Dreamcast disc (.gdi, .chd, .cdi)");
    rows[i++] = make("xbox", "XBOX", "XBE", kXboxButtons, 16, 4, "Xbox executable (.xbe)");
    rows[i++] = make("vb", "VIRTUAL BOY", "ROM", kVbButtons, 14, 4, "Virtual Boy ROM (.vb .vboy .bin)");
  }
};

// A local static is built on the first call, and C++ makes other threads wait until it is done. It
// lives until the program ends, so row pointers can be kept. It is not const because the Sega CD
// row is written later.
Catalogue& catalogue() {
  static Catalogue c;
  return c;
}

// The names that choose each row, in the catalogue's order.
const char* const kRowNames[KUI_PLATFORM_ROW_COUNT][5] = {
    {"saturn", "sega saturn"},
    {"PHILIPS CD-I"},
    {"PLAYSTATION VITA"},
    {"PSP"},
    {"PLAYSTATION 2"},
    {"DREAMCAST BIOS"},
    {"PLAYSTATION"},
    {"SUPER NINTENDO"},
    {"NINTENDO 64"},
    {"SEGA GENESIS", "GENESIS", "SEGA 32X"},
    {"SEGA CD"},
    {"GAME BOY ADVANCE"},
    {"NINTENDO ENTERTAINMENT SYSTEM", "NINTENDO", "FAMICOM", "FAMICOM DISK SYSTEM"},
    {"GAME BOY COLOR"},
    {"GAME BOY"},
    {"NINTENDO DS"},
    {"NINTENDO GAMECUBE"},
    {"NINTENDO WII"},
    {"NINTENDO 3DS"},
    {"3DO"},
    {"MASTER SYSTEM", "GAME GEAR"},
    {"SEGA DREAMCAST"},
    {"xbox", "ogxbox"},
    {"VIRTUAL BOY"},
};

// Compares whole names, ignoring the case of the letters a to z whatever the locale: "Sega Saturn"
// matches "SEGA SATURN". The last test demands that both end together, so "GAME BOY" does not
// match "GAME BOY COLOR" and the order of the rows does not decide between them.
bool same_letters(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return *a == *b;
}

}  // namespace

// Counts how often the Sega CD row has been built. The only increment is inside the call_once
// below, so that code brings it to 1 at most.
int kui_sega_cd_builds = 0;

// The one way to a row. It gives null for an index out of range, and otherwise a pointer into the
// catalogue that is the same on every call.
const KuiPlatformRow* kui_platform_row_at(int index) {
  if (index < 0 || index >= KUI_PLATFORM_ROW_COUNT) return nullptr;
  Catalogue& c = catalogue();
  if (index == KUI_PLATFORM_ROW_SEGA_CD) {
    static std::once_flag once;
    // Threads asking at the same time wait here until the row is complete, so none of them sees it
    // zeroed or half copied. Later calls pass straight through.
    std::call_once(once, [&c] {
      // The copy keeps the Genesis platform_id, buttons, controller types, settings pages and file
      // patterns. Code that looks at platform_id alone cannot tell the two rows apart;
      // display_name and the two disc fields can.
      KuiPlatformRow r = c.rows[KUI_PLATFORM_ROW_GENESIS];
      r.display_name = "SEGA CD";
      r.media_noun = "Disc";
      r.disc_identity = 1;
      r.disc_checklist = 1;
      c.rows[KUI_PLATFORM_ROW_SEGA_CD] = r;
      ++kui_sega_cd_builds;
    });
  }
  return &c.rows[index];
}

// Chooses in three steps: the host's console name, then the options it offers, then the Super
// Nintendo row. It does not return null, so callers get a usable row even for a null host.
const KuiPlatformRow* kui_platform_row_for(const LauncherHostConfig* host) {
  if (!host) return kui_platform_row_at(KUI_PLATFORM_ROW_SNES);
  if (host->system_display_name && *host->system_display_name) {
    // Each row has five name slots and the unused ones are null, hence the check before comparing.
    // Several names may lead to one row: "SEGA 32X" gives the Genesis row, and plain "NINTENDO"
    // the NES row, not the Super Nintendo one.
    for (int i = 0; i < KUI_PLATFORM_ROW_COUNT; ++i)
      for (const char* name : kRowNames[i])
        if (name && same_letters(host->system_display_name, name)) return kui_platform_row_at(i);
  }
  // Reached only when the name is missing or unknown. Any one of these five offers is enough for
  // the PlayStation row: an unlisted name with bios_required set ends here, while the same name
  // with none of them set gets the Super Nintendo row. A known name wins over the offers.
  if (host->controller_types_offered || host->window_size_offered || host->renderer_offered || host->bios_required ||
      host->internal_resolution_offered)
    return kui_platform_row_at(KUI_PLATFORM_ROW_PSX);
  return kui_platform_row_at(KUI_PLATFORM_ROW_SNES);
}
