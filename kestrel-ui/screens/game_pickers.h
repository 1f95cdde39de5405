// The file choices of everything that makes up the game: the game image, the
// host's game sources, a native save to import and the discs of the setup
// wizard, each a FilePickRequest whose completion hands the path to the model.
#pragma once
#include "kestrel-ui/screens/file_pick.h"

void kui_game_file_request(FilePickRequest* out, const LauncherModel* m, const char* title,
                           const char* const* patterns, int count, const char* description, bool embed);
// The game image's picker filters from the platform row: its patterns with
// their description, or none at all when the row lists no pattern.
void kui_game_picker_filters(const LauncherModel* m, const char* const** patterns, int* count,
                             const char** description);
void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, bool embed);
void request_rom_select(LauncherModel* m);
void request_rom_source_picker(LauncherModel* m, int index, bool builtin);
void request_save_import_picker(LauncherModel* m, int entry, bool builtin);
void request_disc_slot_picker(LauncherModel* m, int slot, const char* title, const char* const* patterns, int count,
                              const char* description, bool embed);
