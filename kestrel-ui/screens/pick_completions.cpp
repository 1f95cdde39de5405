/*
 * Builds the callbacks that pass a picked path on to the model. They run after the function that
 * built them has returned, so they hold copies of their other arguments but only a pointer to the
 * model, which therefore has to outlive them.
 */
#include "kestrel-ui/screens/pick_completions.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/devices_and_dlc.h"
#include "kestrel-ui/model/game_options.h"
#include "kestrel-ui/model/game_sources.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"

#include <cstring>

KuiPickCompletion kui_bios_file_completion(LauncherModel* m) {
  return [m](const char* path) {
    if (path) kui_set_bios_path(m, path);
  };
}

KuiPickCompletion kui_system_file_completion(LauncherModel* m, const char* name) {
  // The caller's name may be gone when the picker answers, so the text is copied; a null name
  // becomes an empty string.
  std::string owned = name ? name : "";
  return [m, owned](const char* path) {
    if (path) kui_set_system_file(m, owned.c_str(), path);
  };
}

KuiPickCompletion kui_console_key_completion(LauncherModel* m) {
  return [m](const char* path) {
    if (path) kui_set_console_key(m, path);
  };
}

KuiPickCompletion kui_system_media_completion(LauncherModel* m) {
  return [m](const char* path) {
    if (path) kui_start_disc_prepare(m, path);
  };
}

KuiPickCompletion kui_peripheral_image_completion(LauncherModel* m, int row, const KestrelLauncherCPeripheralConfig& c) {
  KestrelLauncherCPeripheralConfig config = c;
  // Mutable because the captured configuration receives the path when the callback runs.
  return [m, row, config](const char* path) mutable {
    if (!path || !m) return;
    // The terminator needs a byte too: a 256-byte field would take 255 characters and refuse 256.
    // Refusing avoids attaching a shortened path that names another file.
    if (strlen(path) >= sizeof config.image_path) {
      // The row is checked at this point because the rows may have changed while the picker was
      // open.
      if (m->host.device_rows && row >= 0 && row < m->host.device_row_count)
        kui_copy_str(m->host.device_rows[row].message, sizeof m->host.device_rows[row].message,
                     "The image path is too long.");
      return;
    }
    kui_copy_str(config.image_path, sizeof config.image_path, path);
    kui_attach_device(m, row, &config);
  };
}

KuiPickCompletion kui_msu1_completion(LauncherModel* m) {
  return [m](const char* path) {
    if (path && *path) kui_set_msu1_path(m, path);
  };
}

KuiPickCompletion kui_hd_texture_pack_completion(LauncherModel* m) {
  return [m](const char* path) {
    if (path && *path) kui_set_hd_texture_pack(m, path);
  };
}

KuiPickCompletion kui_rom_patch_completion(LauncherModel* m) {
  return [m](const char* path) {
    if (path && *path) kui_set_rom_patch_file(m, path);
  };
}
