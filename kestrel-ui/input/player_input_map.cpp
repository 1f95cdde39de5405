// The player input map.
#include "kestrel-ui/input/player_input_map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Fixed-size text may fill its field with no ending zero. memchr stays inside the n bytes, and the
// strcmp and %s uses further down rely on this test having passed.
bool terminated(const char* s, size_t n) { return memchr(s, 0, n) != nullptr; }

// Players count from 0 here. The null test comes first, so callers may pass an unchecked map.
bool player_ok(const PlayerInputMap* m, int p) { return m && p >= 0 && p < m->players; }

// The result points into m->pads, so it holds until kui_input_map_set_devices rewrites that array.
const GamepadSnapshot* pad_of(const PlayerInputMap* m, int32_t id) {
  for (int i = 0; i < m->pad_count; i++)
    if (m->pads[i].instance_id == id) return &m->pads[i];
  return nullptr;
}

// A stored path decides alone; the stable id counts when there is no path. Two empty stable ids
// compare equal, so callers sort out records with neither beforehand.
bool fits(const PlayerBindingRecord& r, const GamepadSnapshot& pad) {
  if (r.path[0]) return strcmp(r.path, pad.path) == 0;
  return strcmp(r.stable_id, pad.stable_id) == 0;
}

// Brings the matches in line with the records and the connected pads. Players go in ascending
// order, so an earlier player's new match is already taken when a later one looks.
void rematch(PlayerInputMap* m) {
  for (int p = 0; p < m->players; p++) {
    PlayerBindingRecord& r = m->records[p];
    if (!(r.sources & 2u)) {
      m->matched[p] = false;
      continue;
    }
    // A match that still fits is kept before searching. Otherwise a second pad with the same
    // stable id would make the record ambiguous and cost the player the pad in use.
    if (m->matched[p]) {
      const GamepadSnapshot* pad = pad_of(m, m->matched_instance[p]);
      if (pad && fits(r, *pad)) continue;
    }
    m->matched[p] = false;
    m->capture[p] = 0;
    if (!r.path[0] && !r.stable_id[0]) continue;
    int found = -1, fitting = 0;
    for (int i = 0; i < m->pad_count; i++) {
      bool held = false;
      for (int q = 0; q < m->players; q++)
        held = held || (q != p && m->matched[q] && m->matched_instance[q] == m->pads[i].instance_id);
      if (held || !fits(r, m->pads[i])) continue;
      fitting++;
      found = i;
    }
    // Exactly one free pad has to fit. With two of the same stable id and no stored path, fitting
    // is 2 and the player stays unmatched rather than getting an arbitrary one.
    if (fitting != 1) continue;
    m->matched[p] = true;
    m->matched_instance[p] = m->pads[found].instance_id;
    if (!r.custom_name)
      snprintf(r.display_name, sizeof r.display_name, "%s", m->pads[found].name[0] ? m->pads[found].name : "Gamepad");
  }
}

// The callback sees the whole proposed table before the map changes, and returning 0 refuses it.
// Without a callback every proposal passes.
bool offer(PlayerInputMap* m, const PlayerBindingRecord* records) {
  return !m->commit || m->commit(m->user, records, m->players) != 0;
}

}  // namespace

PlayerInputMap* kui_input_map_create(int players, int buttons, PlayerInputCommit commit, void* user) {
  // The limits are the array sizes: 8 records and 24 codes per record.
  if (players < 1 || players > 8 || buttons < 1 || buttons > 24) return nullptr;
  PlayerInputMap* m = static_cast<PlayerInputMap*>(calloc(1, sizeof(PlayerInputMap)));
  if (!m) return nullptr;
  m->players = players;
  m->buttons = buttons;
  m->commit = commit;
  m->user = user;
  for (auto& r : m->records) r.threshold = 25;
  return m;
}

void kui_input_map_destroy(PlayerInputMap* m) { free(m); }

