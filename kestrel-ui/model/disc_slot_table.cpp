// The host's disc slots as the model holds them: count, current slot,
// numbers, labels, paths, file names and presence.
#include "kestrel-ui/model/disc_slot_table.h"

#include "kestrel-ui/model/text_util.h"

#include <cstdio>

namespace {

// Answers questions about disc slots from two sources: the user's paths in the model and the
// host's slot table. The indexed getters check the range or go through host_slot, which yields
// null for a bad index or when the host gave no table, so a bad index ends in 0, false or an empty
// string instead of a read outside the arrays. Labels the host lacks are written into the model,
// which is why kui_disc_label takes it non-const.
const KuiDiscSlot* host_slot(const LauncherModel* m, int i) {
  return kui_disc_in_range(m, i) && m->host.disc_slots ? &m->host.disc_slots[i] : nullptr;
}

}  // namespace

bool kui_disc_in_range(const LauncherModel* m, int i) { return m && i >= 0 && i < m->disc_count; }

int kui_disc_count(const LauncherModel* m) { return m ? m->disc_count : 0; }

int kui_current_disc(const LauncherModel* m) {
  if (!m || m->disc_count <= 0) return -1;
  // An index outside the slots is clamped for the caller while the model keeps its value: with 3
  // discs, -2 reads as 0 and 7 as 2.
  return m->current_disc < 0 ? 0 : m->current_disc >= m->disc_count ? m->disc_count - 1 : m->current_disc;
}

int kui_disc_number(const LauncherModel* m, int i) {
  if (!kui_disc_in_range(m, i)) return 0;
  const KuiDiscSlot* s = host_slot(m, i);
  // Host numbers below 1 count as not given, so slot 0 becomes disc 1.
  return s && s->disc_number >= 1 ? s->disc_number : i + 1;
}

const char* kui_disc_label(LauncherModel* m, int i) {
  if (!kui_disc_in_range(m, i)) return "";
  const KuiDiscSlot* s = host_slot(m, i);
  if (s && s->label && *s->label) return s->label;
  snprintf(m->disc_labels[i], sizeof m->disc_labels[i], "Disc %d", kui_disc_number(m, i));
  return m->disc_labels[i];
}

const char* kui_disc_path(const LauncherModel* m, int i) {
  if (!kui_disc_in_range(m, i)) return "";
  if (m->disc_paths[i][0]) return m->disc_paths[i];
  const KuiDiscSlot* s = host_slot(m, i);
  return s && s->default_path ? s->default_path : "";
}

const char* kui_disc_file_name(const LauncherModel* m, int i) {
  const KuiDiscSlot* s = host_slot(m, i);
  if (!s || !s->default_path) return "";
  const char* name = s->default_path;
  for (const char* p = s->default_path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

bool kui_disc_present(const LauncherModel* m, int i) { return kui_disc_in_range(m, i) && kui_path_readable(kui_disc_path(m, i)); }

int kui_discs_present_count(const LauncherModel* m) {
  int n = 0;
  for (int i = 0; i < kui_disc_count(m); ++i) n += kui_disc_present(m, i);
  return n;
}
