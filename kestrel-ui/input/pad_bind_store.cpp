// The gamepad binding stores and input.ini.
#include "kestrel-ui/input/pad_bind_store.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "kestrel-ui/input/file_replace.h"
#include "kestrel-ui/input/ini_editor.h"
#include "kestrel-ui/input/line_reader.h"

namespace {

// Holds one store per binding spec: a default mapping plus a fixed number of gamepad records,
// loaded from input.ini and written back to it. The public calls go through kui_pad_binds_open(),
// which returns the store from memory when the same path is already loaded and otherwise reads,
// repairs and perhaps saves the file. Changes are made in the record and saved at once by
// rewriting the file, with the sections of others carried over. An empty binding text means
// unbound in memory and is written as "none". There is no locking, and the stores live in one
// static array.
PadBindStore g_stores[KUI_PAD_MAX_STORES];

// Limits the spec's count to the size of the mapping arrays, so loops over the controls stay
// inside them.
int control_count(const PadBindSpec* s) {
  int n = s->control_count;
  return n < 0 ? 0 : n > KUI_PAD_MAX_CONTROLS ? KUI_PAD_MAX_CONTROLS : n;
}

// Cuts text that does not fit, always terminates it, and takes null as an empty string.
void copy(char* dst, size_t cap, const char* src) { snprintf(dst, cap, "%s", src ? src : ""); }

void lower(std::string* s) {
  for (char& c : *s) c = char(tolower(static_cast<unsigned char>(c)));
}

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  return s.substr(a, b - a);
}

int name_width(const PadBindSpec* s) {
  int w = s->name_width;
  if (w <= 0) {
    // 11 is the length of "name_custom", the longest key the store adds itself, so the equals
    // signs line up even when the control names are short.
    w = 11;
    for (int c = 0; c < control_count(s); c++) {
      int n = int(strlen(s->control_names[c]));
      if (n > w) w = n;
    }
  }
  return w > 64 ? 64 : w;
}

void defaults_into(const PadBindSpec* s, char (*mapping)[KUI_PAD_BIND_TEXT]) {
  // Fills the entries past the control count with empty text too, so nothing old is left in them.
  for (int c = 0; c < KUI_PAD_MAX_CONTROLS; c++)
    copy(mapping[c], KUI_PAD_BIND_TEXT, c < control_count(s) ? s->default_bindings[c] : "");
}

// A record holds an id's first 39 characters, so a longer id is found by them:
// each line of its section, and each later call, reaches the one record.
PadBindGamepad* find(PadBindStore* st, const char* id) {
  if (!id || !*id) return nullptr;
  // The comparison is case-sensitive, and ids read from the file have been lower-cased, so callers
  // need to pass ids in lower case to reach those records.
  for (PadBindGamepad& g : st->gamepads)
    if (g.in_use && strncmp(g.device_id, id, sizeof g.device_id - 1) == 0) return &g;
  return nullptr;
}

// Ids name a section ("[mapping.<id>]") and a key of [gamepads] ("<id> = name"),
// so only ids that read back as themselves: no line break, ']' or '=', no white
// space at either end, and no '[', '#' or ';' first (a key line would read as a
// section head or a comment).
bool id_ok(const char* id) {
  const size_t n = strlen(id);
  // The length test has to come first: strchr() also finds the terminating zero, and the last line
  // reads id[n - 1].
  if (!n || strpbrk(id, "\r\n]=") || strchr("[#;", id[0])) return false;
  return !isspace(static_cast<unsigned char>(id[0])) && !isspace(static_cast<unsigned char>(id[n - 1]));
}

// A record keeps an id's first 39 characters: those must read back as themselves.
bool kept_id_ok(const char* id) {
  char kept[sizeof(PadBindGamepad{}.device_id)];
  // Cutting comes before checking: a ']' in 41st place does no harm, as it is not kept, while a
  // space in 39th place makes a longer id fail because the kept part would end in it.
  copy(kept, sizeof kept, id);
  return id_ok(kept);
}

