// WriteConfigFile: saves HostConfig into config.ini, replacing only the lines of
// the saved keys and keeping every other line of the user's file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/diag/host_log.h"

namespace {
struct KvsRow {
  const char* section;
  const char* key;
  char value[1024];
  int written;
  int emitted;  // its line has been written (not only suppressed)
  int kept;     // left as the file holds it: this run did not change it
  int includes_before;  // include lines of the file before its line
};

enum { KVS_MAX = 128 };

// Include lines of the user's file passed so far while writing it.
int g_includes_seen = 0;

struct TextOut {
  char* data;
  size_t len, cap;
};

void text_append(TextOut* t, const char* s, size_t n) {
  if (t->len + n + 1 > t->cap) {
    size_t need = t->len + n + 1;
    size_t cap = need * 2;
    char* nd = (char*)realloc(t->data, cap);
    if (!nd) desktop_fatal("realloc failure");
    t->data = nd;
    t->cap = cap;
  }
  memcpy(t->data + t->len, s, n);
  t->len += n;
  t->data[t->len] = 0;
}
void text_append(TextOut* t, const char* s) { text_append(t, s, strlen(s)); }

bool ieq(const char* a, const char* b) { return text_equal_ascii_nocase(a, b); }

int kvs_find_row(KvsRow* rows, int count, const char* section, const char* key) {
  for (int i = 0; i < count; i++)
    if (ieq(rows[i].section, section) && ieq(rows[i].key, key)) return i;
  desktop_fatal("WriteConfigFile: no kvs row for the requested key");
}

void kvs_set(KvsRow* rows, int count, const char* section, const char* key, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
void kvs_set(KvsRow* rows, int count, const char* section, const char* key, const char* fmt, ...) {
  KvsRow& r = rows[kvs_find_row(rows, count, section, key)];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(r.value, sizeof r.value, fmt, ap);
  va_end(ap);
}

void kvs_suppress(KvsRow* rows, int count, const char* section, const char* key) {
  rows[kvs_find_row(rows, count, section, key)].written = 1;
}

bool kvs_line_is_key(const char* line, const char* key) {
  const char* p = line;
  while (*p == ' ' || *p == '\t') p++;
  if (*p == '#') {
    p++;
    while (*p == ' ' || *p == '\t') p++;
  }
  const char* rest = text_after_prefix_nocase(p, key);
  if (!rest) return false;
  while (*rest == ' ' || *rest == '\t') rest++;
  return *rest == '=';
}

void text_append_row(TextOut* t, const KvsRow& r) {
  text_append(t, r.key);
  text_append(t, " = ");
  text_append(t, r.value);
  text_append(t, "\n");
}

void text_append_section_rows(TextOut* t, KvsRow* rows, int count, const char* section) {
  if (!section || !*section) return;
  for (int i = 0; i < count; i++)
    if (!rows[i].written && ieq(rows[i].section, section)) {
      text_append_row(t, rows[i]);
      rows[i].written = rows[i].emitted = 1;
      rows[i].includes_before = g_includes_seen;
    }
}

int build_rows(KvsRow* rows) {
  static const char* const kFixed[][2] = {
      {"Graphics", "Mode7Enabled"}, {"Graphics", "Mode7Scale"}, {"Graphics", "Mode7Supersample"},
      {"Graphics", "WindowScale"}, {"Graphics", "Fullscreen"}, {"Graphics", "DisplayAspect"},
      {"Graphics", "OutputMethod"}, {"Graphics", "LinearFiltering"}, {"Graphics", "Shader"},
      {"Graphics", "Widescreen"}, {"Sound", "EnableAudio"}, {"Sound", "AudioFreq"},
      {"GamepadMap", "EnableGamepad1"}, {"GamepadMap", "EnableGamepad2"},
      {"General", "SkipLauncher"}, {"GamepadMap", "GamepadDeadzone"}, {"Netplay", "PlayerName"},
      {"Graphics", "FrameBlend"}, {"Graphics", "VSync"}, {"Graphics", "Renderer"},
      {"General", "RunAhead"}, {"Sound", "Volume"}, {"Controller", "SourceP1"},
      {"Controller", "SaveStateMenuPad"}, {"Controller", "Action1Key"},
      {"Controller", "Action1Pad"}, {"Controller", "Action2Key"}, {"Controller", "Action2Pad"},
      {"Controller", "Action3Key"}, {"Controller", "Action3Pad"}, {"Controller", "SourceP2"},
      {"Controller", "DeadzoneP1"}, {"Controller", "DeadzoneP2"}, {"Controller", "DeadzoneP3"},
      {"Controller", "DeadzoneP4"}, {"Controller", "DeadzoneP5"}, {"Controller", "DeadzoneP6"},
      {"Controller", "DeadzoneP7"}, {"Controller", "DeadzoneP8"}, {"Controller", "GuidP1"},
      {"Controller", "GuidP2"}, {"Controller", "GuidP3"}, {"Controller", "GuidP4"},
      {"Controller", "GuidP5"}, {"Controller", "GuidP6"}, {"Controller", "GuidP7"},
      {"Controller", "GuidP8"}, {"GamepadMap", "EnableGamepad3"}, {"Controller", "SourceP3"},
      {"GamepadMap", "EnableGamepad4"}, {"Controller", "SourceP4"},
      {"GamepadMap", "EnableGamepad5"}, {"Controller", "SourceP5"},
      {"GamepadMap", "EnableGamepad6"}, {"Controller", "SourceP6"},
      {"GamepadMap", "EnableGamepad7"}, {"Controller", "SourceP7"},
      {"GamepadMap", "EnableGamepad8"}, {"Controller", "SourceP8"}, {"Rewind", "Enabled"},
      {"Rewind", "Depth"}, {"Rewind", "Interval"}, {"KeyMap", "VolumeUp"},
      {"KeyMap", "VolumeDown"}};
  int n = 0;
  for (auto& f : kFixed) {
    rows[n].section = f[0];
    rows[n].key = f[1];
    rows[n].value[0] = 0;
    rows[n].written = rows[n].emitted = rows[n].kept = rows[n].includes_before = 0;
    n++;
  }
  int extra_count = 0;
  const ExtraConfigBinding* extra = config_extra_bindings(&extra_count);
  for (int i = 0; i < extra_count && n < KVS_MAX; i++) {
    bool dup = false;
    for (int k = 0; k < n; k++)
      if (ieq(rows[k].section, extra[i].section) && ieq(rows[k].key, extra[i].key)) dup = true;
    if (dup) continue;
    KvsRow& r = rows[n++];
    r.section = extra[i].section;
    r.key = extra[i].key;
    r.written = r.emitted = r.kept = r.includes_before = 0;
    const ExtraConfigBinding& b = extra[i];
    char buf[1024];
    int len = -1;
    if (b.format) {
      if (!b.format(b.target, buf)) desktop_fatal("Unable to save an extra configuration setting");
      len = (int)strnlen(buf, sizeof buf);
    } else {
      switch (b.type) {
        case 0: len = snprintf(buf, sizeof buf, "%d", *(uint8_t*)b.target); break;
        case 1: len = snprintf(buf, sizeof buf, "%u", *(uint8_t*)b.target); break;
        case 2: len = snprintf(buf, sizeof buf, "%u", *(uint16_t*)b.target); break;
        case 3: len = snprintf(buf, sizeof buf, "%d", *(int32_t*)b.target); break;
        case 4: len = snprintf(buf, sizeof buf, "%.9g", (double)*(float*)b.target); break;
        case 5: len = snprintf(buf, sizeof buf, "%.17g", *(double*)b.target); break;
        case 6: len = snprintf(buf, sizeof buf, "%s", (const char*)b.target); break;
        default: desktop_fatal("Unable to save an extra configuration setting");
      }
    }
    if (len < 0 || len > 1023) desktop_fatal("Unable to save an extra configuration setting");
    memcpy(r.value, buf, (size_t)len + 1);
  }
  return n;
}

void fill_rows(KvsRow* rows, int n) {
  const HostConfig& c = g_config;
  kvs_set(rows, n, "Graphics", "Mode7Enabled", "%d", c.Mode7Enabled);
  kvs_set(rows, n, "Graphics", "Mode7Scale", "%u", c.Mode7Scale);
  kvs_set(rows, n, "Graphics", "Mode7Supersample", "%u", c.Mode7Supersample);
  kvs_set(rows, n, "Graphics", "WindowScale", "%d", c.WindowScale ? c.WindowScale : 3);
  kvs_set(rows, n, "Graphics", "Fullscreen", "%d", c.Fullscreen);
  kvs_set(rows, n, "Graphics", "DisplayAspect", "%s",
          c.DisplayAspect == 1 ? "8:7" : c.DisplayAspect == 2 ? "1:1" : "4:3");
  kvs_set(rows, n, "Graphics", "OutputMethod", "%s",
          c.OutputMethod == 2 ? "OpenGL" : c.OutputMethod == 1 ? "SDL-Software" : "SDL");
  kvs_set(rows, n, "Graphics", "LinearFiltering", "%d", c.LinearFiltering);
  kvs_set(rows, n, "Graphics", "Shader", "%s", c.Shader ? c.Shader : "");
  kvs_set(rows, n, "Graphics", "Widescreen", "%d", c.Widescreen);
  kvs_set(rows, n, "Sound", "EnableAudio", "%d", c.EnableAudio);
  kvs_set(rows, n, "Sound", "AudioFreq", "%d", c.AudioFreq);
  kvs_set(rows, n, "GamepadMap", "EnableGamepad1", "%s", c.EnableGamepad[0] ? "true" : "false");
  kvs_set(rows, n, "GamepadMap", "EnableGamepad2", "%s", c.EnableGamepad[1] ? "true" : "false");
  kvs_set(rows, n, "General", "SkipLauncher", "%d", c.SkipLauncher);
  kvs_set(rows, n, "GamepadMap", "GamepadDeadzone", "%d", c.GamepadDeadzone);
  kvs_set(rows, n, "Netplay", "PlayerName", "%s", c.PlayerName);
  kvs_set(rows, n, "Graphics", "FrameBlend", "%d", c.FrameBlend);
  kvs_set(rows, n, "Graphics", "VSync", "%s", c.VSync == 2 ? "adaptive" : c.VSync ? "1" : "0");
  kvs_set(rows, n, "Graphics", "Renderer", "%s", c.Renderer[0] ? c.Renderer : "auto");
  kvs_set(rows, n, "General", "RunAhead", "%d", c.RunAhead);
  kvs_set(rows, n, "Sound", "Volume", "%d", c.Volume);
  // A player's source is saved only once one was named (in the file or by the
  // launcher): without one the reader's default meaning stays.
  auto source_row = [&](int p, const char* key) {
    if (c.source_given[p])
      kvs_set(rows, n, "Controller", key, "%d", c.Source[p]);
    else
      kvs_suppress(rows, n, "Controller", key);
  };
  source_row(0, "SourceP1");
  if (c.savestate_pad_key_wanted)
    kvs_set(rows, n, "Controller", "SaveStateMenuPad", "%d", c.SaveStateMenuPad);
  else
    kvs_suppress(rows, n, "Controller", "SaveStateMenuPad");
  for (int a = 0; a < 3; a++) {
    char kk[16], kp[16];
    snprintf(kk, sizeof kk, "Action%dKey", a + 1);
    snprintf(kp, sizeof kp, "Action%dPad", a + 1);
    if (a < c.pad_action_count) {
      kvs_set(rows, n, "Controller", kk, "%d", c.ActionKey[a]);
      kvs_set(rows, n, "Controller", kp, "%d", c.ActionPad[a]);
    } else {
      kvs_suppress(rows, n, "Controller", kk);
      kvs_suppress(rows, n, "Controller", kp);
    }
  }
  source_row(1, "SourceP2");
  int players = config_player_count();
  for (int p = 0; p < 8; p++) {
    char key[16];
    snprintf(key, sizeof key, "DeadzoneP%d", p + 1);
    // Every player's key is saved; one without a dead zone of its own shows the
    // common one.
    kvs_set(rows, n, "Controller", key, "%d", (int)(((long)config_player_deadzone(p) * 100 + 16383) / 32767));
    snprintf(key, sizeof key, "GuidP%d", p + 1);
    if (p < players)
      kvs_set(rows, n, "Controller", key, "%s", c.Guid[p]);
    else
      kvs_suppress(rows, n, "Controller", key);
  }
  for (int p = 2; p < 8; p++) {
    char ge[20], sp[16];
    snprintf(ge, sizeof ge, "EnableGamepad%d", p + 1);
    snprintf(sp, sizeof sp, "SourceP%d", p + 1);
    if (p < players) {
      kvs_set(rows, n, "GamepadMap", ge, "%s", c.EnableGamepad[p] ? "true" : "false");
      source_row(p, sp);
    } else {
      kvs_suppress(rows, n, "GamepadMap", ge);
      kvs_suppress(rows, n, "Controller", sp);
    }
  }
  if (c.rewind_keys_wanted) {
    kvs_set(rows, n, "Rewind", "Enabled", "%d", c.rewind_enabled);
    kvs_set(rows, n, "Rewind", "Depth", "%d", c.rewind_depth);
    kvs_set(rows, n, "Rewind", "Interval", "%d", c.rewind_interval);
  } else {
    kvs_suppress(rows, n, "Rewind", "Enabled");
    kvs_suppress(rows, n, "Rewind", "Depth");
    kvs_suppress(rows, n, "Rewind", "Interval");
  }
  if (c.volume_keys_migrated) {
    kvs_set(rows, n, "KeyMap", "VolumeUp", "Keypad +");
    kvs_set(rows, n, "KeyMap", "VolumeDown", "Keypad -");
  } else {
    kvs_suppress(rows, n, "KeyMap", "VolumeUp");
    kvs_suppress(rows, n, "KeyMap", "VolumeDown");
  }
}

// The saved row of a key of the old [Video] and [Emulation] sections, or -1.
int moved_key_row(KvsRow* rows, int count, const char* section, const char* line, const char** old_key) {
  if (!ieq(section, "Video") && !ieq(section, "Emulation")) return -1;
  static const char* const kMoves[][3] = {{"FrameBlend", "Graphics", "FrameBlend"},
                                          {"Vsync", "Graphics", "VSync"},
                                          {"Renderer", "Graphics", "Renderer"},
                                          {"LinearFilter", "Graphics", "LinearFiltering"},
                                          {"RunAhead", "General", "RunAhead"}};
  for (const auto& m : kMoves)
    if (kvs_line_is_key(line, m[0])) {
      *old_key = m[0];
      return kvs_find_row(rows, count, m[1], m[2]);
    }
  return -1;
}

bool line_dropped(const char* section, const char* line) {
  if (ieq(section, "Sound"))
    return kvs_line_is_key(line, "Msu1Enabled") || kvs_line_is_key(line, "Msu1Dir");
  if (ieq(section, "Video") || ieq(section, "Emulation")) {
    static const char* const kMoved[] = {"FrameBlend", "Vsync", "Renderer", "LinearFilter", "RunAhead"};
    for (const char* k : kMoved)
      if (kvs_line_is_key(line, k)) return true;
  }
  return false;
}

// The saved keys' values as the file holds them, as far as this run knows:
// taken when the run starts to play and after each write. Process-wide: one
// run writes one configuration.
struct KnownValues {
  bool known;
  int count;
  struct {
    const char* section;
    const char* key;
    char value[1024];
  } rows[KVS_MAX];
};
KnownValues g_known = {};

void remember_rows(const KvsRow* rows, int n) {
  g_known.known = true;
  g_known.count = 0;
  for (int i = 0; i < n; i++) {
    if (rows[i].written && !rows[i].emitted) continue;  // a row not saved here
    auto& k = g_known.rows[g_known.count++];
    k.section = rows[i].section;
    k.key = rows[i].key;
    memcpy(k.value, rows[i].value, sizeof k.value);
  }
}

// Marks written (so neither replaced nor added) every row whose value is the
// one the file was last known to hold.
void keep_unchanged_rows(KvsRow* rows, int n) {
  if (!g_known.known) return;
  for (int i = 0; i < n; i++) {
    if (rows[i].written) continue;
    for (int k = 0; k < g_known.count; k++)
      if (ieq(g_known.rows[k].section, rows[i].section) && ieq(g_known.rows[k].key, rows[i].key)) {
        if (strcmp(g_known.rows[k].value, rows[i].value) == 0) rows[i].written = rows[i].kept = 1;
        break;
      }
  }
}

bool write_config(const char* path, bool changed_only);
}  // namespace

bool WriteConfigFile(const char* path) { return write_config(path, false); }
bool WriteConfigChanges(const char* path) { return write_config(path, true); }

void config_remember_values(void) {
  static KvsRow rows[KVS_MAX];
  int n = build_rows(rows);
  fill_rows(rows, n);
  remember_rows(rows, n);
}

namespace {
// Saves the text where an "wb" open would write it, and only there. It goes
// under a temporary name beside the file and then over it: a write cut short
// (a full disk, the program killed) would otherwise leave config.ini empty or
// cut, the user's settings lost. Where no new file can be made beside it, the
// file itself is written, as it can be. A file that may not be written is not
// replaced. The user's own link is followed, to a file that does not exist yet
// too; a link another user owns is not followed.
bool save_config_text(const char* path, const char* data, size_t length) {
  return file_publish(path, data, length, FILE_PUBLISH_AS_WRITING_WOULD, nullptr, 0);
}

bool write_config(const char* path, bool changed_only) {
  const char* p = path ? path : "config.ini";
  static KvsRow rows[KVS_MAX];
  int n = build_rows(rows);
  fill_rows(rows, n);
  static KvsRow filled[KVS_MAX];
  memcpy(filled, rows, sizeof(KvsRow) * (size_t)n);
  // At exit and at the launcher's PLAY only what changed is written:
  // rewriting every saved key would put back, over the user's edits made
  // meanwhile, the values read before, and those edits would be lost.
  if (changed_only) keep_unchanged_rows(rows, n);

  size_t old_len = 0;
  FileReadCheck check;
  char reason[300];
  uint8_t* old = file_read_checked(p, UINT64_MAX, &old_len, &check);
  if (!old && check.status != FILE_READ_MISSING) {
    // The file exists but could not be read: rewriting it would replace the
    // user's settings by the saved keys alone.
    fprintf(stderr, "Warning: unable to read config file %s; not rewriting it\n", p);
    fprintf(stderr, "Warning: %s: %s\n", p, file_read_reason(&check, reason, sizeof reason));
    return false;
  }
  TextOut out = {nullptr, 0, 0};
  text_append(&out, "", 0);
  g_includes_seen = 0;
  char section[64] = "";
  // The lines are taken as the reader takes them: a byte-order mark is part
  // of the first line, which is written back as it was.
  const char* text = old ? (const char*)old : "";
  const char* cur = text;
  const char* end = text + old_len;
  while (old && cur < end) {
    const char* nl = (const char*)memchr(cur, '\n', (size_t)(end - cur));
    size_t full = nl ? (size_t)(nl - cur) : (size_t)(end - cur);
    size_t len = full;
    if (len > 0 && cur[len - 1] == '\r') len--;
    // The tests below look at the first 2,047 characters; the line itself is
    // always written back whole.
    char line[2048];
    size_t tl = len < 2047 ? len : 2047;
    memcpy(line, cur, tl);
    line[tl] = 0;
    const char* t = line;
    while (*t == ' ' || *t == '\t') t++;
    bool replaced = false;
    // A line holding a NUL byte, which the reader takes for no line of its
    // own, is written back as it is.
    const bool opaque = memchr(cur, 0, len) != nullptr;
    if (!opaque && strncmp(t, "!include ", 9) == 0) g_includes_seen++;
    if (opaque) {
      // copied below
    } else if (*t == '[') {
      text_append_section_rows(&out, rows, n, section);
      // The header as the reader takes it: blanks and a "# comment" after it
      // are no part of it, while other text after its ']' makes it no section
      // of ours, and nothing is saved into it.
      char header[2048];
      memcpy(header, t, strlen(t) + 1);
      char* cursor = header;
      const char* h = next_config_line(&cursor);
      config_section_name(h, section);
      if (!config_header_whole(h)) section[0] = 0;
    } else if (section[0]) {
      for (int i = 0; i < n; i++) {
        if (rows[i].written || !ieq(rows[i].section, section)) continue;
        if (!kvs_line_is_key(t, rows[i].key)) continue;
        text_append_row(&out, rows[i]);
        rows[i].written = rows[i].emitted = 1;
        rows[i].includes_before = g_includes_seen;
        replaced = true;
        break;
      }
      // A later live copy of a key already written would win when the file is
      // read again: it takes the saved value too.
      for (int i = 0; i < n && !replaced && *t != '#'; i++) {
        if (!rows[i].emitted || !ieq(rows[i].section, section) || !kvs_line_is_key(t, rows[i].key)) continue;
        text_append_row(&out, rows[i]);
        replaced = true;
      }
      // An old-section copy of a moved key is left out, the saved row standing
      // for it; but where an include lies between that row and this line, the
      // included file's value would win when the file is read again: the line
      // then keeps its place with the saved value.
      const char* old_key = nullptr;
      const int moved = *t == '#' ? -1 : moved_key_row(rows, n, section, t, &old_key);
      if (!replaced && moved >= 0 && rows[moved].emitted && rows[moved].includes_before < g_includes_seen) {
        text_append(&out, old_key);
        text_append(&out, " = ");
        text_append(&out, rows[moved].value);
        text_append(&out, "\n");
        replaced = true;
      }
      // A moved key this run did not change keeps its old-section line: no
      // saved row stands for it.
      const bool kept_old = !replaced && moved >= 0 && rows[moved].kept;
      if (!replaced && !kept_old && line_dropped(section, t)) replaced = true;
    }
    if (!replaced) {
      text_append(&out, cur, len);
      text_append(&out, "\n");
    }
    if (!nl) break;
    cur = nl + 1;
  }
  text_append_section_rows(&out, rows, n, section);
  for (int i = 0; i < n; i++) {
    if (rows[i].written) continue;
    text_append(&out, "\n[");
    text_append(&out, rows[i].section);
    text_append(&out, "]\n");
    text_append_section_rows(&out, rows, n, rows[i].section);
  }
  free(old);
  const bool ok = save_config_text(p, out.data, out.len);
  if (!ok) fprintf(stderr, "Warning: unable to write config file %s\n", p);
  free(out.data);
  if (ok) remember_rows(filled, n);
  return ok;
}
}  // namespace

void config_sweep_stale_temporaries(const char* path) {
  const char* p = path ? path : "config.ini";
  atomic_writer_sweep_stale(p);
  struct stat st;
  if (lstat(p, &st) != 0 || !S_ISLNK(st.st_mode) || st.st_uid != geteuid()) return;
  if (char* real = realpath(p, nullptr)) {
    atomic_writer_sweep_stale(real);
    free(real);
  }
}
