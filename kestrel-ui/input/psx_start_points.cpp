// PS1 start points.
#include "kestrel-ui/input/psx_start_points.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kestrel-ui/input/file_replace.h"

namespace {

// The hexadecimal digits from `at`: their value's low 32 bits, and where they end
// (`at` itself when there is none).
size_t hex_low32(const std::string& text, size_t at, uint32_t* value) {
  uint32_t v = 0;
  size_t i = at;
  for (; i < text.size() && isxdigit(static_cast<unsigned char>(text[i])); i++) {
    const char c = char(tolower(static_cast<unsigned char>(text[i])));
    // The shift drops high bits as digits come in: "123456789" ends as 0x23456789.
    v = v << 4 | uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  if (i > at) *value = v;
  return i;
}

const KuiStartPointHost kNoHost = {};
// Points at an empty host until one is set, so g_host itself needs no null test, just its
// callbacks.
const KuiStartPointHost* g_host = &kNoHost;
// Which of the two variables this code has set; one it did not set is left alone when its value is
// empty.
bool g_set[2] = {false, false};

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// True just when n bytes were there, which lets callers read fixed offsets in the result.
bool read_prefix(const std::string& path, size_t n, std::string* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out->resize(n);
  size_t got = fread(out->data(), 1, n, f);
  fclose(f);
  out->resize(got);
  return got == n;
}

// "state_%8X_slot%2d.pst" and "state_%8X_disc%d_slot%2d.pst", read whole.
bool parse_state_name(const char* name, uint32_t* key, int* disc, int* slot) {
  unsigned k;
  int d, s, n = 0;
  // %n is stored once the text up to ".pst" has matched, so n stays 0 on a wrong ending, and
  // name[n] == 0 turns down trailing text such as ".pst.bak". "state_0000ABCD_disc2_slot03.pst"
  // gives key 0xABCD, disc 2, slot 3.
  if (sscanf(name, "state_%8X_disc%d_slot%2d.pst%n", &k, &d, &s, &n) == 3 && n && name[n] == 0 && d > 0) {
    *key = k;
    *disc = d;
    *slot = s;
    return true;
  }
  // The first attempt may have stored n already, which must not count for the second.
  n = 0;
  if (sscanf(name, "state_%8X_slot%2d.pst%n", &k, &s, &n) == 2 && n && name[n] == 0) {
    *key = k;
    *disc = 0;
    *slot = s;
    return true;
  }
  return false;
}

// An id, "-boot-", 8 digits, "-", 6 digits, "Z", optionally "-" and 1..99, ".psxrpl".
bool replay_name_ok(const std::string& name) {
  const std::string ext = ".psxrpl";
  if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) return false;
  std::string stem = name.substr(0, name.size() - ext.size());
  size_t boot = stem.find("-boot-");
  if (boot == std::string::npos || boot == 0) return false;
  for (size_t i = 0; i < boot; i++)
    if (!isalnum(static_cast<unsigned char>(stem[i])) && stem[i] != '_') return false;
  std::string rest = stem.substr(boot + 6);
  auto digits = [&](size_t at, size_t n) {
    if (rest.size() < at + n) return false;
    for (size_t i = at; i < at + n; i++)
      if (!isdigit(static_cast<unsigned char>(rest[i]))) return false;
    return true;
  };
  // Eight digits, '-', six digits and 'Z' take places 0 to 15, so a stem without a counter ends at
  // 16.
  if (!digits(0, 8) || rest.size() < 16 || rest[8] != '-' || !digits(9, 6) || rest[15] != 'Z') return false;
  if (rest.size() == 16) return true;
  if (rest[16] != '-') return false;
  std::string n = rest.substr(17);
  // Turning down a leading 0 and a third character leaves 1 to 99, without forms such as "01".
  if (n.empty() || n.size() > 2 || n[0] == '0') return false;
  for (char c : n)
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

struct Replay {
  int boots = 0;
  bool power_on = false;
  bool has_hash = false;
  uint32_t hash = 0;
  std::string label;
  // The offset counts from the start of the file; thumb_w stays 0 when there is no usable picture.
  uint32_t thumb_offset = 0, thumb_w = 0, thumb_h = 0;
  uint32_t frames = 0;
};

// Accepts a 28-byte head, meta bytes of tagged records, then 12 bytes per frame. On false, r may
// be partly filled.
bool parse_replay(const std::string& path, Replay* r) {
  std::string data;
  // The largest replay the checks below accept: its head, 16 MiB of metadata
  // and a million 12-byte frames.
  constexpr uint64_t kReplayLimit = 28 + 16777216ull + 12ull * 1000000;
  if (kui_file_read_all(path.c_str(), &data, kReplayLimit) != KUI_FILE_READ || data.size() < 28) return false;
  const uint8_t* d = reinterpret_cast<const uint8_t*>(data.data());
  if (memcmp(d, "PSXRTI3\0", 8) != 0 || le32(d + 8) != 3 || le32(d + 12) != 12) return false;
  uint32_t frames = le32(d + 16), meta = le32(d + 24);
  if (frames < 1 || frames > 1000000 || le32(d + 20) != 0 || meta == 0 || meta % 4 || meta > 16777216) return false;
  // An exact size match refuses cut or extended files and puts the metadata up to end inside data.
  if (uint64_t(data.size()) != 28ull + meta + uint64_t(frames) * 12) return false;
  r->frames = frames;
  size_t pos = 28, end = 28 + meta;
  while (pos < end) {
    if (end - pos < 8) return false;
    uint32_t tag = le32(d + pos), size = le32(d + pos + 4);
    // Bodies are padded to 4 bytes: size 5 takes 8. The 64-bit sum keeps a size near 4 GiB from
    // wrapping to a small number that would pass the next test.
    uint64_t padded = (uint64_t(size) + 3) / 4 * 4;
    if (padded > end - pos - 8) return false;
    const uint8_t* body = d + pos + 8;
    if (tag == 0x301 || tag == 0x306) {
      r->boots++;
      r->power_on = tag == 0x306;
    } else if (tag == 0x302 || tag == 0x303 || tag == 0x307 || (tag >= 0x80000101 && tag <= 0x80000105) ||
               tag == 0x80000110 || tag == 0x80000111) {
    } else if (tag >= 0x80000100 && tag <= 0x800001FF) {
      // Tags in this range outside the list above refuse the whole replay.
      return false;
    } else if (tag == 0x80000304) {
      if (size >= 4) {
        uint32_t w = uint32_t(body[0]) | uint32_t(body[1]) << 8, h = uint32_t(body[2]) | uint32_t(body[3]) << 8;
        // Four bytes per pixel after the two 16-bit sizes: 64 by 48 needs 64 * 48 * 4 + 4 = 12292.
        // A picture that does not add up is ignored and the replay still counts.
        if (w >= 1 && w <= 256 && h >= 1 && h <= 256 && size == w * h * 4 + 4) {
          r->thumb_offset = uint32_t(pos + 8 + 4);
          r->thumb_w = w;
          r->thumb_h = h;
        }
      }
    } else if (tag == 0x80000305) {
      // A label that is empty, over 96 bytes or not printable ASCII is dropped, and the scan falls
      // back to a fixed text.
      bool printable = size >= 1 && size <= 96;
      for (uint32_t i = 0; printable && i < size; i++) printable = body[i] >= 32 && body[i] <= 126;
      if (printable) r->label.assign(reinterpret_cast<const char*>(body), size);
    } else if (tag == 0x80000308) {
      // The record's size bounds the copy, as the body need not end in a zero; text past 1024
      // bytes is not searched. The key has to start a line, so "xcodegen=" is passed over.
      std::string text(reinterpret_cast<const char*>(body), std::min<size_t>(size, 1024));
      size_t at = text.find("codegen=");
      while (at != std::string::npos && at > 0 && text[at - 1] != '\n') at = text.find("codegen=", at + 1);
      // The digits right after the '=': no blank, sign or 0x in front.
      if (at != std::string::npos && hex_low32(text, at + 8, &r->hash) > at + 8) r->has_hash = true;
    } else if (!(tag & 0x80000000u)) {
      // An unknown tag with the top bit set is skipped; without it the replay is refused.
      return false;
    }
    pos += 8 + size_t(padded);
  }
  return r->boots == 1;
}

void copy_text(char* dst, size_t cap, const std::string& s) { snprintf(dst, cap, "%s", s.c_str()); }

}  // namespace

// Keeps the pointer, so the host struct must outlive its use here.
void kui_start_points_set_host(const KuiStartPointHost* host) { g_host = host ? host : &kNoHost; }

// Equal times fall back to the path, which gives std::sort a fixed order whatever order the folder
// was read in.
bool kui_start_point_newer(const StartPoint& a, const StartPoint& b) {
  if (a.mtime != b.mtime) return a.mtime > b.mtime;
  return strcmp(a.path, b.path) < 0;
}

// A folder that cannot be opened gives an empty list. stat follows links, so a link to a regular
// file is listed too.
std::vector<std::string> kui_list_file_names(const char* folder) {
  std::vector<std::string> out;
  DIR* d = folder ? opendir(folder) : nullptr;
  if (!d) return out;
  while (struct dirent* e = readdir(d)) {
    std::string path = std::string(folder) + "/" + e->d_name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) break;
    if (S_ISREG(st.st_mode)) out.push_back(e->d_name);
  }
  closedir(d);
  return out;
}