// A "mapping." section whose id the store cannot claim is not the store's: it
// is kept as read, not lost at the next save.
bool is_store_section(const std::string& lowered) {
  return lowered == "gamepads" || lowered == "mapping" ||
         (lowered.compare(0, 8, "mapping.") == 0 && kept_id_ok(lowered.c_str() + 8));
}

// Names are values of the file: a line break would add lines.
bool name_ok(const char* name) { return !name || !strpbrk(name, "\r\n"); }

PadBindGamepad* claim(PadBindStore* st, const char* id) {
  // Uses the same id check as is_store_section(). If the two differed, a save could drop a section
  // that loading had not taken in.
  if (!id || !*id || !kept_id_ok(id)) return nullptr;
  if (PadBindGamepad* g = find(st, id)) return g;
  for (PadBindGamepad& g : st->gamepads)
    if (!g.in_use) {
      memset(&g, 0, sizeof g);
      g.in_use = 1;
      g.deadzone = st->spec->default_deadzone;
      copy(g.device_id, sizeof g.device_id, id);
      // A new record starts from the default mapping as it stands now, so during a load it has
      // only the [mapping] lines read so far. Files written by the store do not depend on that
      // order, since each device section lists every control.
      memcpy(g.mapping, st->default_mapping, sizeof g.mapping);
      return &g;
    }
  // Null when all records are in use; callers have to check for it.
  return nullptr;
}

int clamp100(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

// Undoes doubled bindings within the spec's repair range. A control goes back to its own default
// when it holds another control's default and that control still holds it too. With defaults "a"
// and "b", the mapping "b", "b" becomes "a", "b", while the swap "b", "a" stays. Returns whether
// anything changed, so that the caller can save.
bool repair(const PadBindSpec* s, char (*mapping)[KUI_PAD_BIND_TEXT]) {
  int start = s->repair_start < 0 ? 0 : s->repair_start;
  int end = start + (s->repair_length < 0 ? 0 : s->repair_length);
  if (end > control_count(s)) end = control_count(s);
  bool changed = false;
  for (int c = start; c < end; c++) {
    const char* own = s->default_bindings[c];
    // Unbound controls and those on their own default are left alone.
    if (!mapping[c][0] || strcmp(mapping[c], own) == 0) continue;
    for (int d = start; d < end; d++) {
      if (d == c) continue;
      const char* other = s->default_bindings[d];
      if (strcmp(mapping[c], other) == 0 && strcmp(mapping[d], other) == 0) {
        copy(mapping[c], KUI_PAD_BIND_TEXT, own);
        changed = true;
        break;
      }
    }
  }
  return changed;
}

int control_index(const PadBindSpec* s, const std::string& key) {
  for (int c = 0; c < control_count(s); c++)
    if (key == s->control_names[c]) return c;
  return -1;
}

void set_binding(char* slot, const std::string& value) {
  // Only the first of several comma-separated names is kept: "A, B" becomes "a". Without a comma,
  // find() returns npos and the whole value is taken.
  std::string v = value.substr(0, value.find(','));
  v = trimmed(v);
  lower(&v);
  if (v == "none" || v == "disabled") v.clear();
  copy(slot, KUI_PAD_BIND_TEXT, v.c_str());
}

// Needs a spec whose marker_prefixes is not null; the list itself ends with a null entry.
bool has_marker(const PadBindSpec* s, const std::string& raw) {
  size_t a = 0;
  while (a < raw.size() && isspace(static_cast<unsigned char>(raw[a]))) a++;
  for (const char* const* m = s->marker_prefixes; *m; m++)
    if (raw.compare(a, strlen(*m), *m) == 0) return true;
  return false;
}

PadBindStore* open_for(const PadBindSpec* spec, const char* path) { return kui_pad_binds_open(spec, path); }

}  // namespace

