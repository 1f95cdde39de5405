// The variant registry: registration, image preparation, activation, save
// folders, the remembered choice and the game_info providers.
#include "lumenforge/variants/variant_registry.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>

#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/base/decimal_text.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/rom_patch.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/runtime/recomp_runtime.h"
#include "lumenforge/saves/save_paths.h"

namespace {

// Holds the table of variants and takes one from description to running game. Registration fills
// records, preparation builds and checks the ROM image of a package variant, and activation
// obtains the image, switches module, boot policy, game description and save folder, then writes
// down the choice. All of this works on one static registry whose record pointers are handed out
// directly. Dropping the package variants compacts that array, so pointers taken earlier must be
// looked up again afterwards.
struct GameInfoProvider {
  char module_id[64];
  GameInfo* ops;
};

// The active pointer refers into records, so whatever moves entries must move it too. Entries at
// or past count may still hold old data.
struct VariantRegistry {
  VariantRecord records[VARIANT_MAX] = {};
  uint32_t count = 0;
  VariantRecord* active = nullptr;
  int active_profile = 1;
  GameInfoProvider providers[VARIANT_GAME_INFO_PROVIDERS] = {};  // the game modules' descriptions
  uint32_t provider_count = 0;
  VariantModSource mods = {};  // which mod features are on
  char saves_root[256] = "";
  bool saves_root_taken = false;
};
// One registry per process: the variants the program offers and the one chosen.
constinit VariantRegistry s_variants;

// Cuts text that does not fit and terminates the result; a null text becomes an empty string.
void copy_text(char* buf, size_t size, const char* text) { snprintf(buf, size, "%s", text ? text : ""); }

int clamp_profile(int profile) { return profile < 1 ? 1 : profile > 3 ? 3 : profile; }

bool mod_feature_enabled(const char* package_id, const char* feature_id) {
  return s_variants.mods.feature_enabled &&
         s_variants.mods.feature_enabled(s_variants.mods.user, package_id, feature_id) != 0;
}

// A source ROM's or a patch's whole file, whatever its size; only a regular
// file is read, so that a FIFO or a device cannot hang the program. Null when
// it cannot be read.
uint8_t* read_file(const char* path, size_t* length) {
  FileReadCheck check;
  return file_read_checked(path, UINT64_MAX, length, &check);
}

// Makes the folder and every parent (mode 0755); at most 1,023 characters.
void make_dirs(const char* path) {
  if (!path || !*path || strlen(path) > 1023) return;
  save_make_dirs(path);
}

const char* root_or_saves(const char* root) { return root && *root ? root : "saves"; }

}  // namespace

void variant_set_mod_source(const VariantModSource* source) {
  if (source)
    s_variants.mods = *source;
  else
    s_variants.mods = {};
}

// A null format clears the status. Otherwise format is a real printf format with at most one %s,
// so text from elsewhere goes in as the argument, as the patch error name does. The argument must
// not point into v->status, because snprintf does not allow its output to overlap its input.
void variant_set_status(VariantRecord* v, const char* format, const char* argument) {
  if (!v) return;
  if (!format) {
    v->status[0] = 0;
    return;
  }
  snprintf(v->status, sizeof v->status, format, argument ? argument : "");
}

VariantRecord* variant_find(const char* id) {
  if (!id) return nullptr;
  for (uint32_t i = 0; i < s_variants.count; i++)
    if (strcmp(s_variants.records[i].id, id) == 0) return &s_variants.records[i];
  return nullptr;
}

// An existing record comes back untouched, so a caller that wants fresh contents must overwrite
// it.
VariantRecord* variant_slot(const char* id) {
  if (VariantRecord* v = variant_find(id)) return v;
  if (s_variants.count >= VARIANT_MAX) {
    fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", VARIANT_MAX, id ? id : "");
    return nullptr;
  }
  VariantRecord* v = &s_variants.records[s_variants.count++];
  // The slot may have belonged to a package variant dropped earlier, whose fields are still there.
  memset(v, 0, sizeof *v);
  copy_text(v->id, sizeof v->id, id);
  return v;
}

uint32_t variant_count() { return s_variants.count; }
VariantRecord* variant_at(uint32_t i) { return i < s_variants.count ? &s_variants.records[i] : nullptr; }
VariantRecord* variant_active() { return s_variants.active; }
int variant_active_profile() { return s_variants.active_profile; }

