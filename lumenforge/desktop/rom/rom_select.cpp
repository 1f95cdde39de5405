// ROM selection: the command line's ROM, rom.cfg and the native file picker,
// each candidate checked before it is taken.
#include "lumenforge/desktop/rom/rom_select.h"

#include <sys/wait.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/base/program_paths.h"
#include "lumenforge/desktop/config/command_line.h"
#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/rom/rom_verify.h"

// Settles on one ROM path by passing candidates to a checker callback. The first non-empty
// argument without a leading dash is final: it is accepted or the selection fails. Without one,
// the path in rom.cfg is tried, then the picker is asked again until a candidate passes or no file
// is picked. An accepted path is written back to rom.cfg. The other selection functions call
// rom_select with their own checker and a context that has to last only for that call.
static bool (*g_picker)(char*, size_t) = nullptr;

void rom_set_file_picker(bool (*pick)(char*, size_t)) { g_picker = pick; }

// Titles for the non-zero results of rom_verify_file as well as 0; an unreadable file (4) takes
// the default.
static const char* rom_verdict_title(int verdict) {
  switch (verdict) {
    case 0: return "ROM verified";
    case 1: return "Wrong ROM";
    case 2: return "ROM not recognized";
    case 3: return "Archive, not a ROM";
    default: return "ROM unreadable";
  }
}

void rom_cfg_path(char* buf, size_t size) {
  if (!buf || !size) return;
  // Without a path beside the program, the bare name is used, which resolves against the current
  // directory.
  if (!path_next_to_app("rom.cfg", buf, size)) snprintf(buf, size, "rom.cfg");
}

bool rom_cfg_read(char* buf, size_t size) {
  if (!buf || !size) return false;
  // Emptied before anything can fail, because rom_select ignores the result and looks only at
  // whether the text is empty.
  buf[0] = 0;
  char path[1024];
  rom_cfg_path(path, sizeof path);
  FileReadCheck check;
  const int fd = file_open_checked(path, UINT64_MAX, &check);
  // Only a regular file is read: a FIFO or a device at the name would hold
  // the start-up for ever.
  if (fd < 0) return false;
  // The first line as it fits the buffer, as a C string: a longer line is cut
  // to size - 1 bytes and a NUL byte ends the text. Whatever it names is then
  // checked strictly, so a cut path that names another file is refused.
  const long long got = file_read_up_to(fd, buf, size - 1);
  close(fd);
  if (got < 0) {
    buf[0] = 0;
    return false;
  }
  // At most size - 1 bytes were asked for, so the terminator has room.
  buf[got] = 0;
  if (char* nl = static_cast<char*>(memchr(buf, '\n', (size_t)got))) *nl = 0;
  // Measured again rather than taken from got, since a newline or a NUL byte may have ended the
  // text earlier. The CRs are then cut so that a file with CR LF line ends gives the same path.
  size_t n = strlen(buf);
  while (n && buf[n - 1] == '\r') buf[--n] = 0;
  return n > 0;
}

// Written as an open for writing writes it (truncated, then the line; the
// user's own link written through, a file that may not be written left
// alone); a FIFO, a device or a folder of that name is left as it is (an open
// for writing would wait on a FIFO).
static bool rom_cfg_publish(const char* path, const char* rom) {
  // An empty path is refused before the file is touched, so the remembered one stays.
  if (!path || !*path || !rom || !*rom) return false;
  std::string text = std::string(rom) + "\n";
  return file_publish(path, text.data(), text.size(),
                      FILE_PUBLISH_THROUGH_OWN_LINK | FILE_PUBLISH_AS_OPENED_FOR_WRITING | FILE_PUBLISH_IN_PLACE,
                      nullptr, 0);
}

bool rom_cfg_write(const char* rom) {
  char path[1024];
  rom_cfg_path(path, sizeof path);
  return rom_cfg_publish(path, rom);
}

bool rom_cfg_write_at(const char* path, const char* rom) { return rom_cfg_publish(path, rom); }

