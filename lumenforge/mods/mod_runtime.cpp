// The runtime record, the failure reporter, the callback and plugin registries,
// the per-frame walks and the small operations of the plain interface.
#include "lumenforge/mods/mod_runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/machine/mod_runtime_hooks.h"
#include "lumenforge/mods/mod_host_seam.h"
#include "lumenforge/mods/mod_state_file.h"
#include "lumenforge/mods/mod_text.h"

namespace {
// Keeps the callbacks that plugins register and runs them at activation, on each frame, on APU
// writes and on input. Activation empties the frame, APU and input lists, runs the reset
// callbacks, then calls the committed plan's plugins, which can register their callbacks anew.
// Most operations run under the runtime lock through mod_guarded, which turns an exception into a
// fallback value, while the walks index the lists without a lock and catch exceptions themselves.
// The remaining functions answer small queries about the catalog, the preferences and the battery
// RAM request.
struct Registries {
  std::vector<ModFrameCallback> frame;
  std::vector<ModResetCallback> reset;
  std::vector<ModApuWriteCallback> apu;
  std::vector<ModInputTransform> input;
  std::map<std::string, ModPluginEntry> plugins;
  uint32_t sram_request = 0;
  const void* known_rows = nullptr;
  int known_count = 0;
  uint32_t known_generation = 0;
  ModRuntimeHost host = {};
};

// Built on first use, so registration from another file's static initializer finds it already
// constructed.
Registries& registries() {
  static Registries r;
  return r;
}

// Keeps registration order, which is also call order. A duplicate is not added again but still
// gives 1; null or a failed allocation gives 0.
template <typename Fn>
int add_unique(std::vector<Fn>& list, Fn fn, const char* operation) {
  if (!fn) return 0;
  return mod_guarded(operation, 0, [&] {
    if (std::find(list.begin(), list.end(), fn) == list.end()) list.push_back(fn);
    return 1;
  });
}

// Call it only from inside a catch block: the bare throw rethrows the exception being handled, and
// with none active it ends the process.
void report_walk_failure(const char* operation) {
  try {
    throw;
  } catch (const std::exception& e) {
    mod_failure_report(operation, e.what());
  } catch (...) {
    mod_failure_report(operation, "unknown exception");
  }
}

int register_plugin(const char* name, ModActivationCallback callback, bool presentation) {
  if (!name || !callback || !mod_is_identifier(name)) return 0;
  return mod_guarded(presentation ? "snes_mod_register_presentation_plugin" : "snes_mod_register_activation_plugin", 0,
                     [&] {
                       auto& plugins = registries().plugins;
                       auto it = plugins.find(name);
                       // The first callback under a name keeps it. Registering the same pair again
                       // succeeds, a different callback is refused.
                       if (it != plugins.end() && it->second.callback != callback) return 0;
                       ModPluginEntry& e = plugins[name];
                       e.callback = callback;
                       // The mark is only ever set: a later plain registration of the same pair
                       // leaves the plugin marked as presentation.
                       if (presentation) e.presentation = true;
                       return 1;
                     });
}

// These adapters ignore the context pointer because their state lives in the process-wide
// registries.
uint32_t hook_sram_size(void*) { return snes_mod_runtime_sram_size(); }
bool hook_filter_apu_write(void*, uint16_t address, uint8_t value) {
  return snes_mod_runtime_filter_apu_write_c(address, value) != 0;
}
void hook_frame_tick(void*) { snes_mod_runtime_frame_tick_c(); }
}  // namespace

ModRuntime& mod_runtime() {
  static ModRuntime rt;
  return rt;
}

std::recursive_mutex& mod_runtime_mutex() {
  static std::recursive_mutex m;
  return m;
}

void mod_failure_report(const char* operation, const char* text) {
  std::fprintf(stderr, "mods: %s failed: %s\n", operation, text);
  // Building the text can itself throw, and this runs inside exception handlers, so a second
  // failure is dropped after the line on standard error.
  try {
    mod_runtime().error = std::string("Mods are unavailable: ") + text;
  } catch (...) {
  }
}

// The pointer leads into a map node, which later registrations do not move.
const ModPluginEntry* mod_plugin_lookup(const std::string& id) {
  auto& plugins = registries().plugins;
  auto it = plugins.find(id);
  return it == plugins.end() ? nullptr : &it->second;
}

const void* mod_known_rom_rows() { return registries().known_rows; }
int mod_known_rom_count() { return registries().known_count; }
uint32_t mod_known_rom_generation() { return registries().known_generation; }

// The struct is copied, so the caller's need not outlive the call, but what its pointers refer to
// must. Null restores an empty host without callbacks.
void snes_mod_runtime_set_host(const ModRuntimeHost* host) { registries().host = host ? *host : ModRuntimeHost{}; }
const ModRuntimeHost& mod_runtime_host() { return registries().host; }

