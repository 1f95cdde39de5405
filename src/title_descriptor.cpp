// Starward Saga's desktop descriptor. Until the title layer exists, frames run
// through the machine's frame driver, which runs any cartridge in the
// interpreter floor.
#include "src/title_descriptor.h"

#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/machine/game_info.h"
#include "src/title_rules.h"

namespace {
// Placeholder for the descriptor's required record; the provider below supplies
// the live one.
GameInfo g_placeholder = {};

const GameInfo* frame_driver_record() {
  GameInfo* info = frame_driver_game_info("starwardsaga");
  frame_driver_reset();
  return info;
}

DesktopDescriptor make_descriptor() {
  DesktopDescriptor d{};
  d.display_name = "Starward Saga";
  d.window_title = "Starward Saga";
  d.region_label = "USA";
  d.rom_file_name = "Starward Saga (U) (V1.1).smc";
  // The digests of the expected dump come with the generated code; without them
  // every image is accepted.
  d.rom_sha256 = nullptr;
  d.rom_crc32 = nullptr;
  d.mod_game_id = "starwardsaga-usa";
  d.version = "0.1.0";
  d.battery_path = "saves/save.srm";
  d.game_info = &g_placeholder;
  d.game_info_provider = frame_driver_record;
  // The title's rules in the core apply to the title's ROM only.
  d.on_machine_created = starward_rules_follow_rom;
  d.player_count = 2;
  return d;
}
const DesktopDescriptor kDescriptor = make_descriptor();
}  // namespace

const DesktopDescriptor* starward_descriptor() { return &kDescriptor; }