// Runs one shell command and takes the first line of its output as the chosen path. out is written
// only on success, so a failed command leaves it as it was for the next.
static bool run_picker(const char* cmd, char* out, size_t size) {
  FILE* p = popen(cmd, "r");
  if (!p) return false;
  char line[1024] = "";
  if (!fgets(line, sizeof line, p)) line[0] = 0;
  // Closed even when nothing was read, because the exit status is only known from here.
  int status = pclose(p);
  size_t n = strlen(line);
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  // A command whose program is not installed ends with a non-zero status and counts as no choice.
  // A path that does not fit out with its terminator is refused, not cut.
  if (n == 0 || status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || n >= size) return false;
  memcpy(out, line, n + 1);
  return true;
}

bool native_file_pick(char* out, size_t size) {
  if (!out || !size) return false;
  // A picker that has been set replaces the commands entirely: when it returns false, no dialog is
  // tried after it.
  if (g_picker) return g_picker(out, size);
  // Tried in this order. Each tests for its own program first, so a missing one fails at once and
  // the loop moves on.
  static const char* const kCommands[] = {
      "command -v zenity >/dev/null 2>&1 && zenity --file-selection --title='Select SNES ROM' "
      "--file-filter='SNES ROMs (.sfc .smc) | *.sfc *.smc *.SFC *.SMC' --file-filter='All files | *' "
      "2>/dev/null",
      "command -v kdialog >/dev/null 2>&1 && kdialog --getopenfilename \"${HOME:-/}\" '*.sfc *.smc "
      "*.SFC *.SMC|SNES ROMs' 2>/dev/null",
      "command -v qarma >/dev/null 2>&1 && qarma --file-selection --title='Select SNES ROM' 2>/dev/null",
      "command -v osascript >/dev/null 2>&1 && osascript -e 'POSIX path of (choose file with prompt "
      "\"Select SNES ROM\")' 2>/dev/null",
  };
  for (const char* c : kCommands)
    if (run_picker(c, out, size)) return true;
  fprintf(stderr,
          "[Launcher] No ROM specified and no graphical file chooser found (install zenity or "
          "kdialog), and no cached rom.cfg.\nPass the ROM path as the first argument.\n");
  return false;
}

bool rom_select(int argc, char** argv, char* rom, size_t size, RomChecker checker, void* context) {
  if (!rom || size == 0) return false;
  rom[0] = 0;
  for (int i = 1; argv && i < argc; i++) {
    const char* a = argv[i];
    if (!a || !*a || a[0] == '-') continue;
    // When no absolute form can be made, the argument is used as given, provided it fits.
    if (!path_make_absolute(a, rom, size)) {
      // Never a shorter path than the one given: a cut one names another file.
      if (strlen(a) >= size) {
        fprintf(stderr, "[Launcher] The ROM path is longer than %zu characters: '%s'\n", size - 1, a);
        rom[0] = 0;
        return false;
      }
      memcpy(rom, a, strlen(a) + 1);
    }
    // The true tells the checker that the user named this file, which several checkers answer with
    // a warning instead of a refusal. A refusal here ends the selection without trying rom.cfg or
    // the picker.
    if (checker && !checker(rom, true, context)) return false;
    rom_cfg_write(rom);
    printf("[Launcher] ROM: %s\n", rom);
    return true;
  }
  rom_cfg_read(rom, size);
  for (;;) {
    // On the first pass a path from rom.cfg skips the picker; after a refusal the path is empty,
    // so the picker opens.
    if (!rom[0] && !native_file_pick(rom, size)) {
      fprintf(stderr, "[Launcher] No ROM selected - exiting.\n");
      rom[0] = 0;
      return false;
    }
    // Checked strictly here, as a refusal only leads to another pick.
    if (!checker || checker(rom, false, context)) break;
    rom[0] = 0;
  }
  rom_cfg_write(rom);
  printf("[Launcher] ROM: %s\n", rom);
  return true;
}

// Turns the verdict of rom_verify_file into accept or refuse. With no request, or no expected
// digest in it, everything passes.
static bool verified_checker(const char* path, bool lenient, void* context) {
  const RomVerifyRequest* req = (const RomVerifyRequest*)context;
  if (!req) return true;
  char message[1536];
  RomVerdict v;
  const char* name = req->game_name && *req->game_name ? req->game_name : "This game";
  int r = rom_verify_file(path, req->rows, req->count, req->expected_sha256, name, req->help, &v, message,
                          sizeof message);
  if (r == 0) return true;
  fprintf(stderr, "[Launcher] %s: '%s'\n[Launcher] %s\n", rom_verdict_title(r), path, message);
  // Applies to every failed verdict, so an archive or an unreadable file named on the command line
  // is accepted too.
  if (lenient) {
    fprintf(stderr, "[Launcher] Warning: continuing anyway with an unverified ROM\n");
    return true;
  }
  return false;
}

