// Network helpers, downloads and the cover fetch.
#include "kestrel-ui/model/network.h"

#include "kestrel-ui/model/child_environment.h"
#include "kestrel-ui/model/text_util.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>


namespace {

// Upper bound on the 50 ms sleeps kui_curl_download makes while waiting for its child process.
// kui_curl_set_wait_checks changes it, and a value of zero or less puts 600 back.
int g_wait_checks = 600;

bool url_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '_';
}

// One background fetch: the request, then its outcome. state is 0 when idle, 1 while running and 2
// when finished. While it is 1 the request fields stay unchanged, because kui_start_cover_fetch
// refuses a second run; that is what lets the thread read them without the mutex. result, detail,
// changed and state are touched only under g_cover_mutex.
struct CoverFetchJob {
  char templ[400];
  char serials[4][16];
  int count;
  char destination[1025];
  CoverDownloader downloader;
  void* user;
  char detail[16];
  int result;
  int state;
  int changed;
};
std::mutex g_cover_mutex;
CoverFetchJob g_cover;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

// Probes by binding a UDP socket on every IPv4 interface and closing it again. Nothing stays
// reserved, so another process can take the port after a true answer. Port 0 is refused first,
// since binding it would succeed on whatever port the system picks.
bool kui_udp_port_free(int port) {
  if (port < 1 || port > 65535) return false;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(uint16_t(port));
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Walks upwards from start and gives the first port that binds, or -1. The walk stops at 65535
// even with span left over: start 65530 with span 32 probes six ports.
int kui_find_free_udp_port(int start, int span) {
  if (start < 1 || start > 65535) start = 7777;
  if (span <= 0) span = 32;
  for (int tried = 0, p = start; tried < span && p <= 65535; ++tried, ++p)
    if (kui_udp_port_free(p)) return p;
  return -1;
}

int kui_default_bind_address(char* out, size_t size) {
  int port = kui_find_free_udp_port(7778, 32);
  if (!out || size < 16 || port < 0) return -1;
  int n = snprintf(out, size, "0.0.0.0:%d", port);
  return n > 0 && size_t(n) < size ? 0 : -1;
}

int kui_parse_port(const char* address) {
  if (!address || !*address) return 7777;
  const char* colon = strrchr(address, ':');
  // The number starts right after the colon: no blanks, no sign.
  if (!colon || !isdigit(static_cast<unsigned char>(colon[1]))) return 7777;
  long v = strtol(colon + 1, nullptr, 10);
  return v >= 1 && v <= 65535 ? int(v) : 7777;
}

int kui_address_with_port(char* address, size_t size, int port) {
  if (!address || size < 4 || port < 1 || port > 65535) return -1;
  const char* colon = strrchr(address, ':');
  size_t n = colon ? size_t(colon - address) : strlen(address);
  if (n > 63) n = 63;
  char host[64];
  memcpy(host, address, n);
  host[n] = 0;
  char text[96];
  int len = snprintf(text, sizeof text, "%s:%d", host[0] ? host : "0.0.0.0", port);
  if (len < 0 || size_t(len) >= size) return -1;
  memcpy(address, text, size_t(len) + 1);
  return 0;
}

// The download and the cover fetch work in fixed buffers: with no memory to
// spare they still answer with their results.
bool kui_find_curl(char* out, size_t size) {
  const char* path = getenv("PATH");
  if (!path || !out || !size) return false;
  // A candidate longer than PATH_MAX cannot be looked at, so it is never curl.
  char cand[PATH_MAX];
  for (const char* dir = path;; ++dir) {
    size_t n = strcspn(dir, ":");
    // The 6 is "/curl" plus its terminator. Empty and relative PATH entries are skipped, so curl
    // is not picked up from the current directory.
    if (n && dir[0] == '/' && n + 6 <= size && n + 6 <= sizeof cand) {
      memcpy(cand, dir, n);
      memcpy(cand + n, "/curl", 6);
      struct stat st;
      if (stat(cand, &st) == 0 && S_ISREG(st.st_mode) && access(cand, X_OK) == 0) {
        memcpy(out, cand, n + 6);
        return true;
      }
    }
    // Moves to the colon or the end of PATH; the loop's ++dir then steps over the colon.
    dir += n;
    if (!*dir) return false;
  }
}

bool kui_curl_available() {
  char p[1024];
  return kui_find_curl(p, sizeof p);
}

void kui_curl_set_wait_checks(int checks) { g_wait_checks = checks > 0 ? checks : 600; }

// Runs curl as a child and judges the result by its exit status and the HTTP status together. The
// search for curl comes first, so a system without it answers 3 even for a bad address. A file is
// left at out_path only when the answer is 0, apart from calls refused for their arguments, which
// do not touch it.
int kui_curl_download(void*, const char* url, const char* out_path) {
  char curl[1024];
  if (!kui_find_curl(curl, sizeof curl)) return 3;
  if (!url || strncmp(url, "https://", 8) != 0 || !url[8] || strlen(url) > 447) return 2;
  for (const char* c = url + 8; *c; ++c)
    if (!url_char(*c)) return 2;
  // 1039 characters plus ".code" and the terminator fill code_path's 1045 bytes exactly.
  if (!out_path || !*out_path || strlen(out_path) > 1039) return 2;
  char code_path[1045];
  snprintf(code_path, sizeof code_path, "%s.code", out_path);
  // Removes an earlier file, so that what is there afterwards can only come from this run.
  unlink(out_path);

  // Both protocol options are needed: --proto covers the first request and --proto-redir the
  // redirects that -L follows. Without -f, curl also exits with 0 on a 404 and saves the error
  // page, so the status written by -w has to be read as well.
  const char* argv[] = {"curl", "-s", "-S", "-L", "--max-time", "20", "--proto", "=https", "--proto-redir", "=https",
                        "-o", out_path, "-w", "%{http_code}", url, nullptr};
  posix_spawn_file_actions_t fa;
  if (posix_spawn_file_actions_init(&fa) != 0) return 2;
  // The status file is never followed through a link someone left in its place.
  bool actions = posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&fa, 1, code_path,
                                                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600) == 0 &&
                 posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0) == 0;
  static const char* const kDrop[] = {"LD_LIBRARY_PATH=", "LD_PRELOAD=", "LD_AUDIT="};
  KuiChildEnvironment env;
  char* const* envp = kui_child_environment(kDrop, 3, &env);
  bool ran_ok = false;
  if (actions) {
    pid_t pid;
    if (posix_spawn(&pid, curl, &fa, nullptr, const_cast<char* const*>(argv), envp) == 0) {
      int status = 0;
      bool ended = false;
      // The first look comes without a sleep, then up to 600 follow at 50 ms each, about 30
      // seconds. That is longer than curl's own 20 second limit, so the kill is for a child that
      // outlives its own timeout.
      for (int i = 0; i <= g_wait_checks && !ended; ++i) {
        if (i) usleep(50000);
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) ended = true;
      }
      if (!ended) {
        kill(pid, SIGKILL);
        // A killed child must still be waited for or it stays a zombie; a signal may interrupt
        // that wait, so EINTR tries again.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      } else {
        ran_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
    }
  }
  posix_spawn_file_actions_destroy(&fa);
  int code = -1;
  int fd = open(code_path, O_RDONLY | O_NOFOLLOW);
  if (fd >= 0) {
    char b[8];
    ssize_t n = read(fd, b, sizeof b);
    close(fd);
    // Takes exactly three digits: "404" gives 4*100 + 0*10 + 4, while a fourth digit leaves code
    // at -1.
    if (n >= 3 && isdigit((unsigned char)b[0]) && isdigit((unsigned char)b[1]) && isdigit((unsigned char)b[2]) &&
        (n == 3 || !isdigit((unsigned char)b[3])))
      code = (b[0] - '0') * 100 + (b[1] - '0') * 10 + (b[2] - '0');
  }
  unlink(code_path);
  if (ran_ok && code == 200) return 0;
  // Drops partial files and saved error pages. Only a clean run that ended in 404 counts as "no
  // such file"; everything else is a failure.
  unlink(out_path);
  return ran_ok && code == 404 ? 1 : 2;
}