void kui_input_map_set_devices(PlayerInputMap* m, const GamepadSnapshot* pads, int count, const uint8_t* keys,
                               size_t key_size) {
  if (!m) return;
  m->pad_count = 0;
  for (int i = 0; pads && i < count && m->pad_count < 8; i++) {
    const GamepadSnapshot& s = pads[i];
    // pad_count started at 0, so pad_of sees just the pads accepted in this call: the first of two
    // with the same instance id wins.
    if (!terminated(s.name, sizeof s.name) || !terminated(s.stable_id, sizeof s.stable_id) ||
        !terminated(s.path, sizeof s.path) || pad_of(m, s.instance_id))
      continue;
    m->pads[m->pad_count++] = s;
  }
  // Clearing first makes keys beyond the end of a short key array read as released.
  memset(m->keys, 0, sizeof m->keys);
  if (keys) memcpy(m->keys, keys, key_size < sizeof m->keys ? key_size : sizeof m->keys);
  rematch(m);
}

int kui_input_map_get_pads(const PlayerInputMap* m, GamepadSnapshot* out, int max) {
  if (!m || !out || max <= 0) return 0;
  int n = m->pad_count < max ? m->pad_count : max;
  memcpy(out, m->pads, sizeof(GamepadSnapshot) * size_t(n));
  return n;
}

const GamepadSnapshot* kui_input_map_find_pad(const PlayerInputMap* m, int32_t id) { return pad_of(m, id); }

bool kui_input_map_pad_label(const PlayerInputMap* m, int32_t id, char* buffer, size_t size) {
  if (buffer && size) buffer[0] = 0;
  const GamepadSnapshot* pad = m ? pad_of(m, id) : nullptr;
  if (!pad || !buffer || !size) return false;
  // Pads are told apart by their own names: an unnamed pad and one named
  // "Gamepad" both read "Gamepad".
  const char* name = pad->name[0] ? pad->name : "Gamepad";
  // Pads sharing a raw name are numbered in array order: of three named "X" the second reads "X
  // (2)", while a single one stays "X".
  int same = 0, place = 0;
  for (int i = 0; i < m->pad_count; i++) {
    if (strcmp(m->pads[i].name, pad->name) != 0) continue;
    same++;
    if (&m->pads[i] == pad) place = same;
  }
  if (same >= 2) snprintf(buffer, size, "%s (%u)", name, unsigned(place));
  else snprintf(buffer, size, "%s", name);
  return true;
}

bool kui_input_map_get_player(const PlayerInputMap* m, int p, PlayerBindingRecord* out) {
  if (!player_ok(m, p) || !out) return false;
  *out = m->records[p];
  return true;
}

bool kui_input_map_validate(const PlayerInputMap* m, const PlayerBindingRecord* r) {
  if (!m || !r || r->sources > 3 || r->threshold > 100) return false;
  if (!terminated(r->stable_id, sizeof r->stable_id) || !terminated(r->path, sizeof r->path) ||
      !terminated(r->display_name, sizeof r->display_name))
    return false;
  // Gamepad codes in the gaps between buttons (1 to 32), axes (100 to 111) and masks (above 1000)
  // are refused; 0 and negative codes pass and read as not held. Entries past m->buttons are not
  // looked at.
  for (int b = 0; b < m->buttons; b++) {
    int32_t c = r->pad_codes[b];
    if (r->key_codes[b] > 511 || (c >= 33 && c <= 99) || (c >= 112 && c <= 999)) return false;
  }
  return true;
}

bool kui_input_map_set_player(PlayerInputMap* m, int p, const PlayerBindingRecord* r) {
  if (!player_ok(m, p) || !kui_input_map_validate(m, r)) return false;
  PlayerBindingRecord proposed[8];
  memcpy(proposed, m->records, sizeof proposed);
  proposed[p] = *r;
  if (!offer(m, proposed)) return false;
  const PlayerBindingRecord& old = m->records[p];
  // Worked out before the record is overwritten, because old refers to that same record. New
  // bindings for the same pad keep the match; a changed identity has to be matched afresh.
  bool keep = strcmp(old.stable_id, r->stable_id) == 0 && strcmp(old.path, r->path) == 0 && (r->sources & 2u);
  m->records[p] = *r;
  if (!keep) m->matched[p] = false;
  m->capture[p] = 0;
  rematch(m);
  return true;
}

