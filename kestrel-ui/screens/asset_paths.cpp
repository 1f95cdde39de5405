/*
 * Turns stored names into paths and finds a game's file in a folder the user chose. A name is
 * brought to forward slashes, kept if absolute, and otherwise placed next to the executable or,
 * once a root is set, under the assets directory derived from that root. The file comparison uses
 * the same resolution, so the root has to be set before names are resolved. The folder lookup
 * reports through the model, as a selected ROM or as error text.
 */
#include "kestrel-ui/screens/asset_paths.h"

#include "kestrel-ui/model/assets_and_flags.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/launcher_model.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {
std::string kui_assets_root;

// A drive letter counts only with a slash after the colon: "C:/roms" is absolute, "C:roms" is not.
bool absolute(const std::string& p) {
  if (!p.empty() && (p[0] == '/' || p[0] == '\\')) return true;
  return p.size() >= 3 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z')) &&
         (p[2] == '/' || p[2] == '\\');
}
}  // namespace

void kui_set_assets_root(const char* path) { kui_assets_root = path ? path : ""; }

std::string kui_path_slashes(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string kui_asset_path(const char* name) {
  std::string p = kui_path_slashes(name);
  if (absolute(p)) return p;
  if (kui_assets_root.empty()) {
    const char* base_c = SDL_GetBasePath();
    std::string base = kui_path_slashes(base_c ? base_c : "");
    if (!base.empty() && !p.empty() && base.back() != '/') base += '/';
    return base + p;
  }
  char dir[4096];
  if (!kui_assets_dir(kui_assets_root.c_str(), dir, sizeof dir)) return p;
  // With dir "/opt/k/assets", "assets/a.png" becomes "/opt/k/assets/a.png" and "b.txt" becomes
  // "/opt/k/b.txt".
  if (p.rfind("assets/", 0) == 0) return (fs::path(dir) / p.substr(7)).string();
  return (fs::path(dir).parent_path() / p).string();
}

bool kui_same_asset_file(const char* candidate, const char* name) {
  if (!name || !*name || !candidate) return false;
  std::error_code ec;
  // A path that does not exist makes this return false through ec instead of throwing, so the name
  // is tried as stored and then as resolved.
  if (fs::equivalent(candidate, name, ec)) return true;
  ec.clear();
  return fs::equivalent(candidate, kui_asset_path(name), ec);
}

void kui_extracted_folder_pick(LauncherModel* m, const char* file_name, const char* folder) {
  if (!m || !file_name || !*file_name || !folder) return;
  std::error_code ec;
  fs::path target = fs::path(folder) / file_name;
  // The exact spelling wins without a listing, even if the folder also holds another spelling.
  if (fs::is_regular_file(target, ec)) {
    kui_select_rom(m, target.string().c_str());
    return;
  }
  // A listed entry is the game's file when its name matches without regard
  // to case and it is a regular file (a link counts by what it points to).
  auto is_match = [file_name](const fs::directory_entry& e) {
    if (SDL_strcasecmp(e.path().filename().string().c_str(), file_name) != 0) return false;
    std::error_code ec2;
    fs::file_status st = e.symlink_status(ec2);
    if (fs::is_symlink(st) || st.type() == fs::file_type::unknown) return fs::is_regular_file(e.path(), ec2) && !ec2;
    return fs::is_regular_file(st);
  };
  std::string found;
  int matches = 0;
  ec.clear();
  fs::directory_iterator it(folder, ec), end;
  bool failed = static_cast<bool>(ec);
  // The error of each step is looked at before the end test: a read that
  // fails partway also ends the listing.
  while (!failed && it != end) {
    if (is_match(*it)) {
      if (++matches == 2) {
        snprintf(m->error_text, sizeof m->error_text,
                 "This folder contains more than one file named %s. Select the intended file directly.", file_name);
        return;
      }
      found = it->path().string();
    }
    // On an error the iterator becomes the end iterator. Without the flag a partial listing could
    // pass for a complete one and its single match be selected.
    it.increment(ec);
    failed = static_cast<bool>(ec);
  }
  if (!failed && matches == 1) {
    kui_select_rom(m, found.c_str());
    return;
  }
  if (failed)
    snprintf(m->error_text, sizeof m->error_text, "The extracted folder could not be read.");
  else
    snprintf(m->error_text, sizeof m->error_text, "The extracted folder does not contain %s.", file_name);
}