extern "C" {

int snes_mod_runtime_initialize_c(const char* mods_root, const char* game_id, const char* rom_sha256) {
  return mod_guarded("snes_mod_runtime_initialize_c", 0, [&] {
    std::string error;
    return mod_state_load(mods_root ? mods_root : "mods", game_id ? game_id : "", rom_sha256 ? rom_sha256 : "", &error)
               ? 1
               : 0;
  });
}

const char* snes_mod_runtime_last_error(void) {
  std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
  // The pointer leads into the runtime's own string and the lock ends on return, so the text holds
  // only until the error next changes.
  return mod_runtime().error.c_str();
}

void snes_mod_runtime_set_known_roms(const void* rows, int count) {
  std::lock_guard<std::recursive_mutex> lock(mod_runtime_mutex());
  Registries& r = registries();
  // Only the pointer is kept, so the rows must outlive their use. Pointer and count are normalised
  // together: either both are usable or they are null and 0.
  r.known_rows = rows && count > 0 ? rows : nullptr;
  r.known_count = rows && count > 0 ? count : 0;
  // Counts up even when the same rows are handed over again, which makes mod_resource_check renew
  // its cached rejection texts.
  r.known_generation++;
}

int snes_mod_runtime_request_sram_size(uint32_t bytes) {
  Registries& r = registries();
  // Accepts powers of two from 1 KiB to 128 KiB: 8192 & 8191 is 0 and passes, 6144 & 6143 is 4096
  // and is refused.
  if (bytes < 1024 || bytes > 131072 || (bytes & (bytes - 1)) != 0) return 0;
  // The first size stands until the next activation clears it; asking for the same size again
  // succeeds, another size fails.
  if (r.sram_request != 0 && r.sram_request != bytes) return 0;
  r.sram_request = bytes;
  return 1;
}

uint32_t snes_mod_runtime_sram_size(void) { return registries().sram_request; }

void snes_mod_runtime_set_cosmetic_allow_c(const char* allowlist) {
  mod_guarded_void("snes_mod_runtime_set_cosmetic_allow_c", [&] {
    std::string text = allowlist ? allowlist : "";
    ModRuntime& rt = mod_runtime();
    // Leaving early on unchanged text keeps repeated calls from printing the log line again.
    if (text == rt.cosmetic_allow) return;
    rt.cosmetic_allow = text;
    std::fprintf(stderr, "mods: cosmetic allowlist = %s\n", text.empty() ? "(nothing exempt)" : text.c_str());
  });
}

size_t snes_mod_runtime_get_cosmetic_allow(char* buffer, size_t size) {
  return mod_guarded("snes_mod_runtime_get_cosmetic_allow", size_t(0), [&] {
    const std::string& text = mod_runtime().cosmetic_allow;
    mod_copy_text_out(buffer, size, text);
    // The full length, even if the copy was cut, so a caller can compare it with its buffer size.
    return text.size();
  });
}

int snes_mod_runtime_have_package_c(const char* package_id, const char* version, char* name, size_t size) {
  if (name && size) name[0] = 0;
  return mod_guarded("snes_mod_runtime_have_package_c", 0, [&] {
    // -1 means that the package is unknown, 0 that it is there without the requested version. An
    // exception also gives 0.
    if (!package_id) return -1;
    const ModRuntime& rt = mod_runtime();
    auto it = rt.catalog.find(package_id);
    if (it == rt.catalog.end() || it->second.empty()) return -1;
    // The name comes from the first version in text order, not the requested one, so it is filled
    // in even when that version is absent.
    const ModPackage& first = it->second.begin()->second;
    mod_copy_text_out(name, size, first.name.empty() ? first.id : first.name);
    if (!version || !*version) return 1;
    return it->second.count(version) ? 1 : 0;
  });
}

int snes_mod_runtime_list_packages(ModPlanRow* rows, int capacity) {
  if (!rows || capacity <= 0) return 0;
  return mod_guarded("snes_mod_runtime_list_packages", 0, [&] {
    const ModRuntime& rt = mod_runtime();
    if (!rt.initialized) return 0;
    int n = 0;
    for (const auto& [id, versions] : rt.catalog)
      for (const auto& [ver, pkg] : versions) {
        if (pkg.builtin) continue;
        if (n >= capacity) return n;
        // The limits are the row's field sizes less the terminator. A longer id or version is
        // skipped, since a cut one would no longer identify the package.
        if (id.size() > 95 || ver.size() > 31) continue;
        ModPlanRow& row = rows[n];
        // Also leaves the features text empty, as it is not filled in here.
        std::memset(&row, 0, sizeof row);
        mod_copy_text_whole(row.package_id, sizeof row.package_id, id);
        mod_copy_text_whole(row.version, sizeof row.version, ver);
        mod_copy_text_whole(row.name, sizeof row.name, pkg.name.empty() ? id : pkg.name);
        n++;
      }
    return n;
  });
}

int snes_mod_runtime_save_preferences_c(void) {
  return mod_guarded("snes_mod_runtime_save_preferences_c", 0, [&] {
    ModRuntime& rt = mod_runtime();
    if (!rt.initialized) return 0;
    return mod_state_save(rt, &rt.error) ? 1 : 0;
  });
}

// For blocks from the malloc family only; null does nothing.
void snes_mod_runtime_free(void* block) { std::free(block); }

int snes_mod_runtime_package_root_c(const char* package_id, const char* version, char* buffer, size_t size) {
  if (buffer && size) buffer[0] = 0;
  if (!size || !package_id || !buffer) return 0;
  return mod_guarded("snes_mod_runtime_package_root_c", 0, [&] {
    const ModRuntime& rt = mod_runtime();
    if (!rt.initialized) return 0;
    // A null or empty version asks for the effective version of the package.
    const ModPackage* pkg = version && *version ? mod_catalog_version(rt, package_id, version)
                                                : mod_catalog_find_package(rt, package_id);
    return pkg && mod_copy_text_whole(buffer, size, pkg->root.string()) ? 1 : 0;
  });
}

void snes_mod_runtime_frame_tick_c(void) {
  const auto& list = registries().frame;
  // The count is taken once, so a callback added during the walk first runs on the next frame.
  // Indexing survives a reallocation by such an addition, but activation clears the list and must
  // not run from inside a callback.
  for (size_t i = 0, n = list.size(); i < n; i++) {
    try {
      list[i]();
    } catch (...) {
      report_walk_failure("snes_mod_runtime_frame_tick_c");
      // One exception ends this frame's walk, skipping the later callbacks; the next frame starts
      // again from the first.
      return;
    }
  }
}

int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value) {
  const auto& list = registries().apu;
  for (size_t i = 0, n = list.size(); i < n; i++) {
    try {
      // The first callback to return nonzero decides, and those after it do not see the write.
      if (list[i](address, value)) return 1;
    } catch (...) {
      report_walk_failure("snes_mod_runtime_filter_apu_write_c");
      return 0;
    }
  }
  return 0;
}

