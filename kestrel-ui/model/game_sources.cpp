// System files and game sources through the host's tables.
#include "kestrel-ui/model/game_sources.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/text_util.h"

#include <cstring>

namespace {

// The host fills these arrays and may leave them without an end. The forced zero keeps the string
// calls that follow inside the array, at the cost of the last character of a text that fills it.
template <size_t N>
void terminate(char (&text)[N]) {
  text[N - 1] = 0;
}

void terminate_record(KestrelLauncherCSystemFile& f) {
  terminate(f.name), terminate(f.description), terminate(f.path), terminate(f.message), terminate(f.detail);
}

void terminate_record(KestrelLauncherCGameSource& s) {
  terminate(s.name), terminate(s.path), terminate(s.message), terminate(s.detail);
}

const KestrelLauncherCSystemFileProvider* files(const LauncherModel* m) {
  return m ? m->host.system_file_provider : nullptr;
}

const KestrelLauncherCGameSourceProvider* sources(const LauncherModel* m) {
  return m ? m->host.rom_source_provider : nullptr;
}

// The index of the one entry named name; -1 when any entry cannot be fetched,
// the name is missing or it is used twice.
int system_file_index(const LauncherModel* m, const char* name, int count) {
  // The walk goes on after a match, since only the full list shows whether the name is used again.
  int found = -1;
  for (int i = 0; i < count; ++i) {
    KestrelLauncherCSystemFile f;
    if (!kui_system_file_get(m, i, &f)) return -1;
    if (strcmp(f.name, name) == 0) {
      if (found >= 0) return -1;
      found = i;
    }
  }
  return found;
}

}  // namespace

int kui_system_file_count(const LauncherModel* m) {
  const KestrelLauncherCSystemFileProvider* p = files(m);
  if (!p) return 0;
  if (!p->count || !p->get || !p->set_path) return -1;
  int n = p->count(p->user_data);
  return n >= 0 && n <= 16 ? n : -1;
}

bool kui_system_file_get(const LauncherModel* m, int index, KestrelLauncherCSystemFile* out) {
  if (!out) return false;
  memset(out, 0, sizeof *out);
  int n = kui_system_file_count(m);
  // A count of -1 fails here too, because no index from 0 up is below it. After this test the
  // provider and its get function are known to exist.
  if (index < 0 || index >= n) return false;
  const KestrelLauncherCSystemFileProvider* p = files(m);
  if (!p->get(p->user_data, index, out)) return false;
  terminate_record(*out);
  // An entry without a name is refused, as the name is what kui_set_system_file finds it by.
  return out->name[0] != 0;
}

bool kui_system_files_ready(const LauncherModel* m) {
  int n = kui_system_file_count(m);
  if (n == 0) return true;
  if (n < 0) return false;
  // Static, so the sixteen records do not lie on the stack. All calls share them, so two threads
  // must not run this at the same time.
  static KestrelLauncherCSystemFile entries[16];
  for (int i = 0; i < n; ++i) {
    if (!kui_system_file_get(m, i, &entries[i])) return false;
    const KestrelLauncherCSystemFile& f = entries[i];
    // A missing file holds the game back only when it is required.
    if (f.required && (!f.path[0] || !f.present)) return false;
    // Each name is compared with the earlier ones. A repeated name makes the whole set unready, in
    // line with system_file_index, which would refuse to choose between the two.
    for (int j = 0; j < i; ++j)
      if (strcmp(entries[j].name, f.name) == 0) return false;
  }
  return true;
}

bool kui_set_system_file(LauncherModel* m, const char* name, const char* path) {
  // The files stay as they are inside a running game, during a job and once play has been
  // requested.
  if (!m || !name || !path || m->host.opened_in_game || m->job_busy || m->play_request != 0) return false;
  int n = kui_system_file_count(m);
  if (n <= 0) return false;
  int i = system_file_index(m, name, n);
  if (i < 0) return false;
  const KestrelLauncherCSystemFileProvider* p = files(m);
  bool ok = p->set_path(p->user_data, name, path) != 0;
  m->system_file_message[0] = 0;
  if (!ok) {
    KestrelLauncherCSystemFile f;
    // After a refusal the entry is fetched again, because the host puts its reason in the entry's
    // message. The general text stands in when there is none.
    const char* text = kui_system_file_get(m, i, &f) && f.message[0] ? f.message : "This system file was not accepted.";
    kui_copy_str(m->system_file_message, sizeof m->system_file_message, text);
  }
  // These run after a refusal as well, so that the disc identity and the BIOS result match
  // whatever state the host is in now.
  kui_read_disc_identity(m);
  if (m->host.bios_required) kui_verify_bios(m);
  return ok;
}

int kui_rom_source_count(const LauncherModel* m) {
  const KestrelLauncherCGameSourceProvider* p = sources(m);
  if (!p || !p->count || !p->get || !p->set_path) return 0;
  int n = p->count(p->user_data);
  // Zero stands for a missing provider, an incomplete one and a count outside 1..8 alike.
  // kui_rom_sources_ready tells the first case apart by looking at the provider itself.
  return n >= 1 && n <= 8 ? n : 0;
}

bool kui_rom_source_get(const LauncherModel* m, int index, KestrelLauncherCGameSource* out) {
  if (!out || index < 0) return false;
  memset(out, 0, sizeof *out);
  if (index >= kui_rom_source_count(m)) return false;
  const KestrelLauncherCGameSourceProvider* p = sources(m);
  if (!p->get(p->user_data, index, out)) return false;
  terminate_record(*out);
  // The host's acceptance (state 1) is not enough for the primary image when the build carries
  // digests: if the picked image did not verify, the entry is turned into state 2 with the reason.
  if (out->primary && out->state == 1 && kui_build_has_digests(m) && !kui_rom_verified(m)) {
    out->state = 2;
    kui_copy_str(out->message, sizeof out->message,
                 m->image_note[0] ? m->image_note : "The primary game image could not be verified.");
  }
  // With a state of 3 or more the call fails, although the record has been filled in.
  return out->state < 3;
}

bool kui_rom_sources_ready(const LauncherModel* m) {
  // No provider means that nothing further is needed, while a provider without a usable list is
  // not ready.
  if (!sources(m)) return true;
  int n = kui_rom_source_count(m);
  if (n == 0) return false;
  int primaries = 0;
  for (int i = 0; i < n; ++i) {
    KestrelLauncherCGameSource s;
    if (!kui_rom_source_get(m, i, &s)) return false;
    bool good = s.path[0] && s.state == 1;
    // An optional source may be absent or rejected. The primary one must be good even when it is
    // not marked as required.
    if ((s.required || s.primary) && !good) return false;
    if (s.primary) ++primaries;
  }
  // Exactly one primary is accepted; none or two fail, even when each source is good.
  return primaries == 1;
}

void kui_set_rom_source(LauncherModel* m, int index, const char* path) {
  KestrelLauncherCGameSource s;
  if (!path || !kui_rom_source_get(m, index, &s)) return;
  // The primary image is picked through kui_select_rom like any other ROM, not through the host's
  // set_path.
  if (s.primary) return kui_select_rom(m, path);
  m->error_text[0] = 0;
  const KestrelLauncherCGameSourceProvider* p = sources(m);
  if (p->set_path(p->user_data, index, path)) return;
  const char* why = p->last_error ? p->last_error(p->user_data) : nullptr;
  kui_copy_str(m->error_text, sizeof m->error_text, why && *why ? why : "The game image was not accepted.");
}
