// Starting a custom-content import of one type: the picker for its file or
// folder, and the completion that names the pick and hands it on.
#pragma once
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/screens/file_pick.h"

#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

void content_pick(LauncherModel* m, const KestrelLauncherCCustomContentType& type);
// The completion content_pick installs (exposed for the tests).
void kui_content_pick_done(LauncherModel* m, const char* type_name, bool folder, bool music, const char* path);
// The display name of a picked path: the folder's name, or the file's name
// without its extension; "Custom content" when nothing is left.
std::string kui_content_display_name(const char* path, bool folder);
// Patterns split at commas, each trimmed of blanks and tabs, blank ones dropped.
std::vector<std::string> kui_content_patterns(const char* text);

// The completion of a path detail's "Browse...": the picked path goes into
// the answer of that detail (found by its name); a path of 1,024 characters or
// more leaves "The selected path is too long." in the content status.
KuiPathFn kui_content_review_path_completion(LauncherModel* m, const char* detail_name);

struct LauncherTheme;
// The "Custom Content" view: import buttons, the import's status and progress,
// the review's confirm and cancel, and the installed content with its folder
// and removal.
void draw_content_review(LauncherModel* m, const LauncherTheme& theme);