// Replaces the table without asking the commit callback. Validation runs over the full list first,
// so one bad record leaves the map untouched.
bool kui_input_map_set_all(PlayerInputMap* m, const PlayerBindingRecord* records, int count) {
  if (!m || !records || count != m->players) return false;
  for (int p = 0; p < count; p++)
    if (!kui_input_map_validate(m, &records[p])) return false;
  memcpy(m->records, records, sizeof(PlayerBindingRecord) * size_t(count));
  memset(m->matched, 0, sizeof m->matched);
  memset(m->capture, 0, sizeof m->capture);
  rematch(m);
  return true;
}

bool kui_input_map_assign(PlayerInputMap* m, int p, uint32_t sources, int32_t pad_id) {
  if (!player_ok(m, p) || sources > 3) return false;
  const GamepadSnapshot* pad = nullptr;
  if (sources & 2u) {
    pad = pad_of(m, pad_id);
    if (!pad) return false;
  }
  PlayerBindingRecord proposed[8];
  memcpy(proposed, m->records, sizeof proposed);
  PlayerBindingRecord& r = proposed[p];
  r.sources = sources;
  if (pad) {
    // A gamepad belongs to one player at a time: whoever holds it loses the gamepad source and
    // identity but keeps the keyboard bit.
    for (int q = 0; q < m->players; q++) {
      if (q == p || !m->matched[q] || m->matched_instance[q] != pad->instance_id) continue;
      proposed[q].sources &= ~2u;
      proposed[q].stable_id[0] = proposed[q].path[0] = proposed[q].display_name[0] = 0;
    }
    // A record that names neither a path nor a stable id names no gamepad.
    const PlayerBindingRecord& before = m->records[p];
    // A custom name survives reassigning the same pad; a different pad brings its own name.
    const bool same_pad = (before.path[0] || before.stable_id[0]) && fits(before, *pad);
    snprintf(r.stable_id, sizeof r.stable_id, "%s", pad->stable_id);
    snprintf(r.path, sizeof r.path, "%s", pad->path);
    if (!(r.custom_name && same_pad)) {
      snprintf(r.display_name, sizeof r.display_name, "%s", pad->name[0] ? pad->name : "Gamepad");
      r.custom_name = 0;
    }
  } else {
    r.stable_id[0] = r.path[0] = r.display_name[0] = 0;
  }
  if (!offer(m, proposed)) return false;
  memcpy(m->records, proposed, sizeof proposed);
  for (int q = 0; q < m->players; q++)
    if (!(m->records[q].sources & 2u)) m->matched[q] = false;
  // Set before rematch, which then keeps this match; a search alone could find two pads that fit
  // and choose neither.
  if (pad) {
    m->matched[p] = true;
    m->matched_instance[p] = pad->instance_id;
  }
  m->capture[p] = 0;
  rematch(m);
  return true;
}

bool kui_input_map_player_connected(const PlayerInputMap* m, int p) {
  return player_ok(m, p) && ((m->records[p].sources & 1u) || m->matched[p]);
}

const char* kui_input_map_device_label(const PlayerInputMap* m, int p) {
  if (!player_ok(m, p)) return "None";
  const PlayerBindingRecord& r = m->records[p];
  if (!(r.sources & 2u)) return (r.sources & 1u) ? "Keyboard" : "None";
  if (r.display_name[0]) return r.display_name;
  return m->matched[p] ? "Gamepad" : "Disconnected gamepad";
}