// The returned id points into the record, not at the caller's string. Null means an empty or
// duplicate id or a full registry, and then nothing is added.
const char* variant_add_builtin(const char* id, const char* display_name, const char* module_id,
                                const char* profile_group, int32_t order, uint32_t probe_on, uint32_t probe_offset,
                                uint32_t probe_value) {
  if (!id || !*id) return nullptr;
  if (variant_find(id)) {
    fprintf(stderr, "[variant] duplicate builtin id '%s'\n", id);
    return nullptr;
  }
  VariantRecord* v = variant_slot(id);
  if (!v) return nullptr;
  copy_text(v->display_name, sizeof v->display_name, display_name && *display_name ? display_name : id);
  copy_text(v->module_id, sizeof v->module_id, module_id && *module_id ? module_id : "main");
  copy_text(v->save_key, sizeof v->save_key, id);
  copy_text(v->profile_group, sizeof v->profile_group, profile_group && *profile_group ? profile_group : "default");
  v->order = order;
  v->probe_on = probe_on;
  v->probe_offset = probe_offset;
  v->probe_value = (uint8_t)probe_value;
  v->builtin = 1;
  // Builtin variants run on the launched ROM as it is, so there is no image to build before they
  // can be chosen.
  v->ready = 1;
  v->status[0] = 0;
  // The first builtin registered becomes the default, so the picker has an active variant before
  // any activation.
  if (!s_variants.active) s_variants.active = v;
  return v->id;
}

const char* variant_add_package_variant(const VariantRecord* src) {
  if (!src || !src->id[0]) return nullptr;
  // The id is copied and terminated before the lookup, since src may fill its whole array without
  // a final zero.
  char id[sizeof src->id];
  memcpy(id, src->id, sizeof id);
  id[sizeof id - 1] = 0;
  VariantRecord* existing = variant_find(id);
  if (existing && existing->builtin) {
    fprintf(stderr, "[variant] package variant '%s' collides with the title's builtin variant; ignored\n", id);
    return nullptr;
  }
  // Registering the same package id again reuses its record, so its index and address stay the
  // same while its contents are replaced.
  VariantRecord* v = variant_slot(id);
  if (!v) return nullptr;
  // The descriptor part: id through the boot policy.
  const size_t described = offsetof(VariantRecord, boot_policy) + sizeof(BootPolicy);
  // Only the descriptor is taken from the package. The fields after it (builtin, ready, status,
  // module) are set below, whatever src holds in them. The copied arrays are then terminated one
  // by one, as src's text may be unterminated.
  memcpy(v, src, described);
  v->id[sizeof v->id - 1] = 0;
  v->display_name[sizeof v->display_name - 1] = 0;
  v->module_id[sizeof v->module_id - 1] = 0;
  v->save_key[sizeof v->save_key - 1] = 0;
  v->profile_group[sizeof v->profile_group - 1] = 0;
  v->package_id[sizeof v->package_id - 1] = 0;
  v->feature_id[sizeof v->feature_id - 1] = 0;
  v->source_key[sizeof v->source_key - 1] = 0;
  v->patch_path[sizeof v->patch_path - 1] = 0;
  if (!v->display_name[0]) copy_text(v->display_name, sizeof v->display_name, v->id);
  if (!v->save_key[0]) copy_text(v->save_key, sizeof v->save_key, v->id);
  if (!v->profile_group[0]) copy_text(v->profile_group, sizeof v->profile_group, "default");
  if (v->boot_policy.count > 8) v->boot_policy.count = 8;
  v->builtin = 0;
  // Stays 0 until variant_check_all or variant_activate has built the image once; the picker makes
  // no request for it before then.
  v->ready = 0;
  copy_text(v->status, sizeof v->status, "not yet checked");
  v->module = nullptr;
  return v->id;
}

// Moves the builtin records to the front in their old order. With builtin, package, builtin, the
// record at index 2 moves to index 1 and the count becomes 2.
void variant_drop_package_variants() {
  VariantRecord* active = nullptr;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < s_variants.count; i++) {
    if (!s_variants.records[i].builtin) continue;
    if (kept != i) s_variants.records[kept] = s_variants.records[i];
    // The comparison uses the old address and the result the new one, so the active variant is
    // followed through the move.
    if (s_variants.active == &s_variants.records[i]) active = &s_variants.records[kept];
    kept++;
  }
  s_variants.count = kept;
  s_variants.active = active;
  // The active variant was a package one and is gone; the first builtin takes its place.
  if (!s_variants.active && s_variants.count > 0) s_variants.active = &s_variants.records[0];
}

