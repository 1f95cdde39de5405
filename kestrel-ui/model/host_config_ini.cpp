// The host config.ini bridge and the boot timing marks.
#include "kestrel-ui/model/host_config_ini.h"

#include "kestrel-ui/input/ini_editor.h"
#include "kestrel-ui/model/text_util.h"
#include "lumenforge/base/checked_file_read.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Both are negative, so they cannot be mistaken for a field's offset, which is zero or more.
constexpr int64_t kAlways = -1, kWii = -2;
// A row names its condition by the place of a field in the host's structure. host_flag reads four
// bytes there, so only fields of that width fit.
#define OFFER(field) int64_t(offsetof(LauncherHostConfig, field))
// Settings offsets are counted in words of four bytes: WORD(164) is byte 656.
#define WORD(n) uint64_t((n) * 4)

std::vector<HostConfigKeyRow> build_keys() {
  std::vector<HostConfigKeyRow> rows;
  static std::vector<std::string> names;  // owns the generated section and key texts
  // The rows point into these strings, and a short text lies inside the string object itself, so
  // the vector must not grow and move them. The code adds 8 sections, 384 binding keys and 34
  // further names, 426 in all, against 832 reserved.
  names.reserve(2 * 384 + 64);
  auto text = [](std::string s) -> const char* {
    names.push_back(std::move(s));
    return names.back().c_str();
  };
  for (int p = 1; p <= 8; ++p) {
    const char* section = text("BindingsP" + std::to_string(p));
    for (int a = 0; a < 24; ++a) {
      // Each player has 24 words, first all keys and then all pads. Key3 of player 2 is word 1938
      // + 24 + 3 = 1965, and the last key of player 8 is word 2129, just before the pads.
      rows.push_back({section, text("Key" + std::to_string(a)), WORD(1938 + 24 * (p - 1) + a), 4,
                      OFFER(host_managed_input), 0, 0, 517});
      rows.push_back({section, text("Pad" + std::to_string(a)), WORD(2130 + 24 * (p - 1) + a), 4,
                      OFFER(host_managed_input), 0, 0, 2147483647});
    }
  }
  auto add = [&](const char* s, const char* k, uint64_t off, uint64_t size, int64_t offer, uint32_t type, int32_t lo,
                 int32_t hi) { rows.push_back({s, k, off, size, offer, type, lo, hi}); };
  add("HostShortcuts", "Key0", WORD(2323), 4, OFFER(shortcut_count), 0, 0, 517);
  add("HostShortcuts", "Pad0", WORD(2339), 4, OFFER(shortcut_count), 0, 0, 2147483647);
  add("HostShortcuts", "Key1", WORD(2324), 4, OFFER(shortcut_count), 0, 0, 517);
  add("HostShortcuts", "Pad1", WORD(2340), 4, OFFER(shortcut_count), 0, 0, 2147483647);
  add("Graphics", "WindowScale", WORD(1), 4, kAlways, 0, 1, 8);
  add("Graphics", "Fullscreen", WORD(2), 4, kAlways, 0, 0, 2);
  add("Graphics", "IgnoreAspectRatio", WORD(3), 4, kAlways, 1, 0, 1);
  add("Graphics", "LinearFiltering", WORD(4), 4, kAlways, 1, 0, 1);
  add("Graphics", "OutputMethod", WORD(0), 4, kAlways, 3, 0, 2);
  add("Graphics", "Shader", WORD(2373), 512, OFFER(shader_offered), 2, 0, 0);
  // This row and ViewMode share one word of the settings. kui_host_key_row_offered lets ViewMode
  // through only when the aspect row is not offered, so the two never both write it.
  add("Graphics", "DisplayAspect", WORD(164), 4, OFFER(aspect_row_offered), 5, 0, 2);
  add("Graphics", "ViewMode", WORD(164), 4, OFFER(aspect_count), 6, 0, 0);
  add("Graphics", "InternalResolution", WORD(2805), 4, OFFER(internal_resolution_offered), 7, -1, 0);
  add("Graphics", "FrameBlend", WORD(2776), 4, OFFER(frame_blend_offered), 1, 0, 1);
  add("Graphics", "VSync", WORD(2502), 4, OFFER(vsync_offered), 4, 1, 3);
  add("Graphics", "Renderer", WORD(2778), 64, OFFER(renderer_offered), 2, 0, 0);
  add("Sound", "EnableAudio", WORD(7), 4, kAlways, 1, 0, 1);
  add("Sound", "AudioFreq", WORD(8), 4, kAlways, 0, 8000, 96000);
  add("Sound", "Volume", WORD(9), 4, kAlways, 0, 0, 100);
  add("Sound", "Msu1Enabled", WORD(27), 4, OFFER(msu1_offered), 1, 0, 1);
  add("Sound", "Msu1Dir", WORD(28), 512, OFFER(msu1_offered), 2, 0, 0);
  add("General", "SkipLauncher", WORD(26), 4, kAlways, 1, 0, 1);
  add("General", "RunAhead", WORD(2777), 4, OFFER(run_ahead_offered), 0, 0, 4);
  add("Rewind", "Enabled", WORD(2773), 4, OFFER(rewind_offered), 1, 0, 1);
  add("Rewind", "Depth", WORD(2355), 4, OFFER(rewind_offered), 0, 1, 600);
  add("Rewind", "Interval", WORD(2356), 4, OFFER(rewind_offered), 0, 1, 60);
  add("Controller", "SourceP1", WORD(10), 4, kAlways, 0, 0, 2);
  add("Controller", "SourceP2", WORD(11), 4, kAlways, 0, 0, 2);
  add("GamepadMap", "Deadzone", WORD(18), 4, kAlways, 0, 0, 100);
  add("GamepadMap", "DeadzoneP2", WORD(19), 4, kAlways, 0, 0, 100);
  add("Controller", "GuidP1", WORD(1840), 40, kAlways, 2, 0, 0);
  add("Controller", "GuidP2", WORD(1850), 40, kAlways, 2, 0, 0);
  // Players 1 and 2 have their rows above, where the first dead zone key has no number. From
  // player 3 on the offsets continue the same arrays: SourceP3 is word 12, DeadzoneP3 word 20 and
  // GuidP3 word 1860.
  for (int p = 3; p <= 8; ++p) {
    add("Controller", text("SourceP" + std::to_string(p)), WORD(10 + p - 1), 4, kWii, 0, 0, 2);
    add("GamepadMap", text("DeadzoneP" + std::to_string(p)), WORD(18 + p - 1), 4, kWii, 0, 0, 100);
    add("Controller", text("GuidP" + std::to_string(p)), WORD(1840 + 10 * (p - 1)), 40, kWii, 2, 0, 0);
  }
  for (int p = 1; p <= 8; ++p) {
    // Identities take 65 bytes each, so the step is added in bytes and not through WORD. Eight of
    // them fill 520 bytes, or 130 words, and end at word 2944, where the names begin.
    add("Controller", text("IdentityP" + std::to_string(p)), WORD(2814) + 65 * (p - 1), 65, kWii, 2, 0, 0);
    add("Controller", text("NameP" + std::to_string(p)), WORD(2944 + 16 * (p - 1)), 64, kWii, 2, 0, 0);
  }
  return rows;
}

