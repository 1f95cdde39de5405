// The launcher's own file and folder browser: the steps its controls take on
// the browser state (listing, moving between folders, ticking, the action
// button's checks) and the drawing that calls them, as a centred modal or
// inside another window.
#pragma once
#include "kestrel-ui/screens/file_pick.h"

#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

// Folder field confirmed: clears the message, or says the folder is not one.
void kui_browser_folder_entered();
// "Up" and "Home": the parent folder (kept at the root) and $HOME (nothing when unset).
void kui_browser_up();
void kui_browser_home();
// The current folder's entries as the browser shows them, folders first; an
// unreadable folder gives an empty list and a message.
std::vector<BrowserEntry> kui_browser_list();
// A row pressed: a folder opens, a file becomes the selected path.
void kui_browser_row_pressed(const BrowserEntry& entry);
// Several-files mode: a tick adds the path in ticking order, an untick removes it.
void kui_browser_tick(const std::string& path, bool ticked);
// The name field was edited: an armed overwrite starts over.
void kui_browser_name_edited();
// The action button of the single-path modes: true with the chosen path when
// the browser may complete, false with a message when it refuses.
bool kui_browser_accept(std::string* chosen);

void draw_builtin_picker_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_builtin_picker(LauncherModel* model, const LauncherTheme& theme, bool modal);
