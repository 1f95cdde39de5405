// The assets folder, the launcher's switches and the version text.
#include "kestrel-ui/model/assets_and_flags.h"

#include "kestrel-ui/model/text_util.h"

#include <cstring>

namespace {
// Finds the assets folder for a base path, strips the launcher's switches from argv and keeps one
// version text, using static buffers. The folder answer is remembered for the last base only, so a
// repeated call with that base skips the directory check.
char g_assets_input[4096];
char g_assets_answer[4096];
bool g_assets_cached;
char g_version[128];
}  // namespace

size_t kui_assets_dir(const char* base, char* out, size_t capacity) {
  if (out && capacity) out[0] = 0;
  if (!base || !*base || !out || !capacity) return 0;
  size_t n = strlen(base);
  if (n > 4095) return 0;
  if (!g_assets_cached || strcmp(base, g_assets_input) != 0) {
    char trimmed[4096];
    memcpy(trimmed, base, n + 1);
    while (n > 1 && (trimmed[n - 1] == '/' || trimmed[n - 1] == '\\')) trimmed[--n] = 0;
    char candidate[4096 + 8];
    snprintf(candidate, sizeof candidate, "%s/assets", trimmed);
    // The suffix "/assets" adds 7 characters, so a trimmed base above 4088 goes straight to the
    // fallback; either answer therefore fits the 4096-byte cache.
    const char* answer = n + 7 <= 4095 && kui_is_directory(candidate) ? candidate : trimmed;
    kui_copy_str(g_assets_answer, sizeof g_assets_answer, answer);
    kui_copy_str(g_assets_input, sizeof g_assets_input, base);
    g_assets_cached = true;
  }
  size_t len = strlen(g_assets_answer);
  if (len + 1 > capacity) return 0;
  memcpy(out, g_assets_answer, len + 1);
  return len;
}

int kui_take_launcher_flags(int* argc, char** argv) {
  if (!argc || !argv || *argc < 1) return KUI_LAUNCHER_FLAG_NONE;
  // A null entry is looked for first, so a refused vector is left untouched.
  for (int i = 1; i < *argc; ++i)
    if (!argv[i]) return KUI_LAUNCHER_FLAG_NONE;
  int choice = KUI_LAUNCHER_FLAG_NONE;
  int kept = 1;
  bool scanning = true;
  for (int i = 1; i < *argc; ++i) {
    const char* a = argv[i];
    // The "--" itself is kept, and so is each argument after it.
    if (scanning && strcmp(a, "--") == 0) scanning = false;
    if (scanning && (strcmp(a, "--no-launcher") == 0 || strcmp(a, "--skip-launcher") == 0)) {
      choice = KUI_LAUNCHER_FLAG_SKIP;
    } else if (scanning && strcmp(a, "--launcher") == 0) {
      choice = KUI_LAUNCHER_FLAG_SHOW;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  // With nothing removed this writes argv[argc], so the vector needs that extra slot.
  argv[kept] = nullptr;
  return choice;
}

bool kui_launcher_should_skip(int choice, bool skip_setting) {
  // An explicit --launcher overrides the stored skip setting.
  return choice == KUI_LAUNCHER_FLAG_SKIP || (skip_setting && choice != KUI_LAUNCHER_FLAG_SHOW);
}

void kui_set_version_text(const char* text) { kui_copy_str(g_version, sizeof g_version, text); }
const char* kui_version_text() { return g_version; }
const char* kui_ui_language_code() { return "en"; }
const char* kui_nonnull_str(const char* text) { return text ? text : ""; }
