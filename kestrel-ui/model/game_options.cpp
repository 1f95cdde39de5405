// Native saves, presets, MSU-1, the solar sensor, passwords, the light gun and
// the ROM patch.
#include "kestrel-ui/model/game_options.h"

#include "kestrel-ui/input/digests.h"
#include "kestrel-ui/input/platform_bindings.h"
#include "kestrel-ui/input/rom_patches.h"
#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/text_util.h"
#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/saves/save_folder_lock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The games' save files mark the password record with this tag.
const char kPasswordTag[8] = {'K', 'E', 'S', 'T', 'R', 'E', 'L', 0};
// The record holds 8 tag bytes, one byte that must be 1 at offset 8, twelve digits at 9 to 20 and
// the check byte at 21: 8 + 1 + 12 + 1 = 22. kui_load_password and kui_store_password both use
// these offsets as plain numbers, so a change of layout has to be made in both.
enum { kPasswordRecord = 22, kPasswordDigits = 12 };

// Clears the whole field before copying, so that no tail of a longer earlier text stays behind the
// new one in the settings bytes. The size comes from the array type, so a plain pointer does not
// compile here.
template <size_t N>
void set_text(char (&field)[N], const char* text) {
  memset(field, 0, N);
  kui_copy_str(field, N, text);
}

// Starts from 90 and, for each digit, multiplies by 33 within 8 bits and mixes the digit in with
// XOR. With a first digit of 1: 90 * 33 = 2970, which is 154 in 8 bits, and 154 ^ 1 = 155 goes
// into the next round. Existing records carry this value, so another start or factor would make
// them all unreadable.
uint8_t password_check(const uint8_t* digits) {
  uint8_t c = 90;
  for (int i = 0; i < kPasswordDigits; ++i) c = uint8_t(uint8_t(c * 33) ^ digits[i]);
  return c;
}

// A zero or negative offset from the host puts the record at the start of the save.
long password_offset(const LauncherModel* m) { return m->host.password_offset > 0 ? m->host.password_offset : 0; }

// Publishes all bytes as path with file_publish's flags (by default a fresh
// temporary file, synced and renamed over it; never written through a link).
// Returns 0 on success, 1 when no file could be opened for it, 2 when the
// bytes could not all be written and put in place.
int write_replacing(const std::string& path, const uint8_t* data, size_t size, uint32_t flags = 0) {
  FilePublishFailure failure;
  if (file_publish_step(path.c_str(), data, size, flags, nullptr, 0, &failure)) return 0;
  return failure.opened ? 2 : 1;
}

void patch_message(LauncherModel* m, const char* text) {
  kui_copy_str(m->rom_patch_message, sizeof m->rom_patch_message, text);
}

// The path and its digest belong together and are emptied together. This runs whenever the patch
// choice changes or no patch is wanted, so that an image prepared for an earlier choice is not
// taken for the current one.
void forget_patched_image(LauncherModel* m) {
  m->patched_image_path[0] = 0;
  m->patched_image_sha1[0] = 0;
}

// A game running on the save's folder holds the folder's lock and would store
// its own battery RAM over the save when it ends: while it runs, the save is
// neither replaced nor cleared ("Close it first, then <what>."). Otherwise the
// launcher holds the lock itself until the change is made (*lock, for
// save_folder_lock_let_go), so that no game starts on the save meanwhile
// without noticing.
bool save_is_free(LauncherModel* m, const char* target, const char* what, int* lock) {
  std::string folder(target);
  // The lock belongs to the folder, so the file name is cut off: "saves/a.sav" gives "saves",
  // "a.sav" gives "." and "/a.sav" gives "/", where cutting at the slash would leave an empty
  // name.
  size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  pid_t holder = 0;
  // After true the caller owes a save_folder_lock_let_go on *lock. After false the callers return
  // at once, with the status line already written here.
  if (save_folder_lock_hold(folder.c_str(), lock, &holder)) return true;
  snprintf(m->save_status, sizeof m->save_status,
           "The game is running on this save (pid %ld). Close it first, then %s.", (long)holder, what);
  fprintf(stderr, "[launcher:save] refused to %s \"%s\": the game is running on it (pid %ld)\n", what, target,
          (long)holder);
  return false;
}

}  // namespace

void kui_set_audio_device(LauncherModel* m, const char* name) {
  if (m) set_text(m->settings.f.AudioDevice, name);
}