const std::vector<HostConfigKeyRow>& keys() {
  // Built on first use and kept for the rest of the run, so pointers to rows stay valid.
  static const std::vector<HostConfigKeyRow> k = build_keys();
  return k;
}

bool is_wii(const LauncherHostConfig* h) { return h && kui_str_ieq_ascii(h->system_display_name, "NINTENDO WII"); }

uint32_t host_flag(const LauncherHostConfig* h, int64_t offset) {
  uint32_t v;
  memcpy(&v, reinterpret_cast<const uint8_t*>(h) + offset, 4);
  return v;
}

bool has_resolution(const LauncherHostConfig* h, int64_t v) {
  for (int i = 0; h->internal_resolution_values && i < h->internal_resolution_count; ++i)
    if (h->internal_resolution_values[i] == v) return true;
  return false;
}

// A decimal of digits only, an optional sign first, within 64 bits.
bool parse_decimal(const char* s, int64_t* out) {
  // An empty text or a sign alone is refused. The digit check also shuts out the leading blanks
  // that strtoll would accept.
  if (!*s) return false;
  const char* p = s;
  if (*p == '+' || *p == '-') ++p;
  if (!*p) return false;
  for (const char* q = p; *q; ++q)
    if (*q < '0' || *q > '9') return false;
  // strtoll reports a value beyond 64 bits only through errno and never clears it, so an old error
  // would otherwise refuse a good number.
  errno = 0;
  char* end;
  long long v = strtoll(s, &end, 10);
  if (errno || *end) return false;
  *out = v;
  return true;
}