namespace {
// The first n bytes of a regular file (fewer when it is shorter), of any size.
bool read_head(const std::string& path, size_t n, std::string* out) {
  // A short file is no failure here, unlike in read_prefix: the text shrinks to what was read.
  out->resize(n);
  long long got = file_read_head(path.c_str(), out->data(), n);
  if (got < 0) return false;
  out->resize(size_t(got));
  return true;
}
}  // namespace

bool kui_find_codegen_hash(const char* base, uint32_t* hash) {
  // Under the base folder; an empty base is the working directory.
  std::string b = base && *base ? std::string(base) + "/" : "";
  std::string files[2] = {b + "overlay_toolchain/include/overlay_codegen_hash.h", b + "overlay_codegen_hash.h"};
  for (const std::string& f : files) {
    std::string text;
    if (!read_head(f, 2047, &text)) continue;
    const std::string name = "PSX_OVERLAY_CODEGEN_HASH";
    // Goes on past an occurrence that gives no value, such as the name inside a longer name; a
    // space or tab must follow it.
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
      size_t p = at + name.size();
      if (p >= text.size() || (text[p] != ' ' && text[p] != '\t')) continue;
      // White space, then the digits with or without 0x in front (no sign); a
      // longer number gives its low 32 bits.
      size_t digits = p;
      while (digits < text.size() && isspace(static_cast<unsigned char>(text[digits]))) digits++;
      if ((text.compare(digits, 2, "0x") == 0 || text.compare(digits, 2, "0X") == 0) && digits + 2 < text.size() &&
          isxdigit(static_cast<unsigned char>(text[digits + 2])))
        digits += 2;
      uint32_t v = 0;
      size_t end = hex_low32(text, digits, &v);
      // " 7" ends at p + 2 and is passed over; " 12" ends at p + 3 and " 0x7" at p + 4, so both of
      // these count.
      if (end > digits && end > p + 2) {
        if (hash) *hash = v;
        return true;
      }
    }
  }
  return false;
}