const char* kui_audio_device_name(const LauncherModel* m) {
  return m && m->settings.f.AudioDevice[0] ? m->settings.f.AudioDevice : "(system default)";
}

// ---------------------------------------------------------------------------
// Native saves.

const char* kui_native_save_path(const LauncherModel* m) {
  if (!m) return nullptr;
  // The host's function wins over the fixed path and is given the picked image, so its answer can
  // differ from image to image. Either source may yield null or an empty text, which is why the
  // callers test for both.
  if (m->host.native_save_path_fn) return m->host.native_save_path_fn(m->host.native_save_user, m->image_path);
  return m->host.native_save_path;
}

void kui_import_native_save(LauncherModel* m, const char* source) {
  const char* target = kui_native_save_path(m);
  if (!target || !*target || !source || !*source) return;
  // Importing the save onto itself would only replace the backup with a copy of the same bytes, so
  // it ends here with a message.
  if (strcmp(source, target) == 0) {
    kui_copy_str(m->save_status, sizeof m->save_status, "That file is already the current save.");
    return;
  }
  // Zero means that the host names no size, and then any file that is not empty is accepted.
  // Otherwise the size must match exactly: with 8192 expected, a file of 8193 bytes is rejected.
  size_t expected = size_t(m->host.native_save_size);
  long size = kui_file_size(source);
  if (size > 0 && (expected == 0 || size_t(size) == expected)) {
    // The lock is taken only after the size check, so a rejected file never touches it. It is held
    // just for the copy and let go before the result is looked at, which covers success and
    // failure alike.
    int lock = -1;
    if (!save_is_free(m, target, "import the save", &lock)) return;
    const bool imported = kui_import_file_with_backup(source, target);
    save_folder_lock_let_go(lock);
    if (imported) {
      snprintf(m->save_status, sizeof m->save_status, "Imported %ld native save bytes.", size);
      fprintf(stderr, "[launcher:save-import] imported source=\"%s\" target=\"%s\" bytes=%ld\n", source, target, size);
    } else {
      kui_copy_str(m->save_status, sizeof m->save_status, "Could not import the save; the existing save was kept.");
      fprintf(stderr, "[launcher:save-import] failed source=\"%s\" target=\"%s\"\n", source, target);
    }
    return;
  }
  // When the host names a size, an empty or unreadable file gets the second message too, with the
  // size that was measured and the one that was expected.
  if (size <= 0 && expected == 0)
    kui_copy_str(m->save_status, sizeof m->save_status, "Save import rejected: the file is empty or unreadable.");
  else
    snprintf(m->save_status, sizeof m->save_status, "Save import rejected: %ld bytes; expected %zu native save bytes.",
             size, expected);
  fprintf(stderr, "[launcher:save-import] rejected source=\"%s\" target=\"%s\" bytes=%ld expected=%zu\n", source,
          target, size, expected);
}

void kui_delete_native_save(LauncherModel* m) {
  const char* target = kui_native_save_path(m);
  if (!target || !*target) return;
  std::string backup = std::string(target) + ".bak";
  // The backup path has to stay below 600 characters: a save path of 595 gives 599 and goes on,
  // one of 596 gives 600 and leaves the save alone. Without a backup name there would be no way to
  // keep the old save.
  if (backup.size() >= 600) return;
  int lock = -1;
  if (!save_is_free(m, target, "clear the save", &lock)) return;
  // Removed only once its backup is written.
  if (kui_copy_file(target, backup.c_str())) remove(target);
  save_folder_lock_let_go(lock);
  // A clear says nothing: the save status line stays the last import's text.
}

// ---------------------------------------------------------------------------
// Mod presets.

int kui_mod_preset_count(const LauncherModel* m) {
  // A provider that lacks one of these four functions counts as having no presets. The other
  // preset functions rely on this: once the count is above zero they call through the provider
  // without testing the pointers again. Only last_error is optional and is tested where it is
  // used.
  const KestrelLauncherCModProvider* p = m ? m->host.mod_provider : nullptr;
  if (!p || !p->preset_count || !p->preset_get || !p->preset_current || !p->preset_apply) return 0;
  int n = p->preset_count(p->user_data);
  // A count outside 1..64 is treated as no presets at all, not cut down to 64.
  return n >= 1 && n <= 64 ? n : 0;
}

