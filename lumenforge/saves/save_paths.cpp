/*
 * Keeps the process's save folder texts and builds the slot, battery and ROM folder paths from
 * them. The application and session setters check a folder and then overwrite the scope, current
 * and quick entries, so they have to run before a current or quick folder is chosen. Later
 * requests go through save_folder_resolve, which moves them below the scope folder where it can.
 * The path builders join the current or quick folder with a file name, partly taken from
 * g_game_info, and leave an empty text when the result does not fit.
 */
#include "lumenforge/saves/save_paths.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lumenforge/base/hashes.h"
#include "lumenforge/machine/game_info.h"

namespace {

constexpr size_t kFolderBytes = 256;

struct SaveFolders {
  char application[kFolderBytes] = "saves";
  char scope[kFolderBytes] = "saves";
  char current[kFolderBytes] = "saves";
  char quick[kFolderBytes] = "";
};
// The folders are chosen once for the program's run: the same for every machine.
constinit SaveFolders s_folders;

bool is_sep(char c) { return c == '/' || c == '\\'; }

void copy_folder(char* dst, const char* src) { snprintf(dst, kFolderBytes, "%s", src); }

void strip_trailing(char* s) {
  // Stopping at one character keeps a lone "/" from becoming an empty text.
  size_t n = strlen(s);
  while (n > 1 && is_sep(s[n - 1])) s[--n] = 0;
}

size_t opt_len(const char* s) { return s ? strlen(s) : 0; }

}  // namespace

bool save_path_is_safe(const char* path) {
  if (!path || !path[0]) return false;
  const char* p = path;
  while (*p) {
    while (is_sep(*p)) ++p;
    const char* start = p;
    while (*p && !is_sep(*p)) ++p;
    // Only a whole component of two dots is refused; names such as "..a" or "a..b" pass.
    if (p - start == 2 && start[0] == '.' && start[1] == '.') return false;
  }
  return true;
}

bool save_folder_fits(const char* folder, const char* label) {
  size_t len = opt_len(folder);
  bool fits = len < kFolderBytes;
  const GameInfo* gi = g_game_info;
  if (fits && gi && (gi->save_prefix || gi->id)) {
    size_t p = opt_len(gi->save_prefix), i = opt_len(gi->id);
    size_t n = p > i ? p : i;
    // The limit of 512 matches the path buffers that the state menu hands to save_slot_path. With
    // a folder of 255 bytes, the longer of prefix and id may have 229 bytes, since 229 + 255 + 27
    // is 511.
    fits = n + len + 27 < 512;
  }
  if (!fits)
    fprintf(stderr, "[saves] %s folder is too long (%lu bytes); keeping the previous folder\n", label,
            (unsigned long)len);
  return fits;
}

bool save_path_within(const char* path, const char* folder) {
  if (!path || !folder) return false;
  size_t n = strlen(folder);
  if (strncmp(path, folder, n) != 0) return false;
  // The character after the prefix decides: "saves/a" lies within "saves", but "saves2" does not,
  // because path[5] is '2'.
  return path[n] == 0 || is_sep(path[n]);
}

bool save_path_fits(int length, char* buf, size_t size, const char* label) {
  // A length equal to size is already a cut text, as the closing null needs one byte more.
  if (length >= 0 && (size_t)length < size) return true;
  fprintf(stderr, "[saves] %s path does not fit %lu bytes; save/load FAILED\n", label, (unsigned long)size);
  if (buf && size) buf[0] = 0;
  return false;
}

bool save_set_application_folder(const char* folder) {
  if (!folder || !folder[0]) folder = "saves";
  if (!save_path_is_safe(folder) || !save_folder_fits(folder, "Application save")) return false;
  copy_folder(s_folders.application, folder);
  strip_trailing(s_folders.application);
  copy_folder(s_folders.scope, s_folders.application);
  copy_folder(s_folders.current, s_folders.application);
  s_folders.quick[0] = 0;
  return true;
}

const char* save_application_folder() { return s_folders.application; }