// Gathers save states from two BIOS folders, then replays, and returns how many points it wrote.
// info is filled on the early return too, so the caller still learns whether the build hash is
// known.
int kui_scan_start_points(const char* saves, const char* base, StartPoint* out, int capacity,
                          StartPointScanInfo* info) {
  StartPointScanInfo local = {};
  uint32_t build = 0;
  local.build_hash_known = kui_find_codegen_hash(base, &build);
  if (!saves || !*saves || !out || capacity <= 0) {
    if (info) *info = local;
    return 0;
  }
  struct State {
    std::string bios;
    uint32_t key, header_hash;
    int disc, slot;
    StartPoint sp;
  };
  std::vector<State> states;
  for (const char* bios : {"scph1001", "openbios"}) {
    std::string folder = std::string(saves) + "/" + bios;
    for (const std::string& name : kui_list_file_names(folder.c_str())) {
      uint32_t key;
      int disc, slot;
      if (!parse_state_name(name.c_str(), &key, &disc, &slot) || slot < 0 || slot > 11) continue;
      std::string path = folder + "/" + name, head;
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || st.st_size <= 0 || !read_prefix(path, 36, &head)) continue;
      const uint8_t* h = reinterpret_cast<const uint8_t*>(head.data());
      if (le32(h) != 0x50535842u) continue;
      State s{bios, key, le32(h + 16), disc, slot, {}};
      s.sp.mtime = int64_t(st.st_mtime);
      copy_text(s.sp.path, sizeof s.sp.path, path);
      states.push_back(s);
    }
  }
  std::vector<StartPoint> state_points;
  if (!states.empty()) {
    // The newest state decides which BIOS folder and key are shown; on equal times the first one
    // found stays. The others are counted in states_skipped.
    size_t newest = 0;
    for (size_t i = 1; i < states.size(); i++)
      if (states[i].sp.mtime > states[newest].sp.mtime) newest = i;
    for (State& s : states) {
      if (s.bios != states[newest].bios || s.key != states[newest].key) {
        local.states_skipped++;
        continue;
      }
      StartPoint& p = s.sp;
      p.kind = 1;
      p.slot = s.slot;
      p.disc = s.disc;
      // 0 cannot tell, 1 same build hash, 2 a different one.
      p.build_match = local.build_hash_known ? (s.header_hash == build ? 1 : 2) : 0;
      snprintf(p.label, sizeof p.label, "Slot %d", s.slot + 1);
      std::string thumb = p.path;
      thumb = thumb.substr(0, thumb.rfind('.')) + ".thumb";
      std::string th;
      if (read_prefix(thumb, 12, &th)) {
        const uint8_t* t = reinterpret_cast<const uint8_t*>(th.data());
        uint32_t w = le32(t + 4), hh = le32(t + 8);
        struct stat st;
        // A 12-byte head and four bytes per pixel: 128 by 96 needs at least 12 + 49152 = 49164
        // bytes. A bad picture leaves the point without one.
        if (memcmp(t, "PSTH", 4) == 0 && w >= 1 && w <= 512 && hh >= 1 && hh <= 512 && stat(thumb.c_str(), &st) == 0 &&
            uint64_t(st.st_size) >= 12 + uint64_t(w) * hh * 4) {
          copy_text(p.thumb_path, sizeof p.thumb_path, thumb);
          p.thumb_offset = 12;
          p.thumb_width = w;
          p.thumb_height = hh;
        }
      }
      state_points.push_back(p);
    }
  }
  std::sort(state_points.begin(), state_points.end(), kui_start_point_newer);
  // Sorting comes first, so the 24 kept are the newest.
  if (state_points.size() > 24) {
    local.states_left_out = int32_t(state_points.size() - 24);
    state_points.resize(24);
  }
  std::vector<StartPoint> replays;
  std::string folder = std::string(saves) + "/replays";
  char absolute[4096];
  // An absolute folder keeps replay paths good after a change of working directory; if realpath
  // fails, the folder stays as given.
  if (realpath(folder.c_str(), absolute)) folder = absolute;
  for (const std::string& name : kui_list_file_names(folder.c_str())) {
    if (!replay_name_ok(name)) continue;
    std::string path = folder + "/" + name;
    struct stat st;
    if (path.size() >= 512 || stat(path.c_str(), &st) != 0 || st.st_size <= 0) continue;
    Replay r;
    if (!parse_replay(path, &r)) continue;
    StartPoint p = {};
    p.kind = 2;
    p.slot = -1;
    p.mtime = int64_t(st.st_mtime);
    p.frame_count = int32_t(r.frames);
    p.power_on = r.power_on;
    p.build_match = (r.has_hash && local.build_hash_known) ? (r.hash == build ? 1 : 2) : 0;
    copy_text(p.label, sizeof p.label, !r.label.empty() ? r.label : r.power_on ? "Replay from power-on" : "Replay");
    copy_text(p.path, sizeof p.path, path);
    if (r.thumb_w) {
      // The picture lies inside the replay, so this is the replay's own path with an offset into
      // it.
      copy_text(p.thumb_path, sizeof p.thumb_path, path);
      p.thumb_offset = r.thumb_offset;
      p.thumb_width = r.thumb_w;
      p.thumb_height = r.thumb_h;
    }
    replays.push_back(p);
  }
  std::sort(replays.begin(), replays.end(), kui_start_point_newer);
  if (replays.size() > 24) {
    local.replays_left_out = int32_t(replays.size() - 24);
    replays.resize(24);
  }
  int n = 0;
  // With little room replays give way first. Points dropped here are not in the left_out counts.
  for (const StartPoint& p : state_points)
    if (n < capacity) out[n++] = p;
  for (const StartPoint& p : replays)
    if (n < capacity) out[n++] = p;
  if (info) *info = local;
  return n;
}

