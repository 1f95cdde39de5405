// Every fixed address, tile number and threshold of Starward Saga that the
// title layer relies on, in one place. Work-RAM addresses are offsets in bank
// $7E; ROM addresses are 24-bit CPU addresses of the supported image.
#pragma once
#include <cstdint>

namespace title {

// ---- Work RAM ----
constexpr uint32_t kWramBattle = 0x0685;         // non-zero while a battle runs
constexpr uint32_t kWramStepCounter = 0x0686;    // +1 per step
constexpr uint32_t kWramWalkDirection = 0x06AB;  // 1..4 for the step being taken, 0 none
constexpr uint32_t kWramWalkSpeed = 0x06AC;      // 0 normal, 1 twice as fast
constexpr uint32_t kWramWalkSpeedAck = 0x067B;   // cleared whenever the speed changes
constexpr uint32_t kWramScripted = 0x06B1;       // non-zero while a script moves the party
constexpr uint32_t kWramDashBlock = 0x1704;      // non-zero: no dash; 6 = airship
constexpr uint32_t kWramMapType = 0x1700;        // 3 towns and dungeons, below 3 world maps
constexpr uint32_t kWramMapId = 0x1702;
constexpr uint32_t kWramParallax = 0x0FE4;       // bits 6-7 factor, bit 2 x, bit 1 y
constexpr uint32_t kWramParallaxOff = 0x06C9;    // non-zero: no parallax
constexpr uint32_t kWramRunning = 0x0140;
constexpr uint32_t kWramEffect = 0x06E3;
constexpr uint8_t kMapTypeTown = 3;
constexpr uint8_t kAirshipDashBlock = 6;
constexpr uint32_t kZoomTable = 0x7F2000;         // 224 u16 perspective scales
constexpr uint32_t kZoomTableAirship = 0x7F4200;  // used while $1704 is 6

// ---- ROM ----
constexpr uint32_t kRateTable = 0x0EC300;  // battles per 256 steps, world map first
constexpr uint32_t kRateTableSize = 578;
constexpr uint32_t kRateTableSum = 1641;
constexpr uint32_t kEncounterCheck = 0x008978;  // LDA $0E:C300,X
constexpr uint8_t kEncounterCheckBytes[4] = {0xBF, 0x00, 0xC3, 0x0E};

// The two walking routines (ordinary maps, world maps) and their compiled names.
constexpr uint16_t kWalkMapLo = 0xA723, kWalkMapHi = 0xA821;
constexpr uint16_t kWalkWorldLo = 0xA966, kWalkWorldHi = 0xAA5E;
constexpr const char* kWalkMapEntry = "bank_00_A723";
constexpr const char* kWalkWorldEntry = "bank_00_A966";
constexpr int kDashReportsMax = 5;

// ---- Battle fast-forward ----
constexpr uint16_t kBattleCursorTile = 0x14A;
constexpr int kBattleCursorSprites = 6;
constexpr int kBattleMenuHold = 30;
constexpr int kBattleSpeedMax = 3;
constexpr uint8_t kBattleMainScreen = 0x1F;

// ---- Menu boxes (mode 0 text boxes) ----
constexpr uint16_t kBoxTopLeft = 247, kBoxTop = 248, kBoxTopRight = 249, kBoxLeft = 250, kBoxRight = 251;
constexpr uint16_t kBoxBottomLeft = 252, kBoxBottom = 253, kBoxBottomRight = 254, kBoxInside = 255;

// ---- Layer builder ----
constexpr int kMaxStep = 8;             // larger steps do not glide
constexpr int kWindowPixelsMax = 32;    // window pixels taken from the PPU picture
constexpr int kMaxScrollPairs = 8;      // distinct scroll pairs of a single-scroll BG
constexpr int kSpriteGroups = 12;
constexpr int kWrongReports = 20;
constexpr int kShakeHold = 12;          // fields a battle shake is held
constexpr int kFlashHoldMax = 6;        // flash fields held in a row
constexpr int kStartHoldMax = 90;       // calm battle start hold, fields
constexpr int kStartFadeFrom = 17, kStartFadeTo = 40;
constexpr int kMistPairs = 1792;
constexpr int kFlashColours = 64, kFlashColourDiff = 1280, kFlashLuma = 20, kFlashLumaColours = 32;
constexpr int kZoomTableMin = 401, kZoomTableMax = 3999;
constexpr int kSingleScrollEighths = 7;  // share of the lines a single-scroll BG's pair covers
constexpr int kBattleHudTop = 176;       // battle sprites at y 176..223 stay with the screen
constexpr int kFlashKeyLine = 112;       // the line whose registers key a flash

// ---- Airship view ----
constexpr int kAirshipOwnSprites = 30;  // sprites 0..29 are checked for standing still
constexpr int kAirshipCentreX0 = 92, kAirshipCentreX1 = 148, kAirshipCentreY = 153;
constexpr int kAirshipTopY = 64, kAirshipTopIndex = 120;
constexpr int kZoomFitRadius = 12;       // lines on each side of the weighted fit
constexpr int kZoomLineTolerance = 10;   // a line this far from the fitted curve ends the easing
constexpr int kZoomSmoothTolerance = 6;  // a smoothed scale replaces M7A only this close
constexpr int kAirshipStepMax = 32, kAirshipOffsetMax = 64;

// ---- Recorders ----
constexpr int kFlashSampleLine = 60;         // the line whose registers the flash log writes
constexpr int kFlashThumbLuma = 6, kFlashThumbChanged = 4778, kFlashThumbsMax = 3000;
constexpr double kLatePause = 0.4, kLatePeriods = 1.5, kLateBy = 0.016;  // seconds, periods, seconds

}  // namespace title
