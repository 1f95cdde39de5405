// The title's frame operations and descriptor hooks (see title_ops.h).
#include "src/title/title_ops.h"

#include "lumenforge/frame/beam_scheduler.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/machine/title_hooks.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "src/title/encounter_rate.h"
#include "src/title/field_record.h"
#include "src/title/comfort_settings.h"
#include "src/title/layer_builder.h"
#include "src/title/recorders.h"
#include "src/title/screen_modes.h"
#include "src/title/thread_pinning.h"

namespace {

GameInfo make_game_info() {
  GameInfo g{};
  g.id = "starwardsaga";
  g.run_frame = sws_run_frame;
  g.on_field_done = sws_on_field_done;
  g.save_prefix = "save";
  g.state_save_extra = beam_state_save;
  g.state_load_extra = beam_state_load;
  g.after_state_load = beam_state_after_load;
  g.on_variant_activate = sws_on_reset;
  g.on_reset = sws_on_reset;
  g.state_envelope_name = beam_state_envelope_name;
  g.state_accept = beam_state_accept;
  return g;
}
const GameInfo kGameInfo = make_game_info();

int g_title_rom = -1;

}  // namespace

const GameInfo* sws_game_info() { return &kGameInfo; }

void sws_run_frame() { beam_run_frame(); }

void sws_on_field_done() {
  layer_builder_finish();
  const int layers_on = layers_mode();
  PpuFieldRecord* record = field_record_capture(layers_on);
  flash_log_field(record);
  layer_builder_start(record);
}

void sws_on_reset() { beam_scheduler_reset(); }

void sws_screen_setup() {
  comfort_settings_load();
  sws_apply_screen();
}

double sws_field_rate() {
  (void)sws_pictures_per_second();
  return sws_pictures_per_second() == 240 ? 59.94 : 0.0;
}

int sws_second_core_wanted() {
  return sws_second_core_choice() && (sws_tv_mode() || sws_pictures_per_second() > 60) ? 1 : 0;
}

void sws_guest_thread_start(int role) { pin_thread(role); }

void sws_after_frame(const DesktopFrameTiming*) {
  sws_motion_record();
  sws_encounter_count();
}

// The title watches neither work-RAM writes nor interpreted instructions, so
// every slot of its seam is null: the machine's write paths and interpreter
// loop then pay one load and branch instead of a call into an empty function
// (and compiled code keeps its inline work-RAM stores). A slot gets a function
// only when the title has something to do there.
void sws_install_title_hooks() {
  static const TitleHooks hooks = {nullptr, nullptr, nullptr, nullptr, nullptr};
  machine_set_title_hooks(&hooks);
}

namespace {
// The module of compiled entries, whose image is the title's; null in a build without them.
ProgramModule* title_module() {
  ProgramModule* module = program_module_active();
  return module ? module : program_module_find("main");
}
}  // namespace

void sws_decide_title_rom() {
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cart->rom || !cart->rom_length) {
    g_title_rom = -1;  // no machine yet: decided with the next one
    return;
  }
  ProgramModule* module = title_module();
  if (module)
    g_title_rom = program_module_matches_image(module, cart->rom, cart->rom_length) ? 1 : 0;
  else
    g_title_rom = sws_rate_table_valid() ? 1 : 0;
}

bool sws_title_image(const uint8_t* image, size_t length) {
  if (!image || !length) return false;
  ProgramModule* module = title_module();
  if (module) return program_module_matches_image(module, image, uint32_t(length));
  return sws_rate_table_valid_in(image, length);
}

bool sws_title_rom() {
  if (g_title_rom < 0) sws_decide_title_rom();
  return g_title_rom == 1;
}

bool sws_other_rom() {
  if (g_title_rom < 0) sws_decide_title_rom();
  return g_title_rom == 0;
}

void sws_set_title_rom_for_test(int on) { g_title_rom = on; }
