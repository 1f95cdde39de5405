// NetplaySettings: defaults and the environment.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/decimal_text.h"
#include "lumenforge/desktop/netplay/netplay.h"

namespace {

// Folds unset and empty into null, so callers need a single test. The pointer leads into the
// environment itself; use it at once, since a later change to the variable may invalidate it.
const char* set_value(const char* name) {
  const char* v = getenv(name);
  return v && *v ? v : nullptr;
}

// A whole decimal number within [lo, hi]; anything else leaves the field as
// it was (a negative count or id is not wrapped round to a huge one).
void read_decimal(const char* name, long long lo, long long hi, long long* out) {
  long long n = 0;
  if (parse_decimal(set_value(name), &n) && n >= lo && n <= hi) *out = n;
}

void read_u32(const char* name, uint32_t* out) {
  // The current value goes in as the starting value, so a refused text writes back the same
  // number. The bounds are tested in 64 bits: 4294967296 is refused instead of narrowing to 0.
  long long n = *out;
  read_decimal(name, 0, UINT32_MAX, &n);
  *out = uint32_t(n);
}

void read_text(const char* name, char (&out)[64]) {
  // At most 63 characters and the terminator fit. Taking the array by reference keeps sizeof at
  // 64; a pointer parameter would make it the pointer's size.
  if (const char* v = set_value(name)) snprintf(out, sizeof out, "%.63s", v);
}

}  // namespace

void netplay_config_defaults(NetplaySettings* s) {
  if (!s) return;
  memset(s, 0, sizeof *s);
  s->slot_count = 2;
  s->input_player = -1;
  s->input_delay = 2;
  s->rollback_mode = 1;
  s->session_id = 1;
  snprintf(s->bind_address, sizeof s->bind_address, "0.0.0.0:7777");
  snprintf(s->peer_address, sizeof s->peer_address, "127.0.0.1:7778");
}

// Overwrites just the fields whose variables are set, so the record must already hold valid
// values: call netplay_config_defaults first.
void netplay_config_from_env(NetplaySettings* s) {
  if (!s) return;
  if (const char* v = set_value("SNES_NETPLAY")) s->enabled = v[0] != '0' ? 1 : 0;
  read_u32("SNES_NET_SLOT", &s->local_slot);
  read_u32("SNES_NET_SLOTS", &s->slot_count);
  long long player = s->input_player;
  read_decimal("SNES_NET_INPUT_PLAYER", INT32_MIN, INT32_MAX, &player);
  s->input_player = int32_t(player);
  read_u32("SNES_NET_DELAY", &s->input_delay);
  read_u32("SNES_RB_PREDICTION", &s->rollback_prediction);
  // An unknown mode name gives 0, whereas an unknown transport name below leaves the field alone.
  if (const char* v = set_value("SNES_NET_MODE"))
    s->rollback_mode = strcmp(v, "rollback") == 0 || strcmp(v, "rb") == 0 ? 1 : 0;
  read_u32("SNES_NET_SESSION_ID", &s->session_id);
  read_text("SNES_NET_BIND", s->bind_address);
  read_text("SNES_NET_PEER", s->peer_address);
  if (const char* v = set_value("SNES_NET_TRANSPORT")) {
    if (strcmp(v, "ice") == 0 || strcmp(v, "ICE") == 0)
      s->transport = 1;
    else if (strcmp(v, "lan") == 0 || strcmp(v, "LAN") == 0)
      s->transport = 2;
  }
}