bool rom_select_verified(int argc, char** argv, char* rom, size_t size, const RomVerifyRequest* request) {
  return rom_select(argc, argv, rom, size, verified_checker, (void*)request);
}

struct CrcContext {
  uint32_t crc;
};
static bool crc_checker(const char* path, bool lenient, void* context) {
  uint32_t want = ((CrcContext*)context)->crc;
  // Zero means that no checksum was given, and the file is not even opened.
  if (want == 0) return true;
  RomImage img;
  // An unreadable or empty file is refused in both modes; only a mismatch can be let through.
  if (!rom_image_read(path, &img)) return false;
  uint32_t got = crc32_buffer(img.data, img.size);
  rom_image_free(&img);
  if (got == want) return true;
  fprintf(stderr,
          "[Launcher] ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      %08X\n\nPlease select the correct ROM file.\n",
          want, got);
  if (lenient) {
    fprintf(stderr, "[Launcher] Warning: CRC mismatch for '%s' - continuing anyway\n", path);
    return true;
  }
  return false;
}

bool rom_select_by_crc(int argc, char** argv, char* rom, size_t size, uint32_t crc) {
  CrcContext c = {crc};
  return rom_select(argc, argv, rom, size, crc_checker, &c);
}

struct ShaListContext {
  const uint8_t (*list)[32];
  size_t count;
};
// An unknown digest only brings a warning here, in both modes. What a strict check refuses is a
// file that cannot be read, so a stale rom.cfg leads to the picker.
static bool sha_list_checker(const char* path, bool lenient, void* context) {
  ShaListContext* c = (ShaListContext*)context;
  if (!lenient && !file_readable(path)) {
    fprintf(stderr, "[Launcher] '%s' is not readable - pick again.\n", path);
    return false;
  }
  if (!c->list) return true;
  RomImage img;
  // From the command line a file that yields no image still passes; otherwise it is refused.
  if (!rom_image_read(path, &img)) return lenient;
  uint8_t sha[32];
  sha256_compute(img.data, img.size, sha);
  rom_image_free(&img);
  for (size_t i = 0; i < c->count; i++)
    if (memcmp(sha, c->list[i], 32) == 0) return true;
  char hex[65];
  sha256_hex(sha, hex);
  fprintf(stderr, "[Launcher] ROM SHA-256 %s matches no known hash.\n", hex);
  fprintf(stderr,
          "[Launcher] Warning: '%s' is not a recognized ROM for this build - loading anyway; the game may misbehave.\n",
          path);
  return true;
}

bool rom_select_by_sha256_list(int argc, char** argv, char* rom, size_t size, const uint8_t (*list)[32],
                               size_t count) {
  ShaListContext c = {list, count};
  return rom_select(argc, argv, rom, size, sha_list_checker, &c);
}

// The mode flag is left unnamed because it changes nothing: a mismatch is refused in both modes.
bool rom_check_sha256_exact(const char* path, bool, void* context) {
  const uint8_t* want = (const uint8_t*)context;
  RomImage img;
  if (!rom_image_read(path, &img)) return false;
  uint8_t sha[32];
  sha256_compute(img.data, img.size, sha);
  rom_image_free(&img);
  if (memcmp(sha, want, 32) == 0) return true;
  char a[65], b[65];
  sha256_hex(want, a);
  sha256_hex(sha, b);
  fprintf(stderr, "[Launcher] ROM SHA-256 mismatch.\n\nExpected:\n%s\n\nGot:\n%s\n\nPlease select the correct ROM file.\n",
          a, b);
  return false;
}

// The digest becomes hex text because rom_verify_file compares text. With no known rows, the
// verdict "Wrong ROM" cannot arise.
bool rom_select_by_sha256(int argc, char** argv, char* rom, size_t size, const uint8_t sha256[32]) {
  char expected[65];
  sha256_hex(sha256, expected);
  const RomVerifyRequest request = {expected, nullptr, 0, nullptr, nullptr};
  return rom_select_verified(argc, argv, rom, size, &request);
}