// The value of a row as a number, or false when it does not convert.
bool convert(const HostConfigKeyRow& r, const LauncherHostConfig* h, char* value, int32_t* out) {
  // A remark after the value is cut off, so "3 ; fast" reads as 3. Text rows do not come through
  // here and keep these characters.
  value[strcspn(value, "#;")] = 0;
  value = kui_trim_in_place(value);
  int64_t v;
  // The row's type selects the rule. Type 2 is text, which the import copies itself, so it has no
  // case here.
  switch (r.type) {
    case 1:
      if (kui_str_ieq_ascii(value, "true")) return *out = 1, true;
      if (kui_str_ieq_ascii(value, "false")) return *out = 0, true;
      [[fallthrough]];
    case 0:
      if (!parse_decimal(value, &v) || v < r.minimum || v > r.maximum) return false;
      return *out = int32_t(v), true;
    case 3:
      if (kui_str_ieq_ascii(value, "SDL")) return *out = 0, true;
      if (kui_str_ieq_ascii(value, "SDL-Software")) return *out = 1, true;
      if (kui_str_ieq_ascii(value, "OpenGL")) return *out = 2, true;
      return false;
    // The setting holds 1 for on, 2 for off and 3 for adaptive, while the file uses 1, 0 and
    // "adaptive". A 2 or 3 in the file is therefore not accepted.
    case 4:
      if (kui_str_ieq_ascii(value, "adaptive")) return *out = 3, true;
      if (!strcmp(value, "0") || kui_str_ieq_ascii(value, "false")) return *out = 2, true;
      if (!strcmp(value, "1") || kui_str_ieq_ascii(value, "true")) return *out = 1, true;
      return false;
    case 5:
      for (int i = 0; i < 3; ++i) {
        // Each value has three accepted spellings, and the first is the one that the export
        // writes. "CRT", for example, is read as 0 and written back as "4:3".
        static const char* names[3][3] = {{"4:3", "CRT", "0"}, {"8:7", "SquarePixels", "1"}, {"1:1", "SquareFrame", "2"}};
        for (const char* n : names[i])
          if (kui_str_ieq_ascii(value, n)) return *out = i, true;
      }
      return false;
    case 6:
      // The upper limit is the host's count and not the row's maximum: with three aspects, 0 to 2
      // are accepted.
      if (!parse_decimal(value, &v) || v < r.minimum || v >= h->aspect_count) return false;
      return *out = int32_t(v), true;
    case 7:
      if (!parse_decimal(value, &v) || v < r.minimum || !has_resolution(h, v)) return false;
      return *out = int32_t(v), true;
  }
  return false;
}

const char* config_file(const LauncherHostConfig* h) {
  return h->config_path && *h->config_path ? h->config_path : "config.ini";
}

}  // namespace

const HostConfigKeyRow* kui_host_config_keys() { return keys().data(); }

bool kui_host_uses_config_ini(const LauncherHostConfig* h) {
  return h && (kui_str_ieq_ascii(h->system_display_name, "SUPER NINTENDO") || is_wii(h));
}

bool kui_host_key_row_offered(const HostConfigKeyRow* r, const LauncherHostConfig* h) {
  if (!r || !h) return false;
  // The Wii marker must be handled before host_flag is reached, since a negative offset would read
  // in front of the structure. The test for kAlways further down comes first for the same reason.
  if (r->offer == kWii) return is_wii(h);
  if (r->type == 6) return is_wii(h) && !h->aspect_row_offered && h->aspect_count > 0;
  if (strcmp(r->section, "HostShortcuts") == 0 && !is_wii(h)) return false;
  if (r->type != 7) return r->offer == kAlways || host_flag(h, r->offer) != 0;
  return h->internal_resolution_offered && h->internal_resolution_count > 0 && h->internal_resolution_values &&
         h->internal_resolution_names;
}

void kui_import_host_config(LauncherSettings* s, const LauncherHostConfig* h) {
  if (!s || !kui_host_uses_config_ini(h)) return;
  // Only a regular file, whatever its size: a FIFO would hold the launcher's
  // start for ever. A leading byte-order mark is part of the first line.
  FILE* f = file_open_checked_stream(config_file(h), UINT64_MAX, nullptr);
  if (!f) return;
  char buf[2048];
  char section[64] = "";
  for (;;) {
    // The last byte tells whether fgets filled the buffer, also for a line
    // that holds a zero byte.
    buf[sizeof buf - 1] = 1;
    if (!fgets(buf, sizeof buf, f)) break;
    if (buf[sizeof buf - 1] == 0 && buf[sizeof buf - 2] != '\n') {
      // The buffer is full without a line end: a line that goes on is too long
      // and is skipped to its end; one that ends the file is kept.
      int c = fgetc(f);
      if (c != EOF) {
        while (c != EOF && c != '\n') c = fgetc(f);
        continue;
      }
    }
    char* line = kui_trim_in_place(buf);
    if (!*line || *line == '#' || *line == ';') continue;
    if (*line == '[') {
      char* close = strchr(line, ']');
      // A header without its closing bracket ends the current section, so the keys below it are
      // not counted to the section before.
      if (!close) {
        section[0] = 0;
        continue;
      }
      *close = 0;
      kui_copy_str(section, sizeof section, kui_trim_in_place(line + 1));
      continue;
    }
    // Only the first equals sign divides the line, so a value may contain more of them.
    char* eq = strchr(line, '=');
    if (!eq) continue;
    *eq = 0;
    char* key = kui_trim_in_place(line);
    char* value = kui_trim_in_place(eq + 1);
    // Rows that are not offered are passed over. A key that occurs twice in the file is applied
    // twice, so its last usable value stays.
    for (const HostConfigKeyRow& r : keys()) {
      if (!kui_str_ieq_ascii(r.section, section) || !kui_str_ieq_ascii(r.key, key) || !kui_host_key_row_offered(&r, h))
        continue;
      if (r.type == 2) {
        // The size includes the closing zero: a 40-byte field takes up to 39 characters. A longer
        // text is ignored as a whole, and the setting keeps its value.
        if (strlen(value) < r.size) {
          memset(s->bytes + r.settings_offset, 0, r.size);
          memcpy(s->bytes + r.settings_offset, value, strlen(value));
        }
      } else {
        int32_t v;
        // A value that does not convert leaves the setting as it was.
        if (convert(r, h, value, &v)) memcpy(s->bytes + r.settings_offset, &v, 4);
      }
      break;
    }
  }
  fclose(f);
}