bool save_set_session_folder(const char* folder) {
  if (!folder || !folder[0]) folder = s_folders.application;
  if (!save_path_is_safe(folder) || !save_folder_fits(folder, "Session save")) return false;
  char copy[kFolderBytes];
  // The source may be s_folders.application or a text a getter returned, so it is copied to the
  // stack first; snprintf must not read a buffer it is writing.
  copy_folder(copy, folder);
  copy_folder(s_folders.scope, copy);
  copy_folder(s_folders.current, copy);
  s_folders.quick[0] = 0;
  return true;
}

const char* save_scope_folder() { return s_folders.scope; }
const char* save_folder() { return s_folders.current; }
const char* save_quick_folder() { return s_folders.quick; }

bool save_folder_resolve(const char* requested, char* out, size_t size, const char* label) {
  if (!requested || !requested[0]) requested = s_folders.scope;
  // Called for its message: at this length it returns false, and out is left untouched.
  if (strlen(requested) >= kFolderBytes) return save_folder_fits(requested, label);
  char req[kFolderBytes];
  copy_folder(req, requested);
  strip_trailing(req);
  if (!save_path_is_safe(req)) {
    fprintf(stderr, "[saves] Invalid save folder; retaining the application scope\n");
    // An unsafe request still counts as resolved: out gets the scope folder, so save_set_folder
    // then switches to the scope instead of keeping the previous folder.
    if (!out || snprintf(out, size, "%s", s_folders.scope) >= (int)size) return false;
    return true;
  }
  char cand[512];
  // The scope is tested before the application folder because it may lie below it. With
  // application "saves" and scope "saves/replay", "saves/a" becomes "saves/replay/a", while
  // "saves/replay/a" is kept; the other order would turn it into "saves/replay/replay/a".
  if (save_path_within(req, s_folders.scope)) {
    snprintf(cand, sizeof cand, "%s", req);
  } else if (save_path_within(req, s_folders.application)) {
    snprintf(cand, sizeof cand, "%s%s", s_folders.scope, req + strlen(s_folders.application));
  } else if (save_path_within(req, "saves")) {
    // Skips the five characters of "saves", so a default-style request follows the scope: with
    // scope "/data/app", "saves/b" becomes "/data/app/b".
    snprintf(cand, sizeof cand, "%s%s", s_folders.scope, req + 5);
  } else if (strcmp(s_folders.scope, s_folders.application) != 0) {
    fprintf(stderr, "[saves] Save folder kept inside the protected session scope\n");
    snprintf(cand, sizeof cand, "%s", s_folders.scope);
  } else {
    // With no separate session scope, a folder elsewhere is taken as requested.
    snprintf(cand, sizeof cand, "%s", req);
  }
  // Scope and request have at most 255 bytes each, so cand holds the joined text uncut and its
  // real length is checked here.
  if (!save_folder_fits(cand, label)) return false;
  if (!out || strlen(cand) >= size) return false;
  memcpy(out, cand, strlen(cand) + 1);
  return true;
}

void save_set_folder(const char* requested) {
  char out[kFolderBytes];
  if (save_folder_resolve(requested, out, sizeof out, "Save")) copy_folder(s_folders.current, out);
}

void save_set_quick_folder(const char* requested) {
  if (!requested || !requested[0]) {
    s_folders.quick[0] = 0;
    return;
  }
  char out[kFolderBytes];
  if (save_folder_resolve(requested, out, sizeof out, "Quick save")) copy_folder(s_folders.quick, out);
}

void save_make_dirs(const char* path) {
  if (!path || !path[0]) return;
  // Cut short, the path would make other folders than the ones asked for.
  char buf[1024];
  if (strlen(path) >= sizeof buf) return;
  snprintf(buf, sizeof buf, "%s", path);
  size_t n = strlen(buf);
  // A level that cannot be made is left to the open of the file below it,
  // which fails with its own message; an existing one is fine.
  for (size_t i = 1; i <= n; ++i) {
    // Cuts the text at each separator and once at its end: "a/b" makes "a" and then "a/b".
    // Starting at index 1 keeps a leading "/" from being cut to an empty path.
    if (i < n && !is_sep(buf[i])) continue;
    char c = buf[i];
    buf[i] = 0;
    if (mkdir(buf, 0755) != 0 && errno != EEXIST) return;
    buf[i] = c;
  }
}

