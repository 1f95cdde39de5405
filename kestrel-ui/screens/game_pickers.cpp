/*
 * Builds a FilePickRequest for each kind of game file and passes it to one of two pickers. The
 * request functions fill in title, filters and start path, attach a completion callback, and
 * finish in start(). The callbacks run when a pick ends and keep the model as a plain pointer, so
 * the model has to outlive the pick. A null path leaves the model as it was.
 */
#include "kestrel-ui/screens/game_pickers.h"

#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/disc_slots.h"
#include "kestrel-ui/model/game_sources.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/screens/mods_glue.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {
// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool regular_file(const char* path) {
  if (!path || !*path) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && !ec;
}

const char* media_noun(const LauncherModel* m) { return m && m->media_noun[0] ? m->media_noun : "ROM"; }

// The request is spent once this returns: it is destroyed whichever picker took it, so callers
// pass a local and leave it alone afterwards.
void start(LauncherModel* m, FilePickRequest* r, bool builtin) {
  if (builtin)
    kui_builtin_picker_open(m, r);
  else
    kui_file_pick_start(m, r);
  kui_file_pick_request_destroy(r);
}

}  // namespace

// The three outputs are set together, so a description is never handed out without patterns to go
// with it. A null model looks up the filters with a null row.
void kui_game_picker_filters(const LauncherModel* m, const char* const** patterns, int* count,
                             const char** description) {
  GameFileFilters f = kui_game_file_filters(m, m ? m->row : nullptr);
  bool any = f.patterns && f.count > 0;
  *patterns = any ? f.patterns : nullptr;
  *count = any ? f.count : 0;
  *description = any ? f.description : nullptr;
}

void kui_game_file_request(FilePickRequest* out, const LauncherModel* m, const char* title,
                           const char* const* patterns, int count, const char* description, bool embed) {
  *out = FilePickRequest();
  out->title = title && *title ? title : "Select game file";
  for (int i = 0; patterns && i < count; ++i)
    if (patterns[i]) out->patterns.push_back(patterns[i]);
  if (description) out->description = description;
  // The current image wins if it still exists as a file, then the environment's hint. With
  // neither, start_path keeps its default.
  const char* hint = getenv("RECOMP_DISC_HINT");
  if (m && regular_file(m->image_path))
    out->start_path = m->image_path;
  else if (regular_file(hint))
    out->start_path = hint;
  out->in_window = embed;
}

void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, bool embed) {
  FilePickRequest r;
  kui_game_file_request(&r, m, title, patterns, count, description, embed);
  r.on_path = [m](const char* path) {
    if (path) kui_select_rom(m, path);
  };
  start(m, &r, false);
}

void request_rom_select(LauncherModel* m) {
  char title[64];
  // "Select " takes 7 of the 64 bytes and the terminator one, so a noun longer than 56 characters
  // is cut.
  snprintf(title, sizeof title, "Select %s", media_noun(m));
  const char* const* patterns;
  int count;
  const char* description;
  kui_game_picker_filters(m, &patterns, &count, &description);
  request_rom_picker(m, title, patterns, count, description, false);
}

void request_rom_source_picker(LauncherModel* m, int index, bool builtin) {
  KestrelLauncherCGameSource src{};
  if (!kui_rom_source_get(m, index, &src)) return;
  FilePickRequest r;
  if (src.primary) {
    // The game-image filters as they stand: a platform row that lists no
    // patterns still names its file type. A source record carries no filters
    // of its own, so nothing replaces them here.
    GameFileFilters f = kui_game_file_filters(m, m->row);
    // With a noun of "Disc" and a host sbi_fn the title reads "Select Disc / SBI".
    std::string title = std::string("Select ") + media_noun(m) + (m->host.sbi_fn ? " / SBI" : "");
    kui_game_file_request(&r, m, title.c_str(), f.patterns, f.count, f.description, false);
    r.on_path = [m](const char* path) {
      if (path) kui_select_rom(m, path);
    };
  } else {
    std::string title = src.name[0] ? std::string("Select ") + src.name : "Select game image";
    kui_game_file_request(&r, m, title.c_str(), nullptr, 0, nullptr, false);
    // Replaces the start path chosen by kui_game_file_request, so the source's own path comes
    // before the current image and the hint.
    if (src.path[0]) r.start_path = src.path;
    r.on_path = [m, index](const char* path) {
      if (path) kui_set_rom_source(m, index, path);
    };
  }
  start(m, &r, builtin);
}

void request_save_import_picker(LauncherModel* m, int entry, bool builtin) {
  if (kui_mod_job_busy()) return;
  SaveImportEntry e{};
  if (!kui_save_import_get(m, entry, &e)) return;
  FilePickRequest r;
  r.title = "Choose a native save";
  r.start_path = e.name;
  // The job state is tested again here because a mod job may have started while the picker was
  // open.
  r.on_path = [m, entry](const char* path) {
    if (path && !kui_mod_job_busy()) kui_begin_save_import(m, entry, path);
  };
  start(m, &r, builtin);
}

void request_disc_slot_picker(LauncherModel* m, int slot, const char* title, const char* const* patterns, int count,
                              const char* description, bool embed) {
  FilePickRequest r;
  kui_game_file_request(&r, m, title, patterns, count, description, embed);
  r.on_path = [m, slot](const char* path) {
    if (path) kui_set_disc_path(m, slot, path);
  };
  start(m, &r, false);
}
