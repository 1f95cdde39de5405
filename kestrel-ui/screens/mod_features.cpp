/*
 * Switches mod features through the provider's callbacks and collects the files that their
 * required resources lack. Enabling a feature starts a chain of pickers: each accepted file leads
 * to the next missing resource, while a cancel, a failure or an import ends the chain. The
 * provider's verdict goes to the mods status text.
 */
#include "kestrel-ui/screens/mod_features.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/mod_option_helpers.h"
#include "kestrel-ui/model/play_request.h"
#include "kestrel-ui/screens/file_pick.h"
#include "kestrel-ui/screens/mods_glue.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
const KestrelLauncherCModProvider* provider(const LauncherModel* m) { return m ? m->host.mod_provider : nullptr; }

}  // namespace

std::vector<std::string> kui_resource_patterns(const char* text) { return kui_split_patterns(text, false); }

void kui_mod_feature_set_enabled(LauncherModel* m, const KestrelLauncherCModFeature& f, bool enable) {
  if (!m) return;
  const KestrelLauncherCModProvider* p = provider(m);
  // The tests run left to right, so the provider is asked to switch only when the callback exists,
  // the game image is settled and the feature is visible. Failing any of them is reported as an
  // error.
  bool ok = p && p->feature_enable && kui_game_image_settled(m) && kui_mod_feature_visible(p, &f) &&
            p->feature_enable(p->user_data, f.package_id, f.id, enable ? 1 : 0);
  if (!ok)
    kui_mod_error_set(m);
  else if (enable)
    prompt_missing_mod_resources(m, f.package_id, f.id, 0);
  kui_verify_bios_when_required(m);
}

// Opens at most one picker per call and resumes from its callback. If resource 0 has a path and 1
// and 2 lack one, the first call asks for 1, and accepting it calls again with start 2.
void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int start) {
  const KestrelLauncherCModProvider* p = provider(m);
  if (!p || !p->feature_resource_count || !p->feature_resource_get ||
      (!p->feature_resource_set_path && !p->import_content))
    return;
  int n = p->feature_resource_count(p->user_data, package_id, feature_id);
  for (int i = start; i < n; ++i) {
    KestrelLauncherCModResource r{};
    if (!p->feature_resource_get(p->user_data, package_id, feature_id, i, &r)) continue;
    if (!r.required || r.path[0] || !strcmp(r.kind, "managed")) continue;
    // The callback may run after the caller's pointers are gone, so it holds its own copies of the
    // ids and the label.
    std::string pkg = package_id, feat = feature_id, label = r.label;
    pick_mod_feature_resource(m, package_id, feature_id, r, [m, pkg, feat, label, i](const char* path, bool ok) {
      if (ok) {
        prompt_missing_mod_resources(m, pkg.c_str(), feat.c_str(), i + 1);
      } else if (!path) {
        snprintf(m->mods_status, sizeof m->mods_status, "%s not selected. Select it under Files before PLAY.",
                 label.c_str());
      }
    });
    return;
  }
}

void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const KestrelLauncherCModResource& r, KuiResourceDoneFn done) {
  const KestrelLauncherCModProvider* p = provider(m);
  // On these early returns done is not called, so a caller must not count on hearing back.
  if (!p || !strcmp(r.kind, "managed")) return;
  // A resource marked for import hands the chosen file to the import job when
  // the provider offers it; any other is set by path.
  const bool import = r.import && p->import_content;
  if (!import && !p->feature_resource_set_path) return;
  std::string pkg = package_id, feat = feature_id, id = r.key, label = r.label;
  // The texts are captured by value because r may be a local of the caller, as in the prompt loop.
  // The model and provider are plain pointers and must still exist when the picker answers.
  auto on_path = [m, p, pkg, feat, id, label, import, done](const char* path) {
    if (!path) {
      if (done) done(nullptr, false);
      return;
    }
    if (import) {
      kui_start_content_import(m, pkg.c_str(), feat.c_str(), id.c_str(), path);
      // Reported as false because the import has only been started and the resource is not yet
      // set.
      if (done) done(path, false);
      return;
    }
    if (p->feature_resource_set_path(p->user_data, pkg.c_str(), feat.c_str(), id.c_str(), path)) {
      snprintf(m->mods_status, sizeof m->mods_status, "%s verified. Changes apply on PLAY.", label.c_str());
      if (done) done(path, true);
    } else {
      kui_mod_error_set(m);
      if (done) done(path, false);
    }
  };
  if (kui_mod_resource_is_folder(r))
    kui_pick_folder(m, r.label, std::move(on_path));
  else
    kui_pick_open_file(m, r.label, kui_resource_patterns(r.file_patterns), r.file_description[0] ? r.file_description : nullptr,
                       std::move(on_path));
}