bool kui_mod_preset_get(const LauncherModel* m, int index, KestrelLauncherCModPreset* out) {
  if (!out) return false;
  // Cleared before the index is checked, so that a bad index leaves an empty record and not the
  // caller's old bytes.
  memset(out, 0, sizeof *out);
  if (index < 0 || index >= kui_mod_preset_count(m)) return false;
  const KestrelLauncherCModProvider* p = m->host.mod_provider;
  bool ok = p->preset_get(p->user_data, index, out) != 0;
  // The host fills these arrays and may use them to the last byte. The forced zero keeps later
  // string calls, such as the strcmp in kui_apply_mod_preset, inside the record.
  out->id[sizeof out->id - 1] = out->name[sizeof out->name - 1] = out->description[sizeof out->description - 1] = 0;
  return ok;
}

bool kui_apply_mod_preset(LauncherModel* m, const char* id) {
  if (!id) return false;
  int n = kui_mod_preset_count(m);
  // The first preset with the id decides the result, and a refusal by the host does not move on to
  // a later one. An entry that cannot be fetched is skipped and does not end the search.
  for (int i = 0; i < n; ++i) {
    KestrelLauncherCModPreset preset;
    if (!kui_mod_preset_get(m, i, &preset) || strcmp(preset.id, id) != 0) continue;
    const KestrelLauncherCModProvider* p = m->host.mod_provider;
    // A preset writes the settings copy; like every change through the
    // provider it has the BIOS checked again where the host asks for it.
    if (p->preset_apply(p->user_data, preset.id, &m->settings)) {
      m->mods_status[0] = 0;
      kui_verify_bios_when_required(m);
      return true;
    }
    // The host's reason is optional. A missing function, a null and an empty text all end in the
    // general message, so that a refusal never leaves the status blank.
    const char* why = p->last_error ? p->last_error(p->user_data) : nullptr;
    kui_copy_str(m->mods_status, sizeof m->mods_status, why && *why ? why : "Unable to apply preset");
    return false;
  }
  return false;
}

// ---------------------------------------------------------------------------
// MSU-1.

bool kui_set_msu1_soundtrack(LauncherModel* m, const char* id) {
  if (!m || !m->host.msu1_offered || !m->host.soundtracks || m->host.soundtrack_count <= 0 || !id) return false;
  // An empty id takes back the choice. It needs no entry in the list, but the checks above still
  // ask for a host that offers at least one soundtrack.
  if (!*id) {
    memset(m->settings.f.Msu1Soundtrack, 0, sizeof m->settings.f.Msu1Soundtrack);
    return true;
  }
  // An id that does not fit with its closing zero is refused, since set_text would store a
  // shortened id that no longer matches the listed one.
  if (strlen(id) >= sizeof m->settings.f.Msu1Soundtrack) return false;
  for (int i = 0; i < m->host.soundtrack_count; ++i) {
    const char* listed = m->host.soundtracks[i].id;
    // Entries without an id are passed over. Only an id that the host lists is stored.
    if (listed && strcmp(listed, id) == 0) {
      set_text(m->settings.f.Msu1Soundtrack, id);
      return true;
    }
  }
  return false;
}

void kui_toggle_msu1_music(LauncherModel* m) {
  // Any non-zero value counts as on, so the toggle stores just 0 or 1.
  if (m && m->host.msu1_offered) m->settings.f.Msu1Enabled = m->settings.f.Msu1Enabled ? 0 : 1;
}

void kui_set_msu1_path(LauncherModel* m, const char* path) {
  if (m) set_text(m->settings.f.Msu1Dir, path);
}