// Reads the size from the header of a PNG or JPEG without decoding the picture. Width and height
// are set to 0 first and filled only on success; either may be null.
bool kui_picture_size(const char* path, uint32_t* width, uint32_t* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (!path || !*path) return false;
  uint8_t* bytes = nullptr;
  size_t size = 0;
  if (!kui_read_file_all(path, &bytes, &size, 8388608)) return false;
  std::unique_ptr<uint8_t, decltype(&free)> held(bytes, free);
  const uint8_t* d = bytes;
  // Also makes the fixed PNG offsets below, up to byte 23, readable without further checks.
  if (size < 1024) return false;
  uint32_t w = 0, h = 0;
  static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // A PNG must start with an IHDR chunk of 13 data bytes; width and height are its first two
  // big-endian numbers.
  if (memcmp(d, png, 8) == 0 && be32(&d[8]) == 13 && memcmp(&d[12], "IHDR", 4) == 0) {
    w = be32(&d[16]);
    h = be32(&d[20]);
  } else if (d[0] == 0xFF && d[1] == 0xD8) {
    size_t at = 2;
    bool found = false;
    // Walks the JPEG segments until a frame header turns up. The budget caps the steps, fill bytes
    // included, for files made of very many tiny segments.
    for (int budget = 4096; budget > 0 && !found; --budget) {
      if (at + 2 > size || d[at] != 0xFF) return false;
      uint8_t m = d[at + 1];
      // Extra 0xFF bytes may pad a marker, so only one byte is skipped and the next is looked at
      // again.
      if (m == 0xFF) {
        at += 1;
        continue;
      }
      at += 2;
      // TEM and the restart markers have no length field, so the next marker follows directly.
      if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
      // Scan data or the end of the image before a frame header means there is no size to find.
      if (m == 0x00 || m == 0xD8 || m == 0xD9 || m == 0xDA) return false;
      if (at + 2 > size) return false;
      // The length counts its own two bytes but not the marker, so at + len is the next marker.
      size_t len = size_t(d[at]) << 8 | d[at + 1];
      if (len < 2 || at + len > size) return false;
      // Baseline, extended and progressive frames. After the length come one precision byte,
      // height, width and the component count, with three bytes per component: three components
      // need a length of 17.
      if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
        if (len < 8) return false;
        h = uint32_t(d[at + 3]) << 8 | d[at + 4];
        w = uint32_t(d[at + 5]) << 8 | d[at + 6];
        int comps = d[at + 7];
        if (comps < 1 || comps > 4 || len != size_t(8 + 3 * comps)) return false;
        found = true;
      } else if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
        return false;
      }
      at += len;
    }
    if (!found) return false;
  } else {
    return false;
  }
  if (w < 64 || w > 4096 || h < 64 || h > 4096) return false;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

