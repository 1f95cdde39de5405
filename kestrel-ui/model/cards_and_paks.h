// Memory cards (local card files the launcher keeps, or cards the host manages
// through its table) and controller paks (a cartridge and its save in a pak
// port).
#pragma once
#include "kestrel-ui/model/launcher_model.h"

#include <string>

// Local cards: the host reader's block summary of card 0 or 1.
void kui_card_summary_refresh(LauncherModel* m, int card);
uint16_t kui_memcard_block_mask(LauncherModel* m, int card);
bool kui_platform_has_cards(const LauncherModel* m);
int kui_memcard_count(const LauncherModel* m);
int kui_selected_memcard(const LauncherModel* m);
void kui_select_memcard(LauncherModel* m, int card);

// Host-managed card slots.
int kui_memcard_slot_count(const LauncherModel* m);
bool kui_memcard_host_paths(const LauncherModel* m);
// The host's name for a slot, whole, or "Card <n>" when it gives none (or has
// no such slot).
std::string kui_memcard_slot_name(const KestrelLauncherCMemoryCardHost* host, int slot);
bool kui_memcard_slot_enabled(const LauncherModel* m, int slot);
// mode 0 apply, 1 create then apply, 2 resolve a picked card then apply.
bool kui_set_memcard(LauncherModel* m, int slot, const char* path, int mode);
bool kui_pick_memcard(LauncherModel* m, int slot, const char* path);
void kui_set_memcard_path(LauncherModel* m, int slot, const char* path);
void kui_create_memcard(LauncherModel* m, int slot, const char* path);
void kui_toggle_memcard_slot(LauncherModel* m, int slot);
void kui_toggle_memcard_flag(LauncherModel* m, int slot);
void kui_memcard_sync_slot(LauncherModel* m, int slot);
void kui_memcard_resync_all(LauncherModel* m);
int kui_memcard_first_pending(const LauncherModel* m);

// Paks, ports 0 .. kui_pak_count - 1.
bool kui_check_pak_file(LauncherModel* m, int slot, const char* path, const char* other);
int kui_pak_count(const LauncherModel* m);
bool kui_pak_present(const LauncherModel* m, int port);
int kui_pak_kind(const LauncherModel* m, int port);
void kui_set_pak_kind(LauncherModel* m, int port, int kind);
void kui_toggle_pak(LauncherModel* m, int port);
void kui_set_pak_cartridge(LauncherModel* m, int port, const char* path);
void kui_set_pak_save(LauncherModel* m, int port, const char* path);
void kui_clear_pak(LauncherModel* m, int port);
void kui_pak_refresh(LauncherModel* m, int port);
void kui_sync_paks(LauncherModel* m);
int kui_first_pak_needing_files(const LauncherModel* m);
int kui_netplay_pak_lock();
void kui_set_netplay_pak_table(int lock, int32_t* table);
bool kui_file_nonempty(const char* path);