// Applies the host's IPS patch to the picked image in memory, writes the result beside the image
// and selects it as the new ROM. Each failure returns before the selection, so the image picked
// earlier stays the current one.
void kui_write_msu1_rom(LauncherModel* m) {
  if (!m || !m->msu1_patch_offered || !m->image_selected || !m->host.msu1_patch_path || !*m->host.msu1_patch_path)
    return;
  uint8_t *image = nullptr, *patch = nullptr, *out = nullptr;
  size_t image_size = 0, patch_size = 0;
  uint64_t out_size = 0;
  // The patch is read only when the image could be read. The free below is for the case where the
  // image was loaded and the patch was not.
  if (!kui_read_file_all(m->image_path, &image, &image_size, UINT64_MAX) ||
      !kui_read_file_all(m->host.msu1_patch_path, &patch, &patch_size, UINT64_MAX)) {
    free(image);
    return;
  }
  bool patched = kui_patch_apply_ips(image, image_size, patch, patch_size, &out, &out_size);
  // Both inputs are released before the result is tested, so the two paths below have only the
  // output to deal with.
  free(image);
  free(patch);
  if (!patched) {
    fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->host.msu1_patch_path);
    return;
  }
  // <folder>/<name>.msu1<.ext> beside the image.
  const char* path = m->image_path;
  // The last dot is searched in the file name and not in the whole path, so that a dot in a folder
  // name is not taken for an extension. "/roms/game.v1.sfc" gives a folder part of 6 characters
  // and a stem of 7, hence "/roms/game.v1.msu1.sfc"; "/a.b/game" has no extension and becomes
  // "/a.b/game.msu1".
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  const char* dot = strrchr(name, '.');
  int dir_len = int(name - path), stem_len = dot ? int(dot - name) : int(strlen(name));
  char target[600];
  int length = snprintf(target, sizeof target, "%.*s%.*s.msu1%s", dir_len, path, stem_len, name, dot ? dot : "");
  // A name cut to the buffer would be another file: write nothing then. The
  // ROM lands where opening it for writing would write it, but through a
  // temporary file wherever one can be made beside it, so a write that fails
  // there leaves an older ROM whole.
  int r = length > 0 && size_t(length) < sizeof target
              ? write_replacing(target, out, size_t(out_size), FILE_PUBLISH_AS_WRITING_WOULD)
              : 1;
  free(out);
  if (r != 0) {
    // A result of 2 means that the file was opened but not completed. A name that was too long
    // arrives here as 1, with the shortened name in the message.
    fprintf(stderr, r == 2 ? "launcher: short write to %s\n" : "launcher: cannot write %s\n", target);
    return;
  }
  fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
  // The flag is set before the selection, so that it already holds while kui_select_rom deals with
  // the new image.
  m->msu1_offer_taken = true;
  kui_select_rom(m, target);
}

// Answers the offer without writing a ROM: the offer counts as taken, and only then is it worked
// out again, so that the refresh sees the new flag.
void kui_use_msu1_rom(LauncherModel* m) {
  if (!m || !m->msu1_patch_offered) return;
  m->msu1_offer_taken = true;
  kui_refresh_msu1_offer(m);
}

// ---------------------------------------------------------------------------
// Solar sensor, scaling, textures.

void kui_solar_set_postal_code(LauncherModel* m, const char* text) {
  if (!m || !m->host.host_feature_flag) return;
  // The field is emptied first because the trimmed copy may be shorter than the text it replaces.
  memset(m->settings.f.SolarPostalCode, 0, sizeof m->settings.f.SolarPostalCode);
  kui_copy_trimmed(m->settings.f.SolarPostalCode, sizeof m->settings.f.SolarPostalCode, text);
}

void kui_solar_set_country(LauncherModel* m, const char* text) {
  if (!m || !m->host.host_feature_flag) return;
  memset(m->settings.f.SolarCountryCode, 0, sizeof m->settings.f.SolarCountryCode);
  kui_copy_trimmed(m->settings.f.SolarCountryCode, sizeof m->settings.f.SolarCountryCode, text);
}

void kui_solar_set_live(LauncherModel* m, int live) {
  // Any non-zero argument is stored as 1.
  if (m && m->host.host_feature_flag) m->settings.f.SolarLive = live ? 1 : 0;
}

void kui_solar_set_level(LauncherModel* m, int level) {
  // Values outside the range move to its nearest end and are not refused: 9 is stored as 8 and -1
  // as 0.
  if (m && m->host.host_feature_flag) m->settings.f.SolarLevel = std::clamp(level, 0, 8);
}

void kui_solar_set_full_sun(LauncherModel* m, int watts) {
  // The same kind of limit: 200 is stored as 300 and 2000 as 1200.
  if (m && m->host.host_feature_flag) m->settings.f.SolarFullSun = std::clamp(watts, 300, 1200);
}

void kui_toggle_integer_scaling(LauncherModel* m) {
  if (m && m->host.integer_scaling_offered) m->settings.f.IntegerScaling = m->settings.f.IntegerScaling ? 0 : 1;
}

void kui_toggle_hd_textures(LauncherModel* m) {
  if (m && m->host.hd_textures_offered) m->settings.f.HdTextures = m->settings.f.HdTextures ? 0 : 1;
}