void save_make_folders() {
  save_make_dirs(s_folders.current);
  if (s_folders.quick[0] && strcmp(s_folders.quick, s_folders.current) != 0) save_make_dirs(s_folders.quick);
}

void save_slot_path(int slot, char* out, size_t size) {
  if (!out || size == 0) return;
  const bool quick = slot == SAVE_QUICK_SLOT;
  const char* folder = quick && s_folders.quick[0] ? s_folders.quick : s_folders.current;
  const GameInfo* gi = g_game_info;
  int n;
  // A prefix wins over the id and is used as it stands, with no underscore added. File names count
  // slots from 0: slot 0 of id "demo" is "demo_save0.sav", which the menu shows as SLOT 01. Other
  // formats would no longer find existing saves.
  if (gi && gi->save_prefix) {
    n = quick ? snprintf(out, size, "%s/%squick.sav", folder, gi->save_prefix)
              : snprintf(out, size, "%s/%s%d.sav", folder, gi->save_prefix, slot);
  } else if (gi && gi->id) {
    n = quick ? snprintf(out, size, "%s/%s_quick.sav", folder, gi->id)
              : snprintf(out, size, "%s/%s_save%d.sav", folder, gi->id, slot);
  } else {
    n = quick ? snprintf(out, size, "%s/quick.sav", folder) : snprintf(out, size, "%s/save%d.sav", folder, slot);
  }
  save_path_fits(n, out, size, quick ? "Quick save" : "Save slot");
}

void battery_save_path(char* out, size_t size) {
  if (!out || size == 0) return;
  int n = snprintf(out, size, "%s/save.srm", s_folders.current);
  save_path_fits(n, out, size, "Battery save");
}

namespace {
// The host's seam, installed once: it knows the title's image for every machine.
SaveTitleCheck g_title_check = {};

bool is_title_image(const uint8_t* image, size_t length, const char* title_sha256) {
  // An installed check has the last word; the digest is not consulted even when it says no.
  if (g_title_check.is_title_image) return g_title_check.is_title_image(g_title_check.user, image, length);
  if (!title_sha256 || strlen(title_sha256) != 64) return false;
  uint8_t digest[32];
  sha256_compute(image, length, digest);
  char hex[65];
  // Each step writes two digits and a null that the next step overwrites; the last null lands in
  // hex[64].
  for (int i = 0; i < 32; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return strcasecmp(hex, title_sha256) == 0;
}
}  // namespace

void save_set_title_check(const SaveTitleCheck* check) { g_title_check = check ? *check : SaveTitleCheck{}; }

bool save_rom_folder(const uint8_t* image, size_t length, const char* title_sha256, char* out, size_t size,
                     bool* is_title) {
  const bool title = image && length && is_title_image(image, length, title_sha256);
  if (is_title) *is_title = title;
  if (!out || size == 0) return false;
  int n = title ? snprintf(out, size, "%s", s_folders.application)
                : snprintf(out, size, "%s/%08x", s_folders.application, crc32_buffer(image, image ? length : 0));
  return save_path_fits(n, out, size, "Save");
}

void save_use_rom_folder(const uint8_t* image, size_t length, const char* title_sha256) {
  char folder[kFolderBytes];
  bool title = false;
  // The title's image and a folder that does not fit both leave the current folder alone.
  if (!save_rom_folder(image, length, title_sha256, folder, sizeof folder, &title) || title) return;
  // Resolving may move the folder below a session scope, so the message prints save_folder() and
  // not the local text.
  save_set_folder(folder);
  fprintf(stderr, "[saves] not the title's ROM: its battery save and slots are kept in %s\n", save_folder());
}

// The installed title check stays in place.
void save_paths_reset() {
  copy_folder(s_folders.application, "saves");
  copy_folder(s_folders.scope, "saves");
  copy_folder(s_folders.current, "saves");
  s_folders.quick[0] = 0;
}