PadBindStore* kui_pad_binds_store(const PadBindSpec* spec) {
  if (!spec) return nullptr;
  // Stores are matched by the spec's address, not its contents, so a spec must stay at one address
  // for as long as its store is used.
  for (PadBindStore& st : g_stores)
    if (st.spec == spec) return &st;
  for (PadBindStore& st : g_stores)
    if (!st.spec) {
      memset(&st, 0, sizeof st);
      st.spec = spec;
      return &st;
    }
  fprintf(stderr, "[pad_binds] no free store for spec %p \xe2\x80\x94 raise KUI_PAD_MAX_STORES\n", (const void*)spec);
  return nullptr;
}

// Replaces everything in the store with the defaults and then the file's lines. It neither repairs
// nor saves, and leaves the loaded flag and the path to kui_pad_binds_open().
void kui_pad_binds_load(PadBindStore* st, const char* path) {
  if (!st || !st->spec) return;
  const PadBindSpec* s = st->spec;
  defaults_into(s, st->default_mapping);
  memset(st->gamepads, 0, sizeof st->gamepads);
  if (!path) return;
  std::string section;
  // input.ini is the launcher's alone: a byte-order mark is read as part of the
  // first line.
  auto read_line = [&](const KuiIniLine& l) {
    if (l.section) {
      section = l.name.substr(0, 95);
      lower(&section);
      // The section head alone creates the record, so a device without any lines under it is still
      // known.
      if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8) claim(st, section.c_str() + 8);
      return;
    }
    if (!l.has_equals) return;
    const std::string &key = l.key, &value = l.value;
    if (section == "mapping") {
      int c = control_index(s, key);
      if (c >= 0) set_binding(st->default_mapping[c], value);
    } else if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8) {
      PadBindGamepad* g = claim(st, section.c_str() + 8);
      if (!g) return;
      if (key == "deadzone") {
        g->deadzone = kui_deadzone_in_text(value.c_str());
      } else if (key == "name_custom") {
        g->name_custom = kui_settings_number(value.c_str()) != 0;
      } else if (key == "name") {
        // A name from [gamepads] takes precedence whichever section comes first: that section
        // overwrites the name, while this line only fills an empty one.
        if (!g->name[0]) copy(g->name, sizeof g->name, value.c_str());
      } else {
        int c = control_index(s, key);
        if (c >= 0) set_binding(g->mapping[c], value);
      }
    } else if (section == "gamepads") {
      // Cut to the length a record keeps, as find() and claim() compare no more than that.
      std::string id = key.substr(0, 39);
      lower(&id);
      if (PadBindGamepad* g = claim(st, id.c_str())) copy(g->name, sizeof g->name, value.c_str());
    }
  };
  if (kui_ini_walk_file(path, 256, read_line) == KUI_FILE_UNREADABLE) {
    // Lines may have been taken in before the read failed, so they are thrown away instead of
    // leaving a half-read mapping.
    defaults_into(s, st->default_mapping);
    memset(st->gamepads, 0, sizeof st->gamepads);
  }
}

