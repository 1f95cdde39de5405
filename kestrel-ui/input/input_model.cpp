// The input model's accessors.
#include "kestrel-ui/input/input_model.h"

#include <cstdio>
#include <cstring>

// Reads and writes the players' entries in the model's settings words. The getters take a 0-based
// player and answer 0 or an empty text when the model, its settings or the index is unusable.
// Assigning a source takes a 1-based player and goes through the model's hook when there is one,
// otherwise to the default routine here.
int kui_input_source(const KuiInputModel* m, int p) {
  if (!m || !m->settings || p < 0 || p >= KUI_PLAYERS) return 0;
  return m->settings[KUI_WORD_SOURCE + p];
}

// The static buffer is emptied on every call, so a bad index yields a non-null empty text, and
// anything written there is lost. For p = 2 the id starts at byte 7360 + 80 = 7440.
char* kui_player_device_id(KuiInputModel* m, int p) {
  static char none[40];
  none[0] = 0;
  if (!m || !m->settings || p < 0 || p >= KUI_PLAYERS) return none;
  return reinterpret_cast<char*>(m->settings) + KUI_BYTE_GUIDS + 40 * p;
}

const char* kui_player_device_id(const KuiInputModel* m, int p) {
  return kui_player_device_id(const_cast<KuiInputModel*>(m), p);
}

// Only the port count is clamped (0 becomes 1, 12 becomes 8); a hook's answer is returned
// unchanged.
int kui_player_count(const KuiInputModel* m) {
  if (!m) return 0;
  if (m->hooks && m->hooks->player_count) return m->hooks->player_count(m->hooks->user, m);
  int n = m->player_port_count;
  return n < 1 ? 1 : n > KUI_PLAYERS ? KUI_PLAYERS : n;
}

void kui_input_assign_source_default(KuiInputModel* m, int player, int source, uint32_t instance,
                                     const char* name, const char* guid) {
  if (!m || !m->settings || player < 1 || player > KUI_PLAYERS) return;
  int p = player - 1;
  m->settings[KUI_WORD_SOURCE + p] = source;
  char* id = kui_player_device_id(m, p);
  if (source == 2) {
    // Instance 0 is stored as 1, because 0 in this word means none; player_gamepad_instance keeps
    // the raw id.
    m->settings[KUI_WORD_INSTANCE + p] = int32_t(instance + 1);
    m->player_gamepad_instance[p] = int32_t(instance);
    snprintf(id, 40, "%s", guid ? guid : "");
    snprintf(m->player_pad_name[p], sizeof m->player_pad_name[p], "%s", name ? name : "");
  } else {
    m->settings[KUI_WORD_INSTANCE + p] = 0;
    m->player_gamepad_instance[p] = 0;
    id[0] = 0;
    m->player_pad_name[p][0] = 0;
  }
}

void kui_assign_input_source(KuiInputModel* m, int player, int source, uint32_t instance, const char* name,
                             const char* guid) {
  if (!m) return;
  if (m->hooks && m->hooks->assign_input_source)
    m->hooks->assign_input_source(m->hooks->user, m, player, source, instance, name, guid);
  else
    kui_input_assign_source_default(m, player, source, instance, name, guid);
}

void kui_input_notice(KuiInputModel* m, const char* text) {
  if (m) snprintf(m->notice, sizeof m->notice, "%s", text ? text : "");
}