// Brings the spellings of a serial to one form: "slus_012.34", "SLUS-01234" and "slus01234" all
// give "SLUS-01234". A dot is accepted only after the third digit, and trailing text is refused.
// out is written only on success.
bool kui_normalize_disc_serial(const char* s, char out[11]) {
  if (!s) return false;
  char r[11];
  for (int i = 0; i < 4; ++i) {
    if (!isalpha((unsigned char)s[i]) || (unsigned char)s[i] > 127) return false;
    r[i] = char(toupper((unsigned char)s[i]));
  }
  const char* p = s + 4;
  if (*p == '-' || *p == '_') ++p;
  r[4] = '-';
  for (int i = 0; i < 5; ++i) {
    if (!isdigit((unsigned char)*p)) return false;
    r[5 + i] = *p++;
    if (i == 2 && *p == '.') ++p;
  }
  if (*p) return false;
  r[10] = 0;
  memcpy(out, r, 11);
  return true;
}

bool kui_cover_template_valid(const char* t) {
  if (!t || strncmp(t, "https://", 8) != 0 || strlen(t) >= 400 || !isalnum((unsigned char)t[8])) return false;
  bool placeholder = false;
  for (const char* c = t + 8; *c;) {
    if (strncmp(c, "{serial}", 8) == 0) {
      placeholder = true;
      c += 8;
    } else if (url_char(*c)) {
      ++c;
    } else {
      return false;
    }
  }
  return placeholder;
}