bool kui_pad_binds_save(PadBindStore* st, const char* path) {
  if (!st || !st->spec || !path || !*path) return false;
  const PadBindSpec* s = st->spec;
  std::string out;
  // Lines ahead of the first section head are kept, which is how a header comment survives later
  // saves.
  bool keep = true;
  int r = kui_file_whole_lines(path, [&](const std::string& read) {
    std::string line = read.back() == '\n' ? read.substr(0, read.size() - 1) : read;
    if (line.empty()) return;  // only a line with nothing on it: blanks and a lone carriage return stay
    std::string t = trimmed(line);
    if (!t.empty() && t[0] == '[') {
      size_t close = t.find(']');
      std::string name = t.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      lower(&name);
      // The decision holds until the next head, so comments inside the store's own sections are
      // dropped together with their lines.
      keep = !is_store_section(name);
    }
    if (keep) out += line + "\n";  // as read, a carriage return included
  });
  // Writing now would lose the other sections, which could not be read.
  if (r == KUI_FILE_UNREADABLE) return false;
  // The header is added only when nothing was kept, as for a missing file; otherwise it would be
  // repeated at each save.
  if (out.empty() && s->header_text) out = s->header_text;

  const int w = name_width(s), n = control_count(s);
  char line[512];
  bool named = false;
  for (const PadBindGamepad& g : st->gamepads)
    if (g.in_use && g.name[0]) named = true;
  if (named) {
    out += "[gamepads]\n";
    for (const PadBindGamepad& g : st->gamepads)
      if (g.in_use && g.name[0]) {
        snprintf(line, sizeof line, "%s = %s\n", g.device_id, g.name);
        out += line;
      }
    out += "\n";
  }
  out += "[mapping]\n";
  for (int c = 0; c < n; c++) {
    snprintf(line, sizeof line, "%-*s = %s\n", w, s->control_names[c],
             st->default_mapping[c][0] ? st->default_mapping[c] : "none");
    out += line;
  }
  out += "\n";
  for (const PadBindGamepad& g : st->gamepads) {
    if (!g.in_use) continue;
    out += "[mapping." + std::string(g.device_id) + "]\n";
    snprintf(line, sizeof line, "%-*s = %d\n%-*s = %d\n", w, "deadzone", clamp100(g.deadzone), w, "name_custom",
             g.name_custom ? 1 : 0);
    out += line;
    for (int c = 0; c < n; c++) {
      std::string key = s->control_names[c];
      if (int(key.size()) < w) key.append(size_t(w) - key.size(), ' ');
      out += key + " = " + (g.mapping[c][0] ? g.mapping[c] : "none") + "\n";
    }
    out += "\n";
  }
  return kui_file_rewrite(path, out);
}

PadBindStore* kui_pad_binds_open(const PadBindSpec* spec, const char* path) {
  PadBindStore* st = kui_pad_binds_store(spec);
  if (!st) return nullptr;
  const char* p = path ? path : "input.ini";
  // A null or empty path never matches here, so such calls read the file again each time. Null
  // stands for input.ini in the working directory.
  if (path && *path && st->loaded && strcmp(st->path, path) == 0) return st;
  kui_pad_binds_load(st, p);
  bool changed = repair(spec, st->default_mapping);
  for (PadBindGamepad& g : st->gamepads)
    if (g.in_use && repair(spec, g.mapping)) changed = true;
  bool marked = false;
  // A second pass over the raw lines, since the ini walk does not report whether one of the spec's
  // markers is there.
  int r = kui_file_buffer_lines(p, 256, [&](const std::string& raw) {
    if (spec->marker_prefixes && !marked) marked = has_marker(spec, raw);
  });
  // Saves after a repair, for a missing file, or when a readable file lacks the marker. A file
  // that could not be read is not replaced, because the save refuses it as well.
  if (changed || r == KUI_FILE_MISSING)
    kui_pad_binds_save(st, p);
  else if (r == KUI_FILE_READ && spec->marker_prefixes && !marked)
    kui_pad_binds_save(st, p);
  st->loaded = 1;
  copy(st->path, sizeof st->path, p);
  return st;
}

PadBindStore* kui_pad_binds_for_file(const PadBindSpec* spec, const char* path) {
  PadBindStore* st = kui_pad_binds_store(spec);
  if (!st) return nullptr;
  // Clearing the flag defeats the path comparison in kui_pad_binds_open() and forces a fresh read.
  st->loaded = 0;
  return kui_pad_binds_open(spec, path);
}

void kui_pad_bind_get(const PadBindSpec* spec, const char* path, const char* device_id, int control, char* out,
                      int capacity) {
  if (!out || capacity <= 0) return;
  PadBindStore* st = open_for(spec, path);
  const char* text = "";
  if (st && control >= 0 && control < control_count(spec)) {
    PadBindGamepad* g = find(st, device_id);
    // A device without a record shows the default mapping; asking for its binding does not create
    // a record.
    text = g ? g->mapping[control] : st->default_mapping[control];
  }
  snprintf(out, size_t(capacity), "%s", *text ? text : "(unbound)");
}