void kui_set_hd_texture_pack(LauncherModel* m, const char* path) {
  if (m) set_text(m->settings.f.HdTexturePack, path);
}

// ---------------------------------------------------------------------------
// Password.

void kui_load_password(LauncherModel* m) {
  if (!m) return;
  // Emptied first, so that each early return below means that there is no password to show.
  m->password_text[0] = 0;
  const char* save = m->host.password_save_path;
  // A save path takes precedence over the text file. Once it is set, the text file is not
  // consulted, even when the save holds no valid record.
  if (save && *save) {
    FILE* f = fopen(save, "rb");
    if (!f) return;
    uint8_t r[kPasswordRecord];
    long at = password_offset(m);
    // A freshly opened file already stands at 0, so the seek is needed only for an offset. A save
    // that ends inside the record gives a short read and counts as having no password.
    bool read = (at == 0 || fseek(f, at, SEEK_SET) == 0) && fread(r, 1, sizeof r, f) == sizeof r;
    fclose(f);
    // The bytes come from a game's save and may be anything, so the tag, byte 8, the range of each
    // digit and the check byte must all be right before the text is set. The digits are stored as
    // the numbers 1 to 8, not as characters.
    if (!read || memcmp(r, kPasswordTag, 8) != 0 || r[8] != 1) return;
    for (int i = 0; i < kPasswordDigits; ++i)
      if (r[9 + i] < 1 || r[9 + i] > 8) return;
    if (password_check(r + 9) != r[21]) return;
    const uint8_t* d = r + 9;
    // The digits 1 2 3 4 5 6 7 8 1 2 3 4 are shown as "1234-5678-1234". The range check above
    // keeps each of them to one character.
    snprintf(m->password_text, sizeof m->password_text, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4],
             d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
    return;
  }
  const char* text = m->host.password_text_path;
  // The text file's first line is taken as it stands, without a check for count or range of
  // digits.
  if (text && *text) kui_read_first_line(text, m->password_text, sizeof m->password_text);
}

void kui_store_password(LauncherModel* m, const char* text) {
  if (!m) return;
  const char* save = m->host.password_save_path;
  if (save && *save) {
    // With a save file an empty text changes nothing, so a stored password cannot be removed this
    // way. The text file branch below does accept it and writes an empty line.
    if (!text || !*text) return;
    uint8_t digits[kPasswordDigits];
    int n = 0;
    for (const char* p = text; *p; ++p) {
      // Blanks and dashes are skipped, so the grouped form that kui_load_password builds can be
      // stored again unchanged.
      if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '-') continue;
      // One wrong character or a thirteenth digit refuses the whole text before the save is
      // opened. The count is tested before the digit is stored, which keeps the write inside the
      // array.
      if (*p < '1' || *p > '8' || n == kPasswordDigits) return;
      digits[n++] = uint8_t(*p - '0');
    }
    if (n != kPasswordDigits) return;
    uint8_t r[kPasswordRecord];
    memcpy(r, kPasswordTag, 8);
    r[8] = 1;
    memcpy(r + 9, digits, sizeof digits);
    r[21] = password_check(digits);
    long at = password_offset(m);
    long target = m->host.password_save_size > 0 ? m->host.password_save_size : 2048;
    // The file is made long enough for the record whatever size the host names. With an offset of
    // 2040 and no size, 2040 + 22 = 2062 exceeds the default of 2048, so the target becomes 2062.
    if (at + kPasswordRecord > target) target = at + kPasswordRecord;
    // "r+b" keeps the rest of the save in place, while "w+b" starts from an empty file. The order
    // therefore matters: the second is tried only after the first has failed.
    FILE* f = fopen(save, "r+b");
    if (!f) f = fopen(save, "w+b");
    if (!f) return;
    if (fseek(f, 0, SEEK_END) == 0) {
      long size = ftell(f);
      static const uint8_t zeros[256] = {};
      // Pads a short file with zeros in pieces of at most 256 bytes: from empty to 2048 takes
      // eight of them. A longer file is not cut, and a failed ftell gives -1, which skips the
      // loop.
      while (size >= 0 && size < target) {
        size_t piece = size_t(std::min<long>(target - size, 256));
        if (fwrite(zeros, 1, piece, f) != piece) break;
        size += long(piece);
      }
    }
    if (fseek(f, at, SEEK_SET) == 0) fwrite(r, 1, sizeof r, f);
    fclose(f);
  } else if (m->host.password_text_path && *m->host.password_text_path) {
    // A null text is stored like an empty one, as a line of its own.
    std::string line = std::string(text ? text : "") + "\n";
    write_replacing(m->host.password_text_path, reinterpret_cast<const uint8_t*>(line.data()), line.size());
  }
  // Reads the file back, so that the page shows what is really stored and not what was typed. A
  // text refused above returns earlier and leaves the shown password as it was.
  kui_load_password(m);
}