// Each placeholder turns 8 characters into 10, so the address can outgrow its template. If it does
// not fit, out is left empty rather than cut short.
bool kui_cover_url_for_serial(const char* t, const char* serial, char* out, size_t size) {
  if (!out || !size) return false;
  out[0] = 0;
  char s[11];
  if (!kui_cover_template_valid(t) || !kui_normalize_disc_serial(serial, s)) return false;
  size_t n = 0;
  for (const char* c = t; *c;) {
    bool placeholder = strncmp(c, "{serial}", 8) == 0;
    const char* piece = placeholder ? s : c;
    size_t len = placeholder ? 10 : 1;
    if (n + len + 1 > size) {
      out[0] = 0;
      return false;
    }
    memcpy(out + n, piece, len);
    n += len;
    c += placeholder ? 8 : 1;
  }
  out[n] = 0;
  return true;
}

bool kui_cover_source_usable(const char* t, bool forbidden) { return !forbidden && kui_cover_template_valid(t); }

// Tries each distinct serial in order until one yields a picture. The result is a code for
// kui_cover_status_text. Downloads go to dest.part, so an existing cover is replaced only after
// the new file has passed the picture check.
int kui_cover_fetch_run(const char* t, const char* const* serials, int count, const char* dest, CoverDownloader dl,
                        void* user, char detail[16]) {
  if (detail) detail[0] = 0;
  if (!dest || !*dest || strlen(dest) > 1024) return 8;
  if (!kui_cover_template_valid(t)) return 9;
  char part[1030];
  snprintf(part, sizeof part, "%s.part", dest);
  if (!serials || count <= 0) return 6;
  if (!dl) dl = kui_curl_download;
  int attempts = 0, last = -1;
  bool not_picture = false, network = false;
  for (int i = 0; i < count; ++i) {
    char s[11], earlier[11];
    if (!serials[i] || !kui_normalize_disc_serial(serials[i], s)) continue;
    bool dup = false;
    // Compares normalized forms, so "slus_012.34" after "SLUS-01234" is not downloaded twice.
    for (int j = 0; j < i && !dup; ++j)
      dup = serials[j] && kui_normalize_disc_serial(serials[j], earlier) && strcmp(earlier, s) == 0;
    if (dup) continue;
    char url[448];
    if (!kui_cover_url_for_serial(t, s, url, sizeof url)) continue;
    unlink(part);
    int r = dl(user, url, part);
    ++attempts;
    last = r;
    if (r == 0) {
      if (kui_picture_size(part, nullptr, nullptr)) {
        // If the first rename fails, the old cover is removed and the rename is tried once more.
        if (rename(part, dest) != 0) {
          unlink(dest);
          if (rename(part, dest) != 0) {
            unlink(part);
            return 8;
          }
        }
        if (detail) kui_copy_str(detail, 16, s);
        return 2;
      }
      not_picture = true;
    } else if (r == 3) {
      // Without curl the remaining serials would fail the same way, so the loop ends.
      unlink(part);
      break;
    } else if (r != 1) {
      network = true;
    }
    unlink(part);
  }
  // With no picture found, the most telling failure wins. A wrong file beats a network error,
  // which beats a missing curl; 3 is left for when every try was a 404. One 404 and one timeout
  // give 4.
  if (!attempts) return 6;
  if (not_picture) return 5;
  if (network) return 4;
  if (last == 3) return 7;
  return 3;
}