bool kui_pad_bind_set_sdl(const PadBindSpec* spec, const char* path, const char* device_id, int control, int kind,
                          int index, int sign) {
  PadBindStore* st = open_for(spec, path);
  if (!st || control < 0 || control >= control_count(spec)) return false;
  char text[KUI_PAD_BIND_TEXT] = "";
  // Kind 1 is a button and kind 2 an axis; any other kind leaves the text empty and so clears the
  // binding. The left stick pushed left, with sign -1, gives "leftx-"; a sign of 0 counts as plus.
  if (kind == 1) {
    const char* b = SDL_GetGamepadStringForButton(SDL_GamepadButton(index));
    copy(text, sizeof text, b ? b : "");
  } else if (kind == 2) {
    const char* a = SDL_GetGamepadStringForAxis(SDL_GamepadAxis(index));
    snprintf(text, sizeof text, "%.40s%c", (a && *a) ? a : "axis", sign < 0 ? '-' : '+');
  }
  char* slot;
  if (device_id && *device_id) {
    PadBindGamepad* g = claim(st, device_id);
    if (!g) return false;
    slot = g->mapping[control];
  } else {
    // Without a device id the default mapping changes. Existing records keep their own copies, so
    // this affects only devices without a record and those added later.
    slot = st->default_mapping[control];
  }
  copy(slot, KUI_PAD_BIND_TEXT, text);
  return kui_pad_binds_save(st, st->path);
}

namespace {
// Opens the store, finds the device (claimed when asked), changes it and saves.
template <typename Change>
bool change_gamepad(const PadBindSpec* spec, const char* path, const char* device_id, bool claim_it, Change change) {
  PadBindStore* st = open_for(spec, path);
  if (!st) return false;
  PadBindGamepad* g = claim_it ? claim(st, device_id) : find(st, device_id);
  // An unknown device, an id that cannot be kept or a full table ends here, with nothing changed
  // or saved.
  if (!g) return false;
  change(g);
  return kui_pad_binds_save(st, st->path);
}
}  // namespace

bool kui_pad_remember(const PadBindSpec* spec, const char* path, const char* device_id, const char* name,
                      int deadzone) {
  if (!name_ok(name)) return false;
  return change_gamepad(spec, path, device_id, true, [&](PadBindGamepad* g) {
    // A detected name never replaces one the user chose, and the generic "Gamepad" is not stored
    // at all. A negative deadzone below means leave the current one.
    if (name && *name && strcmp(name, "Gamepad") != 0 && (!g->name_custom || !g->name[0]))
      copy(g->name, sizeof g->name, name);
    if (deadzone >= 0) g->deadzone = deadzone > 100 ? 100 : deadzone;
  });
}

bool kui_pad_set_name(const PadBindSpec* spec, const char* path, const char* device_id, const char* name, int custom,
                      int deadzone) {
  if (!name_ok(name)) return false;
  return change_gamepad(spec, path, device_id, true, [&](PadBindGamepad* g) {
    // An empty name keeps the old one, but the custom flag and the deadzone are still set. Here a
    // negative deadzone means the spec's default, unlike in kui_pad_remember().
    if (name && *name) copy(g->name, sizeof g->name, name);
    g->name_custom = custom != 0;
    g->deadzone = deadzone < 0 ? spec->default_deadzone : clamp100(deadzone);
  });
}

bool kui_pad_rename(const PadBindSpec* spec, const char* path, const char* device_id, const char* name) {
  if (!device_id || !*device_id || !name || !*name || !name_ok(name)) return false;
  return change_gamepad(spec, path, device_id, true, [&](PadBindGamepad* g) {
    copy(g->name, sizeof g->name, name);
    g->name_custom = 1;
  });
}