void kui_load_start_points(void* model, const char* base, const char* saves) {
  if (!g_host->supported || !g_host->supported(g_host->user, model)) return;
  std::string folder = saves ? saves : std::string(base ? base : "") + (base && *base ? "/saves" : "saves");
  // The scan keeps at most 24 states and 24 replays, so 48 holds every result. Being static, the
  // array is overwritten by the next call.
  static StartPoint points[48];
  StartPointScanInfo info;
  int n = kui_scan_start_points(folder.c_str(), base ? base : "", points, 48, &info);
  if (g_host->set_start_points) g_host->set_start_points(g_host->user, model, points, n, &info);
}

// Fills at most one value. An empty one means the variable should not be set; a path too long for
// its field is left empty rather than cut.
void kui_psx_launch_env(void* model, int clear, PsxLaunchEnv* env) {
  if (!env) return;
  env->names[0] = "PSX_LOAD_SLOT";
  env->names[1] = "PSX_REPLAY_FILE";
  env->values[0][0] = env->values[1][0] = 0;
  if (clear || !g_host->current) return;
  int slot = -1;
  const char* path = nullptr;
  int kind = g_host->current(g_host->user, model, &slot, &path);
  if (kind == 1 && slot >= 0) snprintf(env->values[0], sizeof env->values[0], "%d", slot);
  else if (kind == 2 && path && strlen(path) < sizeof env->values[1])
    snprintf(env->values[1], sizeof env->values[1], "%s", path);
}

void kui_psx_launch_env_apply(void* model, int clear) {
  PsxLaunchEnv env;
  kui_psx_launch_env(model, clear, &env);
  for (int i = 0; i < 2; i++) {
    // Going from a slot to a replay sets the second variable and removes the first, so the two
    // choices do not linger side by side.
    if (env.values[i][0]) {
      setenv(env.names[i], env.values[i], 1);
      g_set[i] = true;
    } else if (g_set[i]) {
      unsetenv(env.names[i]);
      g_set[i] = false;
    }
  }
}