// Runs its checks in order: feature, module, source ROM, source digest, patch, patched digest,
// module match. The first failure puts its text in the status and returns false with the outputs
// null and zero. On success the caller owns the image and must free it; with a null out_image the
// call is only a check.
bool variant_prepare_image(VariantRecord* v, const uint8_t* rom, size_t size, uint8_t** out_image, size_t* out_size) {
  if (out_image) *out_image = nullptr;
  if (out_size) *out_size = 0;
  if (!v) return false;
  v->module = program_module_find(v->module_id);
  if (!mod_feature_enabled(v->package_id, v->feature_id)) {
    variant_set_status(v, "enable it in Mods");
    return false;
  }
  if (!v->module) {
    variant_set_status(v, "module '%s' is not part of this build", v->module_id);
    return false;
  }
  uint8_t* read = nullptr;  // what this function read and must free
  const uint8_t* source = rom;
  size_t source_size = size;
  if (v->source_key[0]) {
    char path[1024] = "";
    if (!s_variants.mods.resource_path ||
        !s_variants.mods.resource_path(s_variants.mods.user, v->package_id, v->feature_id, v->source_key, path,
                                       sizeof path) ||
        !path[0]) {
      variant_set_status(v, "select the required ROM in Mods");
      return false;
    }
    size_t length = 0;
    read = read_file(path, &length);
    if (!read) {
      variant_set_status(v, "ROM file not found");
      return false;
    }
    source = read;
    source_size = length;
    // ROM sizes are whole kilobytes, so 512 bytes left over mean a header: 1,049,088 bytes become
    // 1,048,576. Only source moves; read keeps the start of the allocation for free. The launched
    // ROM does not go through this step.
    if (length % 1024 == 512) {  // a copier header
      source += 512;
      source_size -= 512;
    }
  }
  // Also catches a file of exactly 512 bytes, which is all header. When the launched ROM is the
  // source, read is null and freeing it does nothing.
  if (!source || source_size == 0) {
    free(read);
    variant_set_status(v, "no source ROM");
    return false;
  }
  // The digest covers the bytes after the header is taken off, so the same ROM matches with or
  // without one.
  if (v->check_source) {
    uint8_t digest[32];
    if (!sha256_buffer(source, source_size, digest) || memcmp(digest, v->source_digest, 32) != 0) {
      free(read);
      variant_set_status(v, "ROM does not match the required image");
      return false;
    }
  }
  uint8_t* image = nullptr;
  size_t image_size = 0;
  if (v->patch_path[0]) {
    size_t patch_size = 0;
    uint8_t* patch = read_file(v->patch_path, &patch_size);
    if (!patch) {
      free(read);
      variant_set_status(v, "patch file missing");
      return false;
    }
    int result = rom_patch_apply(source, source_size, patch, patch_size, VARIANT_PATCHED_LIMIT, &image, &image_size);
    free(patch);
    // The patched image is separate from its source, so both inputs can go before the result is
    // looked at.
    free(read);
    read = nullptr;
    if (result != ROM_PATCH_OK) {
      variant_set_status(v, "%s", patch_error_name(result));
      return false;
    }
    if (v->check_patched) {
      uint8_t digest[32];
      if (!sha256_buffer(image, image_size, digest) || memcmp(digest, v->patched_digest, 32) != 0) {
        free(image);
        variant_set_status(v, "patched ROM does not match its declared digest");
        return false;
      }
    }
  } else {
    // Copied even without a patch, so that the caller gets a buffer it can free whether or not the
    // source was the launched ROM.
    image = (uint8_t*)malloc(source_size);
    if (!image) {
      free(read);
      variant_set_status(v, "out of memory");
      return false;
    }
    memcpy(image, source, source_size);
    image_size = source_size;
    free(read);
    read = nullptr;
  }
  // The size test comes first because the module check takes 32 bits: without it a larger size
  // would be cut to its low half.
  if (image_size > 0xFFFFFFFFu || !program_module_matches_image(v->module, image, (uint32_t)image_size)) {
    free(image);
    variant_set_status(v, "image does not match module '%s'", v->module_id);
    return false;
  }
  // Removes the text of an earlier failure.
  variant_set_status(v, nullptr);
  if (out_image) {
    *out_image = image;
    if (out_size) *out_size = image_size;
  } else {
    free(image);
  }
  return true;
}