bool kui_pad_forget(const PadBindSpec* spec, const char* path, const char* device_id) {
  // Looks the device up without claiming it, so forgetting an unknown one returns false. Zeroing
  // the record frees its place, and the save then leaves out its section.
  return change_gamepad(spec, path, device_id, false, [](PadBindGamepad* g) { memset(g, 0, sizeof *g); });
}

bool kui_pad_binds_reset_device(const PadBindSpec* spec, const char* path, const char* device_id) {
  // Takes the spec's defaults, not the file's [mapping] section; the name and the deadzone stay.
  return change_gamepad(spec, path, device_id, true, [&](PadBindGamepad* g) { defaults_into(spec, g->mapping); });
}

int kui_pad_count(const PadBindSpec* spec, const char* path) {
  PadBindStore* st = open_for(spec, path);
  int n = 0;
  if (st)
    for (const PadBindGamepad& g : st->gamepads) n += g.in_use ? 1 : 0;
  return n;
}

int kui_pad_entry(const PadBindSpec* spec, const char* path, int i, char* out_id, int id_capacity, char* out_name,
                  int name_capacity) {
  PadBindStore* st = open_for(spec, path);
  if (!st || i < 0) return 0;
  for (const PadBindGamepad& g : st->gamepads) {
    // Counts down over the records in use: with i = 1 the first one is skipped and lowers i to 0,
    // and the second is returned. Forgetting a device therefore shifts the index of those after
    // it.
    if (!g.in_use || i-- > 0) continue;
    if (out_id && id_capacity > 0) snprintf(out_id, size_t(id_capacity), "%s", g.device_id);
    if (out_name && name_capacity > 0) {
      size_t n = strlen(g.device_id);
      if (g.name[0] && strcmp(g.name, "Gamepad") != 0)
        snprintf(out_name, size_t(name_capacity), "%s", g.name);
      else if (n < 8)
        snprintf(out_name, size_t(name_capacity), "Controller");
      else
        snprintf(out_name, size_t(name_capacity), "Controller \xe2\x80\xa6%s", g.device_id + n - 8);
    }
    return 1;
  }
  return 0;
}

void kui_pad_name(const PadBindSpec* spec, const char* path, const char* device_id, char* out, int capacity) {
  if (!out || capacity <= 0) return;
  PadBindStore* st = open_for(spec, path);
  PadBindGamepad* g = st ? find(st, device_id) : nullptr;
  // Gives the stored name as it is, without the "Controller" text that kui_pad_entry() puts in its
  // place.
  snprintf(out, size_t(capacity), "%s", g ? g->name : "");
}

int kui_pad_name_custom(const PadBindSpec* spec, const char* path, const char* device_id) {
  PadBindStore* st = open_for(spec, path);
  PadBindGamepad* g = st ? find(st, device_id) : nullptr;
  return g && g->name_custom ? 1 : 0;
}

// Reads the leading number and ignores what follows: "12abc" is 12 and "abc" is 0. Values too
// large stop at the limits of long long. The text must not be null.
long long kui_settings_number(const char* text) { return strtoll(text, nullptr, 10); }
// The limits apply before the value is narrowed to int: 4294967296 gives 100, where narrowing
// first would leave 0.
int kui_deadzone_in_text(const char* text) { return int(std::clamp(kui_settings_number(text), 0LL, 100LL)); }

int kui_pad_deadzone(const PadBindSpec* spec, const char* path, const char* device_id) {
  PadBindStore* st = open_for(spec, path);
  PadBindGamepad* g = st ? find(st, device_id) : nullptr;
  // An unknown device gets the spec's default, and a null spec gives 0.
  return g ? clamp100(g->deadzone) : spec ? spec->default_deadzone : 0;
}

// Empties every store without saving. Pointers returned earlier then refer to blank slots, which
// the next spec to be opened may take over.
void kui_pad_binds_release_all() { memset(g_stores, 0, sizeof g_stores); }