uint16_t snes_mod_runtime_transform_input_c(uint16_t buttons, const ModInputContext* context) {
  const auto& list = registries().input;
  for (size_t i = 0, n = list.size(); i < n; i++) {
    try {
      // Each transform receives the result of the one before, cut to the low 12 bits: 0xF003
      // becomes 0x0003. With no transform registered the buttons pass through unmasked.
      buttons = uint16_t(list[i](buttons, context) & 0x0FFF);
    } catch (...) {
      report_walk_failure("snes_mod_runtime_transform_input_c");
      // Keeps what the earlier transforms produced; the one that threw contributes nothing.
      return buttons;
    }
  }
  return buttons;
}

void snes_mod_runtime_activate_plugins_c(void) {
  mod_guarded_void("snes_mod_runtime_activate_plugins_c", [&] {
    ModRuntime& rt = mod_runtime();
    if (!rt.initialized) return;
    Registries& r = registries();
    // Must come before the callbacks below, or their registrations would be wiped. The reset list
    // stays, so reset callbacks carry over to the next activation.
    r.frame.clear();
    r.apu.clear();
    r.input.clear();
    r.sram_request = 0;
    // Walks a copy because a callback may register another one, which could reallocate the list;
    // the recursive lock lets it do so on this thread.
    std::vector<ModResetCallback> resets = r.reset;
    for (ModResetCallback cb : resets) cb();
    // Copied for the same reason: a callback that calls back into the runtime cannot disturb this
    // loop. An exception from a callback ends the activation, and what was registered before it
    // stays.
    std::vector<PluginClaim> claims = rt.committed_plan.claims;
    for (const PluginClaim& c : claims)
      if (c.callback) c.callback();
  });
}

int snes_mod_register_frame_callback(ModFrameCallback callback) {
  return add_unique(registries().frame, callback, "snes_mod_register_frame_callback");
}
int snes_mod_register_reset_callback(ModResetCallback callback) {
  return add_unique(registries().reset, callback, "snes_mod_register_reset_callback");
}
int snes_mod_register_apu_write_callback(ModApuWriteCallback callback) {
  return add_unique(registries().apu, callback, "snes_mod_register_apu_write_callback");
}
int snes_mod_register_input_transform(ModInputTransform transform) {
  return add_unique(registries().input, transform, "snes_mod_register_input_transform");
}
int snes_mod_register_activation_plugin(const char* name, ModActivationCallback callback) {
  return register_plugin(name, callback, false);
}
int snes_mod_register_presentation_plugin(const char* name, ModActivationCallback callback) {
  return register_plugin(name, callback, true);
}

void snes_mod_runtime_install_machine_hooks(void) {
  // Static because the machine core is given its address, which must stay valid after this
  // function returns.
  static const ModRuntimeHooks hooks = {nullptr, hook_sram_size, hook_filter_apu_write, hook_frame_tick};
  machine_set_mod_runtime_hooks(&hooks);
}

}  // extern "C"
