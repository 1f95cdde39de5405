// The cartridge's battery RAM in "save.srm" of the current save folder. A store
// never leaves a half-written "save.srm": the new bytes are written and synced
// under a unique name and renamed whole to "save.srm.tmp" (so no other writer
// can leave it half written), "save.srm.bak" is refreshed from the old file by
// a hard link (a copy on a file system without links), so that the old file
// stays in place (where neither can be made, the old file is renamed to it and
// put back if the publish fails), and
// "save.srm.tmp" is renamed over the old file. The ".bak" is refreshed only at
// a run's first store, so it keeps the save the run started from; when the old
// file can become it neither way, the store stops and both stay as they were.
// A "save.srm" that was short (beside a whole ".bak", which then serves
// the load) or unreadable at the load is kept as "save.srm.short-N" or
// "save.srm.unreadable-N" before the first store replaces it; a short file
// never becomes the ".bak" over a whole one. Stores need the save folder's lock
// (save_folder_lock.h). A copy whose folder lock was refused or cannot be used
// (save_folder_lock_contested) never stores over a save.srm that changed since
// it loaded it (size and content digest; mtime for a file it cannot read) and
// never rotates it into ".bak": its battery RAM goes to "save.srm.conflict-N"
// instead, for the rest of the run. So does the last store of a run that
// another copy's lock still keeps out. Each failure and each such file is told
// on standard error where it happens; the host is told nothing.
#pragma once
#include <cstdint>

// Over the machine's battery RAM (machine_battery_ram); nothing without one.
void battery_save_load();
void battery_save_store();
bool battery_save_write();
// Called on the main thread once per pass with no guest field running: stores
// the battery RAM when its bytes changed and then stayed unchanged for 60
// fields. The game's own save is then on disk about a second after the game
// wrote it, as on the cartridge, and a crash, a kill or a power cut no longer
// loses every save the player made in the run.
void battery_save_tick(uint32_t fields);

// The same over a given buffer (tests, tools).
void battery_save_load_into(uint8_t* ram, uint32_t size);
bool battery_save_write_from(const uint8_t* ram, uint32_t size);
void battery_save_tick_over(const uint8_t* ram, uint32_t size, uint32_t fields);

void battery_save_migrate_legacy(const char* game_id);
// Writes data over path, keeping the previous file as path + ".bak".
bool file_replace_with_backup(const char* path, const uint8_t* data, uint64_t length);

// A new run: the next store refreshes ".bak" again and the change watch
// starts over.
void battery_save_reset_run();