// Writes only the offered settings that differ between the two copies, so the other keys in the
// host's file are left alone. The second copy has to be the settings from before the changes.
void kui_export_host_config(const LauncherSettings* now, const LauncherSettings* before, const LauncherHostConfig* h) {
  if (!now || !before || !kui_host_uses_config_ini(h)) return;
  const char* file = config_file(h);
  for (const HostConfigKeyRow& r : keys()) {
    if (!kui_host_key_row_offered(&r, h)) continue;
    const uint8_t* a = now->bytes + r.settings_offset;
    const uint8_t* b = before->bytes + r.settings_offset;
    char value[520];
    if (r.type == 2) {
      // A field without a closing zero cannot be compared as a string, so it is left out before
      // strcmp would run past its end.
      const char* na = static_cast<const char*>(memchr(a, 0, r.size));
      const char* nb = static_cast<const char*>(memchr(b, 0, r.size));
      if (!na || !nb || strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) == 0) continue;
      // A line break inside the text would become a second line in the file.
      if (strpbrk(reinterpret_cast<const char*>(a), "\r\n")) continue;
      kui_copy_str(value, sizeof value, reinterpret_cast<const char*>(a));
    } else {
      int32_t v, old;
      memcpy(&v, a, 4);
      memcpy(&old, b, 4);
      // Values that the import would refuse are not written either. Types 6 and 7 are measured
      // against the host's count and list, as in convert.
      if (v == old || v < r.minimum) continue;
      if (r.type == 6 ? v >= h->aspect_count : r.type == 7 ? !has_resolution(h, v) : v > r.maximum) continue;
      // The reverse of convert, so that a written value reads back as the same number. Types 0, 1,
      // 6 and 7 are written as plain decimals.
      switch (r.type) {
        case 3: kui_copy_str(value, sizeof value, v == 0 ? "SDL" : v == 1 ? "SDL-Software" : "OpenGL"); break;
        case 4: kui_copy_str(value, sizeof value, v == 2 ? "0" : v == 3 ? "adaptive" : "1"); break;
        case 5: kui_copy_str(value, sizeof value, v == 0 ? "4:3" : v == 1 ? "8:7" : "1:1"); break;
        default: snprintf(value, sizeof value, "%d", v);
      }
    }
    kui_input_write_ini_value(file, r.section, r.key, value);
  }
  // These two keys have no row in the table, so they are written but not read back here. They
  // follow from the source of players 1 and 2 and are true only for the value 2.
  for (int p = 0; p < 2; ++p)
    if (now->f.SourceP[p] != before->f.SourceP[p])
      kui_input_write_ini_value(file, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                                now->f.SourceP[p] == 2 ? "true" : "false");
}

void kui_boot_timing_mark(const char* label) {
  static int state = -1;  // -1 undecided, 0 off, 1 on
  static timespec start, previous;
  // The first call decides for the whole run and also starts the clock, so its own mark shows
  // times close to zero.
  if (state < 0) {
    const char* v = getenv("PSX_LAUNCHER_BOOT_TIMING");
    if (!v || !*v) v = getenv("VEZ_BOOT_TIMING");
    // A value that begins with 0 means off, as does an unset or empty one. A clock that cannot be
    // read turns the marks off as well.
    state = v && *v && *v != '0' && clock_gettime(CLOCK_MONOTONIC, &start) == 0 ? 1 : 0;
    previous = start;
  }
  if (state == 0) return;
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return;
  auto ms = [](const timespec& a, const timespec& b) {
    // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s gives 1000 - 800
    // = 200 ms.
    return double(a.tv_sec - b.tv_sec) * 1000.0 + double(a.tv_nsec - b.tv_nsec) / 1e6;
  };
  fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", ms(now, previous), ms(now, start),
          label && *label ? label : "?");
  fflush(stderr);
  previous = now;
}