// Each package variant is built in full and its image thrown away, so this reads and patches files
// for every enabled one. Builtin variants only have their module looked up again.
void variant_check_all(const uint8_t* rom, size_t size) {
  for (uint32_t i = 0; i < s_variants.count; i++) {
    VariantRecord* v = &s_variants.records[i];
    if (v->builtin) {
      v->module = program_module_find(v->module_id);
      v->ready = 1;
      v->status[0] = 0;
    } else {
      v->ready = variant_prepare_image(v, rom, size, nullptr, nullptr) ? 1 : 0;
    }
  }
}

const char* variant_saves_root() {
  // Asked once and kept: activation later points the save service at a variant's own folder, and
  // asking again would nest the next variant's folder inside it.
  if (!s_variants.saves_root_taken) {
    copy_text(s_variants.saves_root, sizeof s_variants.saves_root, save_folder());
    s_variants.saves_root_taken = true;
  }
  return s_variants.saves_root;
}

void variant_save_folder(const VariantRecord* v, int profile, const char* root, char* buf, size_t size) {
  if (!buf || size == 0) return;
  const char* base = root_or_saves(root);
  // A builtin variant's first profile uses the root itself. Others get their own folder: with root
  // "saves" and key "abc", builtin profile 2 gives saves/variants/abc/p2, and package profile 1
  // gives saves/variants/abc/p1.
  if (!v || (v->builtin && profile < 2)) {
    copy_text(buf, size, base);
    return;
  }
  snprintf(buf, size, "%s/variants/%s/p%d", base, v->save_key, clamp_profile(profile));
}

// Every refusal comes before the first change to the module or frame driver, so a failed call
// leaves the running variant in place. The three outputs are written only on success.
bool variant_activate(const char* id, int profile, const uint8_t* rom, size_t rom_size, uint8_t** out_image,
                      size_t* out_size, int* out_owned, char* err, size_t err_size) {
  // Gives the error texts somewhere to go, so the code below need not test err each time.
  char scratch[2];
  if (!err || err_size == 0) {
    err = scratch;
    err_size = sizeof scratch;
  }
  err[0] = 0;
  if (!id || !out_image || !out_size || !out_owned) {
    copy_text(err, err_size, "invalid variant request");
    return false;
  }
  VariantRecord* v = variant_find(id);
  if (!v) {
    copy_text(err, err_size, "unknown variant");
    return false;
  }
  uint8_t* image = nullptr;
  size_t image_size = 0;
  bool owned = false;
  if (v->builtin) {
    v->module = program_module_find(v->module_id);
    if (!rom || rom_size == 0) {
      copy_text(err, err_size, "no launched ROM");
      return false;
    }
    // The caller's own ROM is handed back with out_owned 0 and must not be freed through
    // out_image.
    image = const_cast<uint8_t*>(rom);
    image_size = rom_size;
  } else {
    if (!variant_prepare_image(v, rom, rom_size, &image, &image_size)) {
      v->ready = 0;
      copy_text(err, err_size, v->status);
      return false;
    }
    owned = true;
  }
  v->ready = 1;
  profile = clamp_profile(profile);
  // Must come before save_set_folder below, which changes the folder the save service reports.
  const char* root = variant_saves_root();
  char folder[512];
  variant_save_folder(v, profile, root, folder, sizeof folder);
  // A path cut off by the 512-byte buffer still has 511 characters, so a truncated folder is
  // refused here too.
  if (strlen(folder) >= 256) {
    copy_text(err, err_size, "variant save folder is too long");
    fprintf(stderr, "[variant] save folder for '%s' is too long; not activated\n", v->id);
    if (owned) free(image);
    return false;
  }
  program_module_activate(v->module);
  // A package's policy is passed as a pointer into its record; null stands for a builtin variant.
  frame_driver_set_boot_policy(v->builtin ? nullptr : &v->boot_policy);
  frame_driver_reset();
  GameInfo* ops = variant_game_info(v);
  runtime_bind_game(ops);
  // Called after the binding, so the hook runs with its own description in place.
  if (ops && ops->on_variant_activate) ops->on_variant_activate();
  make_dirs(folder);
  save_set_folder(folder);
  save_make_folders();
  s_variants.active = v;
  s_variants.active_profile = profile;
  // Goes under the root, not the variant's folder, so it can be found before any variant is
  // chosen. A failed write does not undo the activation.
  variant_last_selection_write(root, v, profile);
  fprintf(stderr, "[variant] active '%s' (module %s) profile %d saves=%s\n", v->id,
          v->module_id[0] ? v->module_id : "default", profile, folder);
  *out_image = image;
  *out_size = image_size;
  *out_owned = owned ? 1 : 0;
  return true;
}

