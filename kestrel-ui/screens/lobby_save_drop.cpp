/*
 * Tests a dropped path against the view, the hooks and the room, and calls share_save only after
 * each test has passed.
 */
#include "kestrel-ui/screens/lobby_save_drop.h"

#include "kestrel-ui/model/launcher_model.h"
#include "kestrel-ui/model/text_util.h"

#include <cstring>

namespace {

bool ends_with_save_extension(const char* path) {
  size_t n = strlen(path);
  if (n < 4) return false;
  // The length test has to come first, or this would point before the string. For "a.sav" n is 5
  // and ext starts at index 1.
  const char* ext = path + n - 4;
  return kui_str_ieq_ascii(ext, ".sav") || kui_str_ieq_ascii(ext, ".srm");
}

}  // namespace

bool kui_lobby_offer_dropped_save(LauncherModel* m, const char* path) {
  if (!m || !path || m->view != KUI_VIEW_LOBBY || !ends_with_save_extension(path)) return false;
  const KestrelLauncherCNetplayHooks* h = m->host.netplay_hooks;
  if (!h || !h->share_save) return false;
  if (h->transfer_active && h->transfer_active(h->user_data)) return false;
  NetplayServiceTable* t = kui_netplay_service(m);
  if (!t || !t->in_room || !t->in_room(t->user_data)) return false;
  if (h->busy && h->busy(h->user_data)) return false;
  h->share_save(h->user_data, path);
  return true;
}