// The fetch started by kui_start_cover_fetch: runs the kept request, then
// publishes its result and detail and marks the record finished.
static void kui_cover_fetch_thread() {
  const char* list[4] = {g_cover.serials[0], g_cover.serials[1], g_cover.serials[2], g_cover.serials[3]};
  char detail[16];
  int r = kui_cover_fetch_run(g_cover.templ, list, g_cover.count, g_cover.destination, g_cover.downloader,
                              g_cover.user, detail);
  // Taken only after the download, so callers polling the state are not held up by the network.
  std::lock_guard<std::mutex> lock(g_cover_mutex);
  g_cover.result = r;
  memcpy(g_cover.detail, detail, 16);
  g_cover.changed = 1;
  g_cover.state = 2;
}

// Copies the strings into g_cover and starts a detached thread. Only the user pointer is kept as
// it is, so what it points to must outlive the fetch. False means nothing was started.
bool kui_start_cover_fetch(const char* t, const char* const* serials, int count, const char* dest, CoverDownloader dl,
                           void* user) {
  if (!dest || !*dest || strlen(dest) > 1024) return false;
  {
    std::lock_guard<std::mutex> lock(g_cover_mutex);
    if (g_cover.state == 1) return false;
    g_cover.count = 0;
    // Keeps the first four distinct valid serials. With none the fetch still starts, and its
    // outcome is reported through the state.
    for (int i = 0; serials && i < count && g_cover.count < 4; ++i) {
      char s[11];
      if (!serials[i] || !kui_normalize_disc_serial(serials[i], s)) continue;
      bool dup = false;
      for (int j = 0; j < g_cover.count; ++j) dup |= strcmp(g_cover.serials[j], s) == 0;
      if (!dup) kui_copy_str(g_cover.serials[g_cover.count++], 16, s);
    }
    // A template too long for the field is not truncated, since the cut text could pass as a
    // different valid address.
    kui_copy_str(g_cover.templ, sizeof g_cover.templ, t && strlen(t) < 400 ? t : "");
    kui_copy_str(g_cover.destination, sizeof g_cover.destination, dest);
    g_cover.downloader = dl ? dl : kui_curl_download;
    g_cover.user = user;
    g_cover.detail[0] = 0;
    g_cover.changed = 0;
    g_cover.result = 4;
    g_cover.state = 1;
  }
  try {
    // Must run after the block above has released the mutex, because the catch branch locks it
    // again. There state goes back to 0; left at 1, it would block every later fetch.
    std::thread(kui_cover_fetch_thread).detach();
  } catch (...) {
    std::lock_guard<std::mutex> lock(g_cover_mutex);
    g_cover.state = 0;
    return false;
  }
  return true;
}

// Folds state and result into one code: 0 idle, 1 running, 2 and up the result of the finished
// fetch. Result codes start at 2 so that they cannot be mistaken for the first two.
int32_t kui_cover_fetch_state(char* detail) {
  std::lock_guard<std::mutex> lock(g_cover_mutex);
  if (detail) kui_copy_str(detail, 16, g_cover.state == 2 ? g_cover.detail : "");
  return g_cover.state == 2 ? g_cover.result : g_cover.state;
}

// Answers true once per finished fetch, as reading clears the mark; starting a new fetch clears it
// too.
bool kui_cover_fetch_take_changed() {
  std::lock_guard<std::mutex> lock(g_cover_mutex);
  bool c = g_cover.changed != 0;
  g_cover.changed = 0;
  return c;
}

const char* kui_cover_status_text(int code) {
  static const char* const k[] = {"",
                                  "Fetching the cover...",
                                  "Cover saved.",
                                  "No cover for this disc at the source.",
                                  "The cover could not be fetched (no network?).",
                                  "The file that came back is not a picture.",
                                  "This disc has no serial to look up.",
                                  "This system has no curl to fetch the cover with.",
                                  "The cover could not be saved in the game folder.",
                                  "This game does not name a place to fetch covers from."};
  return code >= 1 && code <= 9 ? k[code] : "";
}