// ---------------------------------------------------------------------------
// Light gun.

namespace {
// The index is 0 for the mouse and 1 for the crosshair, in light_gun as well as here. The flag in
// the model is switched first and then passed on in one of two ways.
void zapper_changed(LauncherModel* m, int which) {
  uint8_t* flags = m->input.light_gun;
  flags[which] = flags[which] ? 0 : 1;
  // With host-managed input the choice goes into the settings, where off is stored as -1 and not
  // as 0, so a reader must not test these fields for non-zero. Otherwise both flags are handed to
  // the NES input together, because that call sets the pair.
  if (m->host.host_managed_input)
    (which == 0 ? m->settings.f.ZapperMouse : m->settings.f.ZapperCrosshair) = flags[which] ? 1 : -1;
  else
    kui_nes_zapper_set(flags[0] != 0, flags[1] != 0);
}
}  // namespace

void kui_toggle_zapper_mouse(LauncherModel* m) {
  if (m && m->host.zapper_offered) zapper_changed(m, 0);
}

void kui_toggle_zapper_crosshair(LauncherModel* m) {
  if (m && m->host.zapper_offered) zapper_changed(m, 1);
}

// ---------------------------------------------------------------------------
// ROM patch.

void kui_set_rom_patch_file(LauncherModel* m, const char* path) {
  if (!m || !m->host.rom_patch_offered) return;
  set_text(m->settings.f.RomPatchPath, path);
  // The switch follows the file: picking one turns the patch on, and an empty path turns it off.
  m->settings.f.RomPatchEnabled = m->settings.f.RomPatchPath[0] ? 1 : 0;
  forget_patched_image(m);
  m->rom_patch_message[0] = 0;
}

void kui_clear_rom_patch(LauncherModel* m) {
  if (!m) return;
  // Beside the choice itself this empties what kui_prepare_rom_patch recorded about its last
  // result: the source image, the digest and the note.
  LauncherSettingsFields& s = m->settings.f;
  s.RomPatchEnabled = 0;
  memset(s.RomPatchPath, 0, sizeof s.RomPatchPath);
  memset(s.RomPatchedImage, 0, sizeof s.RomPatchedImage);
  memset(s.RomPatchDigest, 0, sizeof s.RomPatchDigest);
  memset(s.RomPatchNote, 0, sizeof s.RomPatchNote);
  forget_patched_image(m);
  m->rom_patch_message[0] = 0;
}

void kui_toggle_rom_patch(LauncherModel* m) {
  if (!m || !m->host.rom_patch_offered) return;
  // The patch can be switched on only while a file is chosen. Without one it is forced off, which
  // also corrects settings that had it on with an empty path.
  if (m->settings.f.RomPatchPath[0]) {
    m->settings.f.RomPatchEnabled = m->settings.f.RomPatchEnabled ? 0 : 1;
    forget_patched_image(m);
  } else {
    m->settings.f.RomPatchEnabled = 0;
    patch_message(m, "Select a patch file first.");
  }
}

