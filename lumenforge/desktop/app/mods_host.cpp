// The desktop host's side of the mods runtime: it is opened at start-up over
// "mods/preloaded", committed before the machine exists (so the MSU-1 pack and a
// requested battery RAM size are settled first), and every assembled pad word
// passes through its input transforms.
#include <cstdio>
#include <cstring>
#include <string>

#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/input/gamepads.h"
#include "lumenforge/desktop/launcher/launcher_records.h"
#include "lumenforge/desktop/rom/rom_verify.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/mods/mod_host_seam.h"
#include "lumenforge/mods/mod_provider.h"
#include "lumenforge/mods/mod_runtime_api.h"
#include "lumenforge/mods/xlate.h"
#include "lumenforge/ppu/ppu.h"

namespace {
bool g_mods_ready = false;

int host_rom_verify(void*, const char* path, const void* rows, int count, const char* expected, char* message,
                    size_t size) {
  return rom_verify_file(path, static_cast<const KnownRomRow*>(rows), count, expected, nullptr, nullptr, nullptr,
                         message, size);
}

void note_vram_write(uint16_t byte_address, uint8_t) { xlate_note_vram_write(uint16_t(byte_address >> 1)); }

// The launcher's Mods provider is the host's own providers composed with the
// runtime's, which is there only while the runtime is open.
KestrelLauncherCModProvider* launcher_runtime_provider(void*) { return snes_mod_runtime_provider(); }
KestrelLauncherCModProvider* launcher_compose(void*, KestrelLauncherCModProvider* a, KestrelLauncherCModProvider* b) {
  return mods_provider_compose(a, b);
}

uint16_t transform(uint32_t pad, int player) {
  const PadSlot* slot = pad_slot(player);
  ModInputContext ctx = {uint32_t(player), g_ram, 0, 0, 0, 0};
  if (slot && slot->device >= 0) {
    ctx.right_stick_x = slot->right_x;
    ctx.right_stick_y = slot->right_y;
    ctx.left_trigger = slot->left_trigger;
    ctx.right_trigger = slot->right_trigger;
  }
  return snes_mod_runtime_transform_input_c(uint16_t((pad >> (12 * player)) & 0x0FFF), &ctx);
}
}  // namespace

void start_mods(void) {
  const DesktopDescriptor* d = g_desktop.d;
  snes_mod_runtime_set_known_roms(g_desktop.known_roms.data(), int(g_desktop.known_roms.size()));
  static const ModRuntimeHost host = {nullptr, host_rom_verify};
  snes_mod_runtime_set_host(&host);
  snes_mod_runtime_install_machine_hooks();
  ppu_set_vram_write_hook(note_vram_write);
  static const LauncherModsLink link = {nullptr, launcher_runtime_provider, launcher_compose};
  launcher_set_mods_link(&link);
  if (!d->mod_game_id || !*d->mod_game_id) return;
  // Beside the executable, unless a configuration file was named: then relative.
  // Without a known folder of the executable there are no mods.
  char beside[1024];
  const char* root = "mods/preloaded";
  if (!g_desktop.config_path) {
    if (!path_next_to_app("mods/preloaded", beside, sizeof beside)) return;
    root = beside;
  }
  g_mods_ready = snes_mod_runtime_initialize_c(root, d->mod_game_id, d->rom_sha256 ? d->rom_sha256 : "") == 1;
  if (!g_mods_ready)
    fprintf(stderr, "mods: unavailable: %s\n", snes_mod_runtime_last_error());
  else  // the in-game launcher compares it before and after its run
    snprintf(g_desktop.mod_state_path, sizeof g_desktop.mod_state_path, "%s/state.toml", root);
}

void check_required_mods(void) {
  const char* const* ids = g_desktop.d->required_mod_ids;
  if (!ids) return;
  if (!g_mods_ready) desktop_fatal((std::string("Unable to start Mods: ") + snes_mod_runtime_last_error()).c_str());
  static const char kMissing[] =
      "Required mod files are missing. Extract the complete download into a new folder and try again. Keep your "
      "existing saves and settings.";
  KestrelLauncherCModProvider* p = snes_mod_runtime_provider();
  const int features = p && p->feature_count && p->feature_get ? p->feature_count(p->user_data) : 0;
  if (features < 1) desktop_fatal(kMissing);
  for (; *ids; ++ids) {
    bool found = false;
    for (int i = 0; i < features && !found; i++) {
      KestrelLauncherCModFeature f{};
      found = p->feature_get(p->user_data, i, &f) && strncmp(f.package_id, *ids, sizeof f.package_id) == 0;
    }
    if (!found) desktop_fatal(kMissing);
  }
}

bool commit_mods(int* status) {
  if (!g_mods_ready || snes_mod_runtime_commit_c(g_desktop.rom_path)) return true;
  fprintf(stderr, "mods: plan rejected: %s\n", snes_mod_runtime_last_error());
  *status = 1;
  return false;
}

void activate_mods(void) {
  if (g_mods_ready) snes_mod_runtime_activate_plugins_c();
}

uint32_t mods_transform_pads(uint32_t pad) {
  if (!g_mods_ready) return pad;
  uint32_t p1 = transform(pad, 0), p2 = transform(pad, 1);
  return (pad & 0xFF000000u) | p2 << 12 | p1;
}
