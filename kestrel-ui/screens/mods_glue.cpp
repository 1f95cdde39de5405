/*
 * Connects the screens to the mod provider held in the model, and keeps pointers to the two
 * background jobs. The lookups walk the provider's feature list on each call and cache nothing.
 * Failed operations end in kui_mod_error_set, which writes the text the screens show from
 * mods_status. At launch, kui_mod_prepare_launch commits the mods and then checks the BIOS, and a
 * false result means the launch must not go on.
 */
#include "kestrel-ui/screens/mods_glue.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/mod_option_helpers.h"
#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
// Not owned here. Both pointers are null when no jobs are set, and kui_mod_job_busy then reports
// false.
LauncherModCommitJob* g_commit = nullptr;
LauncherBackgroundJob* g_save_import = nullptr;

const KestrelLauncherCModProvider* provider(const LauncherModel* m) { return m ? m->host.mod_provider : nullptr; }

void status(LauncherModel* m, const char* text) { kui_copy_str(m->mods_status, sizeof m->mods_status, text); }
}  // namespace

void kui_set_mod_jobs(LauncherModCommitJob* commit, LauncherBackgroundJob* save_import) {
  g_commit = commit;
  g_save_import = save_import;
}
LauncherModCommitJob* kui_mod_commit_job() { return g_commit; }
LauncherBackgroundJob* kui_save_import_job() { return g_save_import; }

bool kui_mod_job_busy() {
  if (g_commit && g_commit->head.running) return true;
  return g_save_import && g_save_import->running;
}

// out doubles as the scan buffer, so after a false result it may hold some other feature. Use it
// only when the result is true.
bool kui_mod_feature_find(LauncherModel* m, const char* package_id, const char* feature_id,
                          KestrelLauncherCModFeature* out) {
  const KestrelLauncherCModProvider* p = provider(m);
  if (!p || !p->feature_count || !p->feature_get || !package_id || !feature_id || !out) return false;
  int n = p->feature_count(p->user_data);
  for (int i = 0; i < n; ++i)
    if (p->feature_get(p->user_data, i, out) && strcmp(out->package_id, package_id) == 0 &&
        strcmp(out->id, feature_id) == 0)
      return true;
  return false;
}

bool kui_pgxp_option_present(LauncherModel* m) {
  // Only the presence matters, so the record is thrown away.
  KestrelLauncherCModFeature scratch{};
  return kui_mod_feature_find(m, "psx.runtime.settings", "pgxp", &scratch);
}

// Unlike kui_mod_feature_find it scans into its own record and writes out only on a match, so out
// keeps its content on failure and may be null for a plain existence test.
bool kui_mod_sibling_feature_find(const KestrelLauncherCModProvider* p, const KestrelLauncherCModFeature* feature,
                                  const char* feature_id, KestrelLauncherCModFeature* out) {
  if (!p || !p->feature_count || !p->feature_get || !feature || !feature_id) return false;
  int n = p->feature_count(p->user_data);
  for (int i = 0; i < n; ++i) {
    KestrelLauncherCModFeature f{};
    if (!p->feature_get(p->user_data, i, &f)) continue;
    if (strcmp(f.package_id, feature->package_id) == 0 && strcmp(f.id, feature_id) == 0) {
      if (out) *out = f;
      return true;
    }
  }
  return false;
}

// True when the option needs a heading of its own. In a feature "CRT" of group "Video", an option
// group "Video", "CRT" or empty gives false, and "Colors" gives true.
bool kui_option_has_own_group(const KestrelLauncherCModFeature& f, const KestrelLauncherCModOption& o) {
  return o.group[0] && strcmp(o.group, f.group) != 0 && strcmp(o.group, f.name) != 0;
}

bool kui_mod_resource_is_folder(const KestrelLauncherCModResource& r) {
  return strcmp(r.kind, "directory") == 0 || strcmp(r.kind, "folder") == 0;
}

// A strict ordering fit for std::sort: "Advanced" comes after all other groups, the rest go by
// group name, and within a group "debug-server" comes last. Name, package id and feature id then
// settle ties, so the order does not depend on the provider's.
bool kui_mod_feature_row_before(const KuiFeatureRow& a, const KuiFeatureRow& b) {
  const KestrelLauncherCModFeature &x = a.feature, &y = b.feature;
  bool xa = strcmp(x.group, "Advanced") == 0, ya = strcmp(y.group, "Advanced") == 0;
  // When just one of the two is in the group, a goes first exactly if b is the one in it.
  if (xa != ya) return ya;
  if (int c = strcmp(x.group, y.group)) return c < 0;
  bool xd = strcmp(x.id, "debug-server") == 0, yd = strcmp(y.id, "debug-server") == 0;
  if (xd != yd) return yd;
  if (int c = strcmp(x.name, y.name)) return c < 0;
  if (int c = strcmp(x.package_id, y.package_id)) return c < 0;
  return strcmp(x.id, y.id) < 0;
}

// Without last_error, or when it gives null or empty text, a general message is used, so a failure
// does not leave the status blank.
void kui_mod_error_set(LauncherModel* m) {
  if (!m) return;
  const KestrelLauncherCModProvider* p = provider(m);
  const char* text = p && p->last_error ? p->last_error(p->user_data) : nullptr;
  status(m, text && *text ? text : "The mod operation failed.");
}

bool kui_mod_prepare_launch(LauncherModel* m) {
  if (!m) return true;
  const KestrelLauncherCModProvider* p = provider(m);
  // The commit goes first: if it fails, the provider's error is shown and the BIOS is not checked.
  // A provider without commit passes this step.
  if (p && p->commit && !p->commit(p->user_data, kui_effective_rom_path(m))) {
    kui_mod_error_set(m);
    return false;
  }
  // With no BIOS required, or no means to verify one, there is nothing that could stop the launch.
  if (!m->host.bios_required || !kui_bios_has_verifier(m)) return true;
  kui_verify_bios(m);
  if (m->bios_usable) return true;
  // Here the status carries the BIOS message, not the provider's error.
  status(m, m->bios_message);
  return false;
}

const char* kui_mod_maturity_badge(int maturity) {
  // Null for any value other than 1 and 2, so callers must test the result before using it as
  // text.
  return maturity == 1 ? "EXPERIMENTAL" : maturity == 2 ? "DEVELOPER" : nullptr;
}

const char* kui_mod_maturity_text(int maturity) {
  if (maturity == 1)
    return "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks "
           "wrong.";
  if (maturity == 2)
    return "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you "
           "are seeing it because this is a local build.";
  return nullptr;
}

std::function<void(const char*)> kui_mod_install_completion(LauncherModel* m) {
  // The callback holds the bare model pointer, so the model must outlive the picker that calls it.
  return [m](const char* path) {
    if (!path || !m) return;
    const KestrelLauncherCModProvider* p = provider(m);
    if (p && p->install && p->install(p->user_data, path))
      status(m, "Package installed. Changes apply when you press PLAY.");
    else
      kui_mod_error_set(m);
  };
}

