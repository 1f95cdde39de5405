#include "kestrel-ui/screens/content_pick.h"

#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/file_pick.h"

#include <cstring>
#include <filesystem>

std::vector<std::string> kui_content_patterns(const char* text) { return kui_split_patterns(text, true); }

std::string kui_content_display_name(const char* path, bool folder) {
  std::string p = path ? path : "";
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  std::filesystem::path fp(p);
  std::string name = folder ? fp.filename().string() : fp.stem().string();
  return name.empty() ? "Custom content" : name;
}

void kui_content_pick_done(LauncherModel* m, const char* type_name, bool folder, bool music, const char* path) {
  if (!m || !path || !*path) return;
  if (strlen(path) >= 1024) {
    kui_set_content_status(m, "The selected path is too long to import.");
    return;
  }
  kui_copy_str(m->ui.content_type, sizeof m->ui.content_type, type_name);
  kui_copy_str(m->ui.content_path, sizeof m->ui.content_path, path);
  kui_copy_str(m->ui.content_name, sizeof m->ui.content_name, kui_content_display_name(path, folder).c_str());
  m->content_status[0] = 0;
  if (music) {
    kui_set_view(m, 10);
    kui_content_import_start(m, m->ui.content_type, m->ui.content_path, m->ui.content_name);
  } else {
    m->ui.content_naming = 1;
  }
}

void content_pick(LauncherModel* m, const KestrelLauncherCCustomContentType& type) {
  if (!m) return;
  if (type.import_direct) {
    kui_set_view(m, 10);
    kui_content_import_start(m, type.name, "", "");
    return;
  }
  bool folder = type.import_folder != 0;
  FilePickRequest r;
  r.mode = folder ? KUI_PICK_FOLDER : KUI_PICK_OPEN_FILE;
  r.title = folder ? "Import custom content folder" : "Import custom content";
  r.description = type.filter_label;
  r.patterns = kui_content_patterns(type.file_patterns);
  const KestrelLauncherCSoundtrackProvider* s = m->host.soundtrack_provider;
  bool music = s && ((s->folder_type && !strcmp(type.name, s->folder_type)) ||
                     (s->pack_type && !strcmp(type.name, s->pack_type)));
  if (music) r.title = folder ? "Import music folder" : "Import music pack";
  std::string name = type.name;
  r.on_path = [m, name, folder, music](const char* path) { kui_content_pick_done(m, name.c_str(), folder, music, path); };
  kui_file_pick_start(m, &r);
  kui_file_pick_request_destroy(&r);
}