// Code 5 tests button bit 4. Code 103 gives axis (103 - 100) / 2 = 1 in the positive direction,
// 102 the negative one. Code 1005 gives mask 5, so bits 0 and 2 must be down together.
bool kui_pad_control_active(const GamepadSnapshot* pad, int32_t code, int threshold) {
  if (!pad) return false;
  if (code >= 1 && code <= 32) return (pad->buttons >> (code - 1)) & 1u;
  if (code >= 100 && code <= 111) {
    int axis = (code - 100) / 2;
    int v = pad->axes[axis];
    return (code & 1) ? v > threshold : v < -threshold;
  }
  if (code > 1000) {
    uint32_t mask = uint32_t(code - 1000);
    return (pad->buttons & mask) == mask;
  }
  return false;
}

uint32_t kui_input_map_player_buttons(const PlayerInputMap* m, int p) {
  if (!player_ok(m, p) || m->paused) return 0;
  const PlayerBindingRecord& r = m->records[p];
  const GamepadSnapshot* pad = ((r.sources & 2u) && m->matched[p]) ? pad_of(m, m->matched_instance[p]) : nullptr;
  // Percent to raw axis units: 25 gives 25 * 32767 / 100 = 8191.
  int threshold = int(r.threshold) * 32767 / 100;
  uint32_t bits = 0;
  for (int b = 0; b < m->buttons; b++) {
    bool held = false;
    if ((r.sources & 1u) && r.key_codes[b] && r.key_codes[b] < 512 && m->keys[r.key_codes[b]]) held = true;
    if (pad && kui_pad_control_active(pad, r.pad_codes[b], threshold)) held = true;
    if (held) bits |= 1u << b;
  }
  return bits;
}

// Pausing makes kui_input_map_player_buttons return 0; device updates and capture go on as before.
void kui_input_map_set_paused(PlayerInputMap* m, bool paused) {
  if (m) m->paused = paused;
}

void kui_input_map_begin_capture(PlayerInputMap* m, int p) {
  if (player_ok(m, p)) m->capture[p] = 1;
}

// Sticks may rest up to 7999 off centre, well under the 20000 that capture asks for. A player with
// no pad counts as idle.
bool kui_input_map_pad_idle(const PlayerInputMap* m, int p) {
  if (!player_ok(m, p) || !m->matched[p]) return true;
  const GamepadSnapshot* pad = pad_of(m, m->matched_instance[p]);
  if (!pad) return true;
  if (pad->buttons) return false;
  for (int a = 0; a < 6; a++)
    if (pad->axes[a] < -7999 || pad->axes[a] > 7999) return false;
  return true;
}

int kui_input_map_poll_capture(PlayerInputMap* m, int p) {
  if (!player_ok(m, p)) return 0;
  // A control may still be down when capture begins, so the pad has to be seen idle once. That
  // poll just arms; a later one reports.
  if (m->capture[p] == 1) {
    if (kui_input_map_pad_idle(m, p)) m->capture[p] = 2;
    return 0;
  }
  if (m->capture[p] != 2 || !m->matched[p]) return 0;
  const GamepadSnapshot* pad = pad_of(m, m->matched_instance[p]);
  if (!pad) return 0;
  // Buttons win over axes, and the lowest number wins. The result uses the codes of
  // kui_pad_control_active: axis 1 at 25000 gives 100 + 2 + 1 = 103.
  for (int b = 0; b < 32; b++)
    if ((pad->buttons >> b) & 1u) {
      m->capture[p] = 0;
      return b + 1;
    }
  for (int a = 0; a < 6; a++)
    if (pad->axes[a] > 20000 || pad->axes[a] < -20000) {
      m->capture[p] = 0;
      return 100 + 2 * a + (pad->axes[a] > 0 ? 1 : 0);
    }
  return 0;
}

// Takes the records as given, so the caller validates them first; there must be at least
// m->players of them. Matches that still fit survive.
bool kui_input_map_commit(PlayerInputMap* m, const PlayerBindingRecord* records) {
  if (!m || !records) return false;
  if (!offer(m, records)) return false;
  memcpy(m->records, records, sizeof(PlayerBindingRecord) * size_t(m->players));
  rematch(m);
  return true;
}
