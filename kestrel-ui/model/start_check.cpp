// The start test and restoring the host's defaults.
#include "kestrel-ui/model/start_check.h"

#include "kestrel-ui/model/cards_and_paks.h"
#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/game_sources.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/settings_options.h"

#include <algorithm>
#include <cstring>

// Answers start questions from the model's current state and puts the host's defaults back into
// the working settings. The start test is a chain of early refusals, so the first unmet condition
// ends it. Restoring overwrites the whole settings copy, then corrects individual values in place.
bool kui_disc_rejected(const LauncherModel* m) {
  return m && m->image_selected && m->disc_rejected && m->disc_id_state == 3;
}

bool kui_ready_to_start(const LauncherModel* m) {
  if (!m || m->deferred_pending) return false;
  if (m->console_key_needed && !m->console_key_present) return false;
  if (!kui_rom_sources_ready(m) || !kui_system_files_ready(m)) return false;
  if (kui_content_import_busy(m)) return false;
  const LauncherSettingsFields& s = m->settings.f;
  // An enabled ROM patch with an empty path blocks the start; a disabled one is ignored.
  if (!m->image_selected || strcmp(m->serial, "--") == 0 || (s.RomPatchEnabled && !s.RomPatchPath[0])) return false;
  // Rows with disc_identity are judged by disc_id_state alone; the digest check applies only to
  // the others.
  if (m->row && m->row->disc_identity) {
    if (m->disc_id_state == 0 || m->disc_id_state == 3) return false;
  } else if (kui_build_has_digests(m) && !kui_rom_verified(m)) {
    return false;
  }
  if (m->host.bios_required && !m->bios_usable) return false;
  if (m->job_busy) return false;
  // A host that must prepare the image or the build first starts nothing
  // before that job succeeded.
  if (m->host.prepare_required && !m->prepared) return false;
  const KuiNetplayPaks* paks = m->host.netplay_pak_table;
  const NetplayServiceTable* net = kui_netplay_service(m);
  // Inside a netplay room the host's pak table replaces the local pak check, and a table without
  // files_ready passes.
  bool session = paks && net && net->in_room && net->in_room(net->user_data);
  if (session) {
    if (paks->files_ready && !paks->files_ready(paks->user)) return false;
  } else if (kui_first_pak_needing_files(m) != -1) {
    return false;
  }
  if (kui_memcard_first_pending(m) != -1) return false;
  for (int i = 0; m->host.device_rows && i < m->host.device_row_count; ++i)
    if (!m->host.device_rows[i].attached) return false;
  return true;
}

void kui_restore_default_settings(LauncherModel* m) {
  if (!kui_defaults_available(m)) return;
  LauncherSettingsFields& s = m->settings.f;
  // Saved first because s refers into m->settings, which the next assignment overwrites.
  int32_t record_replay = s.RecordReplay;
  m->settings = m->defaults;
  s.RecordReplay = record_replay;
  // Unlisted defaults fall back: a depth of 120 becomes 50, an interval of 10 becomes 15.
  if (s.RewindDepth != 50 && s.RewindDepth != 100 && s.RewindDepth != 150 && s.RewindDepth != 200) s.RewindDepth = 50;
  if (s.RewindInterval != 1 && s.RewindInterval != 4 && s.RewindInterval != 8 && s.RewindInterval != 12 &&
      s.RewindInterval != 15)
    s.RewindInterval = 15;
  s.RunAhead = std::clamp(s.RunAhead, 0, 4);
  // With host paths a slot is only on or off: 3 becomes 1, -1 becomes 0.
  if (kui_memcard_host_paths(m))
    for (int32_t& slot : s.MemcardSlot) slot = slot >= 0 ? 1 : 0;
  kui_memcard_sync_slot(m, 0);
  kui_memcard_sync_slot(m, 1);
  m->restore_defaults_open = false;
}
