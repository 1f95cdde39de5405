// The platform catalogue: the console rows and the row a host's console name
// chooses.
#pragma once
#include "kestrel-ui/model/host_records.h"

enum {
  KUI_PLATFORM_ROW_SATURN = 0,
  KUI_PLATFORM_ROW_PSX = 6,
  KUI_PLATFORM_ROW_SNES = 7,
  KUI_PLATFORM_ROW_GENESIS = 9,
  KUI_PLATFORM_ROW_SEGA_CD = 10,
  KUI_PLATFORM_ROW_NES = 12,
  KUI_PLATFORM_ROW_COUNT = 24,
};

// Row i of the catalogue (null outside 0..23). The SEGA CD row is built from the
// genesis row the first time it is asked for.
const KuiPlatformRow* kui_platform_row_at(int index);
// The row the host's system display name chooses (ASCII case ignored, first
// match); without a match the host's video and BIOS offers pick psx or snes;
// without a host, snes.
const KuiPlatformRow* kui_platform_row_for(const LauncherHostConfig* host);
// How many times the SEGA CD row was built in this process.
extern int kui_sega_cd_builds;
