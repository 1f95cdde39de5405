// Remembered selections.
#include "kestrel-ui/model/remembered_paths.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/disc_slots.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/text_util.h"
#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/base/program_paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The three files' texts.
struct Remembered {
  const char* image;
  const char* disc;
  const char* bios;
};

void write_all(const char* dir, const Remembered& r) {
  kui_write_remembered_file(dir, "rom.cfg", r.image);
  kui_write_remembered_file(dir, "disc.cfg", r.disc);
  kui_write_remembered_file(dir, "bios.cfg", r.bios);
}

}  // namespace

void kui_write_remembered_file(const char* dir, const char* name, const char* text) {
  if (!name || !*name) return;
  std::string path;
  if (!dir || !*dir) {
    path = name;
  } else {
    path = dir;
    char last = path.back();
    if (last != '/' && last != '\\') path += '/';
    path += name;
  }
  if (path.size() >= 1100) return;
  if (!text || !*text) {
    unlink(path.c_str());
    return;
  }
  // A folder at the name, or behind a link there, is told as opening it for
  // writing tells it, before any temporary file is made beside it.
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    fprintf(stderr, "[launcher] Could not save %s: %s\n", path.c_str(), strerror(EISDIR));
    return;
  }
  std::string line = std::string(text) + "\n";
  // Saved where opening it for writing would save it: a read-only file is
  // left as it is, the mode is kept, the user's own link is written through,
  // a file in a folder that may not be written is written in place. Else it
  // is published whole, and never through a link another user planted under
  // its name or anything beside it. A FIFO, a terminal or a socket there, or
  // behind the user's own link, takes the line as the open gives it, and the
  // user's own link that leads nowhere tells the system's reason.
  char reason[300];
  FilePublishFailure failed;
  if (file_publish_step(path.c_str(), line.data(), line.size(), FILE_PUBLISH_AS_WRITING_WOULD | FILE_PUBLISH_AS_IT_STANDS,
                        reason, sizeof reason, &failed))
    return;
  // The system's words for the failing step, else the publisher's own reason.
  const char* why = failed.error ? strerror(failed.error) : failed.opened ? "write failed" : reason;
  if (failed.opened)
    fprintf(stderr, "[launcher] Could not finish saving %s: %s\n", path.c_str(), why);
  else
    fprintf(stderr, "[launcher] Could not save %s: %s\n", path.c_str(), why);
}

void kui_save_remembered_paths(LauncherModel* m) {
  char exe[1024];
  bool have_exe = kui_exe_dir(exe, sizeof exe);
  if (!m) {
    const Remembered none = {};
    write_all(nullptr, none);
    if (have_exe) write_all(exe, none);
    return;
  }
  const char* image = m->image_path[0] ? m->image_path : nullptr;
  const char* bios = kui_bios_needed(m) && m->settings.f.BiosPath[0] ? m->settings.f.BiosPath : nullptr;
  const int slots = kui_disc_count(m);
  std::string disc_text = image ? image : "";
  if (slots >= 2) {
    // Every slot's path (a slot without one keeps only its separator); the
    // single image when the list grows too long or no disc of it is there.
    std::string joined;
    bool fits = true;
    for (int i = 0; i < slots; ++i) {
      const char* p = kui_disc_path(m, i);
      if (joined.size() + strlen(p) + 2 > 4159) {
        fits = false;
        break;
      }
      if (i) joined += '\n';
      joined += p;
    }
    if (fits && kui_discs_present_count(m) > 0) {
      disc_text = joined;
    }
  }
  const char* disc = disc_text.empty() ? nullptr : disc_text.c_str();
  if (!m->host.no_remembered_files) {
    const Remembered r = {image, disc, bios};
    write_all(nullptr, r);
    if (have_exe) write_all(exe, r);
    const char* built = m->built_program_path;
    const char* cut = nullptr;
    for (const char* p = built; *p; ++p)
      if (*p == '/' || *p == '\\') cut = p;
    if (cut && cut > built && size_t(cut - built) < 1024) {
      std::string dir(built, size_t(cut - built));
      write_all(dir.c_str(), r);
    }
  }
  void* user = m->host.selection_user_data;
  if (slots >= 2 && m->host.selection_changed_fn) {
    const char* paths[KUI_MAX_DISC_SLOTS];
    const int count = std::min(slots, int(KUI_MAX_DISC_SLOTS));
    for (int i = 0; i < count; ++i) paths[i] = kui_disc_path(m, i);
    m->host.selection_changed_fn(user, paths, count, bios ? bios : "");
  } else if (m->host.selection_saved_fn) {
    m->host.selection_saved_fn(user, image ? image : "", bios ? bios : "");
  }
}

void kui_remember_rom_path(LauncherModel* m) {
  if (!m || m->host.no_remembered_files) return;
  // With setup jobs the selections are saved when a pick is committed (Play,
  // the setup's confirm) or a job settles it; an export leaves them alone.
  if (kui_host_offers_jobs(m) || kui_disc_count(m) > 1 || kui_platform_identifies_discs(m) ||
      !kui_path_readable(m->image_path))
    return;
  if (kui_build_has_digests(m) && !kui_rom_verified(m)) return;
  char abs[PATH_MAX];
  if (!realpath(m->image_path, abs) || strlen(abs) >= 1024) return;
  const char* name = m->remembered_file_name[0] ? m->remembered_file_name : "rom.cfg";
  char cwd[1024], path[1100];
  if (getcwd(cwd, sizeof cwd) && kui_join_path(cwd, name, path, sizeof path)) kui_write_remembered_file(nullptr, path, abs);
  char exe[1024];
  if (kui_exe_dir(exe, sizeof exe) && kui_join_path(exe, name, path, sizeof path))
    kui_write_remembered_file(nullptr, path, abs);
}

void kui_model_export_settings(LauncherModel* m, LauncherSettings* out) {
  if (!m) return;
  if (out) *out = m->settings;
  kui_remember_rom_path(m);
}

bool kui_read_remembered_path(const char* name, char* out, size_t cap) {
  if (!name || !*name || !out || cap == 0) return false;
  char line[1024];
  if (kui_read_first_line(name, line, sizeof line) && kui_path_readable(line)) {
    kui_copy_str(out, cap, line);
    return true;
  }
  char exe[1024], path[1100];
  if (kui_exe_dir(exe, sizeof exe) && kui_join_path(exe, name, path, sizeof path) &&
      kui_read_first_line(path, line, sizeof line) && kui_path_readable(line)) {
    kui_copy_str(out, cap, line);
    return true;
  }
  return false;
}

const char* kui_base_dir(const LauncherModel* m) { return m ? m->base_dir : ""; }
