#include "kestrel-ui/screens/mod_option_rows.h"

void draw_mod_option_row(LauncherModel*, const KestrelLauncherCModFeature&, const KestrelLauncherCModOption&) {}
bool draw_mod_text_option(LauncherModel*, const char*, const char*, const KestrelLauncherCModOption&, char*, size_t) {
  return false;
}
int draw_browse_text_field(const char*, char*, size_t, bool) { return 0; }
bool kui_mod_text_browse(const KestrelLauncherCModProvider*, const char*, const char*, const char*, const char*,
                         const KuiTextPickerFn&, const std::function<void(bool)>&, const char*) {
  return false;
}
const char* kui_runtime_option_group(LauncherModel*, const char*, const char*) { return ""; }
int draw_runtime_settings_group(LauncherModel*, const char*, const char*, const char*, bool) { return 0; }
int draw_runtime_settings(LauncherModel*, const char*, const char*) { return 0; }
void draw_pgxp_controls(LauncherModel*, const char*) {}