bool kui_prepare_rom_patch(LauncherModel* m) {
  if (!m) return false;
  LauncherSettingsFields& s = m->settings.f;
  // With no patch wanted the unpatched image may be played. Its path is recorded with an empty
  // digest and note, so that nothing from an earlier patched run remains.
  if (!m->host.rom_patch_offered || !s.RomPatchEnabled) {
    forget_patched_image(m);
    set_text(s.RomPatchedImage, m->image_path);
    memset(s.RomPatchDigest, 0, sizeof s.RomPatchDigest);
    memset(s.RomPatchNote, 0, sizeof s.RomPatchNote);
    return true;
  }
  // Each refusal below sets the message shown to the player and returns false, which holds the
  // game back.
  auto fail = [&](const char* why) {
    patch_message(m, why);
    return false;
  };
  // The digest text is needed as well as the verification, because it becomes part of the cache
  // file's name.
  if (!kui_rom_verified(m) || !m->sha1_text[0]) return fail("The source ROM must verify before applying a patch.");
  if (!s.RomPatchPath[0] || !m->rom_patch_cache_dir[0]) return fail("Patch file or cache directory is unavailable.");
  uint8_t *image = nullptr, *patch = nullptr;
  size_t image_size = 0, patch_size = 0;
  if (!kui_read_file_all(m->image_path, &image, &image_size, UINT64_MAX) ||
      !kui_read_file_all(s.RomPatchPath, &patch, &patch_size, UINT64_MAX)) {
    free(image);
    return fail("Could not read the source ROM or patch file.");
  }
  uint8_t* out = nullptr;
  uint64_t out_size = 0;
  // The image is no longer needed after this, but the patch is kept a little longer: its own
  // digest goes into the cache name.
  bool applied = kui_patch_apply(image, image_size, patch, patch_size, &out, &out_size);
  free(image);
  if (!applied) {
    free(patch);
    return fail("Patch rejected: wrong source, invalid data, or checksum failure.");
  }
  uint8_t digest[20];
  char patch_sha1[41], out_sha1[41];
  // One digest buffer serves both hashes, so the patch's must be turned into text before the
  // output's is computed.
  kui_sha1(patch, patch_size, digest);
  kui_sha1_hex(digest, patch_sha1);
  free(patch);
  kui_sha1(out, out_size, digest);
  kui_sha1_hex(digest, out_sha1);
  // The build's text as it is: kui_sha1_hex writes lower case, so one in capitals never matches.
  if (m->rom_patch_release_sha1 && *m->rom_patch_release_sha1 && strcmp(m->rom_patch_release_sha1, out_sha1) != 0) {
    free(out);
    return fail("This executable was built for a different patch release.");
  }
  // The note is the CRC-32 of the patched image in eight lower-case digits, padded with zeros:
  // 0x1a2b becomes "00001a2b".
  snprintf(s.RomPatchNote, sizeof s.RomPatchNote, "%08x", kui_crc32(out, out_size));
  // <cache>/<source sha1>-<patch sha1><extension of the image>
  const char* dir = m->rom_patch_cache_dir;
  size_t dl = strlen(dir);
  // Adds a slash only where the folder does not already end in a separator: "/cache" gets one,
  // "/cache/" does not.
  const char* sep = dl && (dir[dl - 1] == '/' || dir[dl - 1] == '\\') ? "" : "/";
  const char* name = m->image_path;
  for (const char* p = m->image_path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  const char* dot = strrchr(name, '.');
  // An extension of up to 12 characters, dot included, is kept; a longer or missing one becomes
  // ".rom". Both digests are in the name, so another source or another patch gets a cache file of
  // its own.
  const char* ext = dot && strlen(dot) < 13 ? dot : ".rom";
  char cache[520];
  int n = snprintf(cache, sizeof cache, "%s%s%s-%s%s", dir, sep, m->sha1_text, patch_sha1, ext);
  // snprintf returns the full length even when it had to cut, so this catches cut names too. The
  // limit is 512 and not the buffer's 520: a path of 511 characters passes, one of 512 is refused.
  if (n < 0 || n >= 512) {
    free(out);
    return fail("The patched-ROM cache path is too long.");
  }
  // A cache that was written but could not be moved over the old one is said
  // apart from one that could not be written.
  char why[160];
  bool published = file_publish(cache, out, size_t(out_size), 0, why, sizeof why);
  free(out);
  // Only the first 25 characters of the reason are compared, exactly the length of the phrase, so
  // that details after it do not matter.
  if (!published)
    return fail(strncmp(why, "cannot move it into place", 25) == 0 ? "Could not publish the patched-ROM cache."
                                                                    : "Could not write the patched-ROM cache.");
  // The path and digests are recorded only now that the cache file is in place, so they do not
  // name a file that failed to be written.
  kui_copy_str(m->patched_image_path, sizeof m->patched_image_path, cache);
  kui_copy_str(m->patched_image_sha1, sizeof m->patched_image_sha1, out_sha1);
  set_text(s.RomPatchDigest, out_sha1);
  set_text(s.RomPatchedImage, m->image_path);
  patch_message(m, "Patch prepared and checksum-verified.");
  return true;
}
