// The host's config.ini bridge: the keys the launcher knows are read into the
// caller's settings block before the model is built and, when the run ends,
// exactly the keys whose words changed are written back in place. Also the
// boot timing marks.
#pragma once
#include "kestrel-ui/model/host_records.h"

struct HostConfigKeyRow {
  const char* section;
  const char* key;
  uint64_t settings_offset;  // bytes into LauncherSettings
  uint64_t size;             // bytes of a text value, 4 for numbers
  int64_t offer;             // offset of the 32-bit host flag, -1 always, -2 "NINTENDO WII" only
  uint32_t type;             // 0 integer, 1 boolean, 2 text, 3 renderer, 4 vsync, 5 aspect, 6 aspect index, 7 resolution
  int32_t minimum, maximum;
};

enum { KUI_HOST_CONFIG_KEY_COUNT = 450 };
const HostConfigKeyRow* kui_host_config_keys();

bool kui_host_uses_config_ini(const LauncherHostConfig* host);
bool kui_host_key_row_offered(const HostConfigKeyRow* row, const LauncherHostConfig* host);
void kui_import_host_config(LauncherSettings* settings, const LauncherHostConfig* host);
void kui_export_host_config(const LauncherSettings* now, const LauncherSettings* before,
                            const LauncherHostConfig* host);
void kui_boot_timing_mark(const char* label);
