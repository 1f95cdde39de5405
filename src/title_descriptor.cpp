// Starward Saga's desktop descriptor: every ROM runs under the beam scheduler,
// each field re-rendered from the picture history; the title layer's hooks
// fill the rest.
#include "src/title_descriptor.h"

#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/saves/save_paths.h"
#include "src/title/battle_speed.h"
#include "src/title/comfort_menu.h"
#include "src/title/dash.h"
#include "src/title/layer_present.h"
#include "src/title/screen_modes.h"
#include "src/title/title_ops.h"
#include "src/title_rules.h"

namespace {
// After the ROM is loaded: the core's title rules and the title layer's
// game-touching hooks follow whether it is the title's ROM. They are the
// title's own (its PEA rule, idle loops and hooks on its RAM): on any other
// image, a public test ROM among them, the machine stays the plain console.
void on_machine_created() {
  starward_rules_follow_rom();
  sws_decide_title_rom();
  sws_install_title_hooks();
}

bool title_image_check(void*, const uint8_t* image, size_t length) { return sws_title_image(image, length); }
}  // namespace

DesktopDescriptor starward_make_descriptor() {
  // The title's image keeps the title's save folder; any other ROM one of its own.
  static const SaveTitleCheck title_check = {nullptr, title_image_check};
  save_set_title_check(&title_check);
  DesktopDescriptor d{};
  d.display_name = "Starward Saga";
  d.window_title = "Starward Saga";
  d.region_label = "USA";
  d.rom_file_name = "Starward Saga (U) (V1.1).smc";
  // The digests of the expected dump come with the generated code; without them
  // every image is accepted.
  const char* sha256 = nullptr;
  const char* crc32 = nullptr;
  if (!program_module_image_text(program_module_find("main"), &sha256, &crc32)) sha256 = crc32 = nullptr;
  d.rom_sha256 = sha256;
  d.rom_crc32 = crc32;
  d.mod_game_id = "starwardsaga-usa";
  d.version = "0.1.0";
  d.battery_path = "saves/save.srm";
  d.game_info = sws_game_info();
  d.player_count = 2;
  d.on_screen_setup = sws_screen_setup;
  d.before_fields = sws_dash_tick;
  d.after_frame = sws_after_frame;
  d.present_hook = sws_present_layers;
  d.display_rate_check = sws_display_rate_check;
  d.second_core_wanted = sws_second_core_wanted;
  d.present_lines_hook = reinterpret_cast<void*>(sws_present_layers_lines);
  d.guest_thread_start = sws_guest_thread_start;
  d.field_rate = sws_field_rate;
  d.game_menu = comfort_menu_ops();
  d.fields_per_picture = sws_battle_fields_per_picture;
  d.on_machine_created = on_machine_created;
  return d;
}

const DesktopDescriptor* starward_descriptor() {
  static const DesktopDescriptor d = starward_make_descriptor();
  return &d;
}