bool variant_last_selection_write(const char* root, const VariantRecord* v, int profile) {
  const std::string dir = std::string(root_or_saves(root)) + "/variants";
  make_dirs(dir.c_str());
  FILE* f = fopen((dir + "/last-selection.txt").c_str(), "w");
  if (!f) return false;
  fprintf(f, "%s\n%d\n", v ? v->id : "", profile);
  // Closing flushes the buffered text, so a full disk may show up only here.
  return fclose(f) == 0;
}

// The id and profile are handed out even when no such variant is registered; the result is then
// false. A missing file or an empty first line leaves both outputs alone.
bool variant_last_selection_read(const char* root, char* id_buf, size_t size, int* profile) {
  FILE* f = fopen((std::string(root_or_saves(root)) + "/variants/last-selection.txt").c_str(), "r");
  if (!f) return false;
  char line[128] = "";
  if (!fgets(line, sizeof line, f)) line[0] = 0;
  size_t n = strlen(line);
  // The id is the line's first 127 characters; the rest of a longer one is
  // passed over, so that the profile comes from the second line.
  if (n > 0 && line[n - 1] != '\n')
    for (int c = fgetc(f); c != EOF && c != '\n'; c = fgetc(f)) {
    }
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  if (n == 0) {
    fclose(f);
    return false;
  }
  if (id_buf && size) copy_text(id_buf, size, line);
  // The second line is the profile when it is a decimal number 1..3 and
  // nothing else (no blank, sign or text around it); any other line means 1.
  int p = 1;
  char* second = nullptr;
  size_t cap = 0;
  ssize_t got = getline(&second, &cap, f);
  if (got > 0) {
    while (got > 0 && (second[got - 1] == '\n' || second[got - 1] == '\r')) second[--got] = 0;
    long long value = 0;
    if (parse_decimal(second, &value) && value >= 1 && value <= 3) p = int(value);
  }
  // getline may allocate even when it reads nothing, so the buffer is freed on both paths.
  free(second);
  fclose(f);
  if (profile) *profile = p;
  return variant_find(line) != nullptr;
}

// A second call for the same module replaces its entry. Null ops keep the row, but lookups then
// pass over it. Once the table is full, new modules are ignored.
void variant_register_game_info(const char* module_id, GameInfo* ops) {
  if (!module_id || !*module_id) return;
  for (uint32_t i = 0; i < s_variants.provider_count; i++) {
    if (strcmp(s_variants.providers[i].module_id, module_id) == 0) {
      s_variants.providers[i].ops = ops;
      return;
    }
  }
  if (s_variants.provider_count >= VARIANT_GAME_INFO_PROVIDERS) return;
  GameInfoProvider& row = s_variants.providers[s_variants.provider_count++];
  copy_text(row.module_id, sizeof row.module_id, module_id);
  row.ops = ops;
}

GameInfo* variant_game_info(const VariantRecord* v) {
  if (!v) return nullptr;
  for (uint32_t i = 0; i < s_variants.provider_count; i++)
    if (strcmp(s_variants.providers[i].module_id, v->module_id) == 0 && s_variants.providers[i].ops)
      return s_variants.providers[i].ops;
  // Without a provider for the module, the frame driver is asked by variant id instead of module
  // id.
  return frame_driver_game_info(v->id);
}

void variant_registry_reset() {
  memset(s_variants.records, 0, sizeof s_variants.records);
  s_variants.count = 0;
  s_variants.active = nullptr;
  s_variants.active_profile = 1;
  memset(s_variants.providers, 0, sizeof s_variants.providers);
  s_variants.provider_count = 0;
  s_variants.mods = {};
  s_variants.saves_root[0] = 0;
  // Makes the next variant_saves_root ask the save service again.
  s_variants.saves_root_taken = false;
}
