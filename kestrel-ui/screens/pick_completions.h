// The small completions that hand a picked path to one model operation: the
// system files, the console key, the system media, a device row's storage
// image, the MSU-1 pack, the HD texture pack and the ROM patch. Each captures
// what it needs when the request is built and does nothing on a cancel (the
// last three nothing on an empty path either).
#pragma once
#include "kestrel-ui/model/host_records.h"

#include <functional>
#include <string>

struct LauncherModel;

using KuiPickCompletion = std::function<void(const char*)>;

KuiPickCompletion kui_bios_file_completion(LauncherModel* m);
KuiPickCompletion kui_system_file_completion(LauncherModel* m, const char* name);
KuiPickCompletion kui_console_key_completion(LauncherModel* m);
KuiPickCompletion kui_system_media_completion(LauncherModel* m);
KuiPickCompletion kui_peripheral_image_completion(LauncherModel* m, int row, const KestrelLauncherCPeripheralConfig& config);
KuiPickCompletion kui_msu1_completion(LauncherModel* m);
KuiPickCompletion kui_hd_texture_pack_completion(LauncherModel* m);
KuiPickCompletion kui_rom_patch_completion(LauncherModel* m);
