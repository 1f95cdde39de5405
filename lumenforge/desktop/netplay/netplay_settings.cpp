// NetplaySettings: defaults and the environment.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/desktop/netplay/netplay.h"

namespace {

const char* set_value(const char* name) {
  const char* v = getenv(name);
  return v && *v ? v : nullptr;
}

void read_u32(const char* name, uint32_t* out) {
  if (const char* v = set_value(name)) *out = (uint32_t)strtoul(v, nullptr, 10);
}

void read_text(const char* name, char (&out)[64]) {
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

void netplay_config_from_env(NetplaySettings* s) {
  if (!s) return;
  if (const char* v = set_value("SNES_NETPLAY")) s->enabled = v[0] != '0' ? 1 : 0;
  read_u32("SNES_NET_SLOT", &s->local_slot);
  read_u32("SNES_NET_SLOTS", &s->slot_count);
  if (const char* v = set_value("SNES_NET_INPUT_PLAYER")) s->input_player = (int32_t)strtol(v, nullptr, 10);
  read_u32("SNES_NET_DELAY", &s->input_delay);
  read_u32("SNES_RB_PREDICTION", &s->rollback_prediction);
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
