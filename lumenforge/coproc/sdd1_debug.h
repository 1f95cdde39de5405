// The S-DD1's debug switches (LUMENFORGE_SDD1_DEBUG, LUMENFORGE_MMC_MAP).
#pragma once

bool sdd1_debug_on();
bool sdd1_mmc_map_on();
