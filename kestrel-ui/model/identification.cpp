// Game image identification and verification.
#include "kestrel-ui/model/identification.h"

#include "kestrel-ui/model/bios.h"
#include "kestrel-ui/model/disc_slot_table.h"
#include "kestrel-ui/model/game_sources.h"

#include "kestrel-ui/input/digests.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/text_util.h"
#include "lumenforge/base/hashes.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace {

const char* noun_of(const LauncherModel* m) { return m->media_noun[0] ? m->media_noun : "ROM"; }
const char* title_of(const LauncherModel* m) { return m->title[0] ? m->title : "This game"; }

bool text_set(const char* s) { return s && *s; }

const char* archive_name(const uint8_t* d, size_t n) {
  if (n >= 4 && d[0] == 'P' && d[1] == 'K' &&
      ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
    return "ZIP";
  static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  if (n >= 6 && memcmp(d, k7z, 6) == 0) return "7-Zip";
  if (n >= 6 && memcmp(d, "Rar!\x1A\x07", 6) == 0) return "RAR";
  if (n >= 2 && d[0] == 0x1F && d[1] == 0x8B) return "gzip";
  return nullptr;
}

// A row matches when it lists a digest and every digest it lists is the image's.
bool dump_matches(const LauncherModel* m, const KuiKnownDump& d) {
  bool any = false;
  if (text_set(d.sha256)) {
    any = true;
    if (!kui_digest_text_eq(m->sha256_text, d.sha256)) return false;
  }
  if (text_set(d.sha1)) {
    any = true;
    if (!kui_digest_text_eq(m->sha1_text, d.sha1)) return false;
  }
  if (text_set(d.crc32)) {
    any = true;
    if (!kui_digest_text_eq(m->crc32_text, d.crc32)) return false;
  }
  return any;
}

void set_size_text(LauncherModel* m, uint64_t size) {
  snprintf(m->size_text, sizeof m->size_text, "%.2f MB (%" PRIu64 " Mbit)", double(size) / 1048576.0, size >> 17);
}

void clear_identity(LauncherModel* m) {
  m->sha1_text[0] = 0;
  m->patched_image_path[0] = 0;
  m->patched_image_sha1[0] = 0;
  m->crc_match = m->sha256_match = m->sha1_match = false;
  m->image_status = 0;
  m->sha256_text[0] = 0;
  m->crc32_text[0] = 0;
  m->identified_as[0] = 0;
  m->image_note[0] = 0;
  m->size_text[0] = 0;
}

}  // namespace

bool kui_platform_identifies_discs(const LauncherModel* m) { return m && m->row && m->row->disc_identity; }

bool kui_build_has_digests(const LauncherModel* m) {
  if (!m) return false;
  const LauncherHostConfig& h = m->host;
  if (h.build_crc32_known || (h.build_sha256 && h.build_sha256_count) || (h.accepted_sha1 && h.accepted_sha1_count))
    return true;
  for (int i = 0; h.known_dumps && i < h.known_dump_count; ++i)
    if (h.known_dumps[i].accepted) return true;
  return false;
}

bool kui_rom_verified(const LauncherModel* m) { return m && m->image_selected && m->image_status == 1; }

bool kui_image_usable(const LauncherModel* m) {
  if (!m) return false;
  if (kui_platform_identifies_discs(m)) return m->disc_id_state == 1 || m->disc_id_state == 2;
  if (kui_build_has_digests(m)) return kui_rom_verified(m);
  return m->image_selected && m->image_status != 3 && m->image_status != 6 && strcmp(m->size_text, "--") != 0;
}
const char* kui_rom_path(const LauncherModel* m) { return m ? m->image_path : ""; }
const char* kui_effective_rom_path(const LauncherModel* m) {
  if (!m) return "";
  return m->patched_image_path[0] ? m->patched_image_path : m->image_path;
}

void kui_required_rom_text(const LauncherModel* m, char* out, size_t cap) {
  if (!out || cap == 0) return;
  out[0] = 0;
  if (!m) return;
  const LauncherHostConfig& h = m->host;
  int accepted = 0;
  for (int i = 0; h.known_dumps && i < h.known_dump_count; ++i) {
    const KuiKnownDump& d = h.known_dumps[i];
    if (!d.accepted) continue;
    if (accepted++) kui_append_format(out, cap, " or ");
    kui_append_format(out, cap, "%s", text_set(d.name) ? d.name : "the supported ROM");
    if (text_set(d.sha256))
      kui_append_format(out, cap, " (SHA-256 %s)", d.sha256);
    else if (text_set(d.sha1))
      kui_append_format(out, cap, " (SHA-1 %s)", d.sha1);
    else if (text_set(d.crc32))
      kui_append_format(out, cap, " (CRC32 %s)", d.crc32);
  }
  if (accepted) return;
  if (h.build_sha256 && h.build_sha256_count) {
    char hex[65];
    hex_lower(h.build_sha256[0], 32, hex);
    kui_append_format(out, cap, "the ROM it was built from (SHA-256 %s)", hex);
  } else if (h.accepted_sha1 && h.accepted_sha1_count && h.accepted_sha1[0]) {
    kui_append_format(out, cap, "the ROM it was built from (SHA-1 %s)", h.accepted_sha1[0]);
  } else if (h.build_crc32_known) {
    kui_append_format(out, cap, "the ROM it was built from (CRC32 %08X)", h.build_crc32);
  }
}

namespace {

// The verdict on a file (state and note) from its digests, taken of body
// (the bytes after any header); an archive is known by the whole file's first
// bytes, head.
void give_verdict(LauncherModel* m, const uint8_t* head, size_t head_size, const uint8_t* body, size_t n) {
  const LauncherHostConfig& h = m->host;
  const KuiKnownDump* row = nullptr;
  uint32_t crc = kui_crc32(body, n);
  uint8_t sha256[32], sha1[20];
  kui_sha256(body, n, sha256);
  kui_sha1(body, n, sha1);
  hex_lower(sha256, 32, m->sha256_text);
  snprintf(m->crc32_text, sizeof m->crc32_text, "%08X", crc);
  kui_sha1_hex(sha1, m->sha1_text);

  m->crc_match = h.build_crc32_known && h.build_crc32 == crc;
  m->sha256_match = false;
  for (uint64_t i = 0; h.build_sha256 && i < h.build_sha256_count; ++i)
    if (memcmp(h.build_sha256[i], sha256, 32) == 0) m->sha256_match = true;
  m->sha1_match = false;
  for (uint64_t i = 0; h.accepted_sha1 && i < h.accepted_sha1_count; ++i)
    if (kui_digest_text_eq(m->sha1_text, h.accepted_sha1[i])) m->sha1_match = true;

  for (int i = 0; h.known_dumps && i < h.known_dump_count; ++i) {
    const KuiKnownDump& d = h.known_dumps[i];
    if (!dump_matches(m, d)) continue;
    if (!row || (d.accepted && !row->accepted)) row = &d;
  }
  if (row) kui_copy_str(m->identified_as, sizeof m->identified_as, row->name);

  bool lists_crc = h.build_crc32_known, lists_sha256 = h.build_sha256 && h.build_sha256_count,
       lists_sha1 = h.accepted_sha1 && h.accepted_sha1_count;
  if ((lists_crc || lists_sha256 || lists_sha1) && (!lists_crc || m->crc_match) &&
      (!lists_sha256 || m->sha256_match) && (!lists_sha1 || m->sha1_match)) {
    m->image_status = 1;
    return;
  }
  if (row && row->accepted) {
    m->image_status = 1;
    return;
  }
  if (!row) {
    if (const char* a = archive_name(head, head_size)) {
      m->image_status = 5;
      snprintf(m->image_note, sizeof m->image_note,
               "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.", a,
               noun_of(m), noun_of(m));
      return;
    }
  }
  if (!kui_build_has_digests(m)) {
    m->image_status = 2;
    m->image_note[0] = 0;
    return;
  }
  char required[640];
  kui_required_rom_text(m, required, sizeof required);
  if (row) {
    m->image_status = 3;
    snprintf(m->image_note, sizeof m->image_note, "This is %s. %s needs %s.",
             text_set(row->name) ? row->name : "a different ROM", title_of(m), required);
    if (text_set(row->note)) kui_append_format(m->image_note, sizeof m->image_note, " %s", row->note);
  } else {
    m->image_status = 4;
    char described[256] = "";
    if (h.dump_describer_fn &&
        h.dump_describer_fn(h.dump_describer_user, body, n, described, sizeof described) && described[0]) {
      described[sizeof described - 1] = 0;
      snprintf(m->image_note, sizeof m->image_note, "This file matches no known dump. %s %s needs %s.", described,
               title_of(m), required);
    } else {
      snprintf(m->image_note, sizeof m->image_note,
               "This file matches no known dump: it may be another revision or region, a hack, a translation or "
               "a bad dump. %s needs %s.",
               title_of(m), required);
    }
  }
  if (text_set(h.dump_hint_text)) kui_append_format(m->image_note, sizeof m->image_note, " %s", h.dump_hint_text);
}

}  // namespace

void kui_classify_picked_file(LauncherModel* m, const uint8_t* data, size_t size) {
  if (!m || (!data && size)) return;
  size_t skip = 0;
  bool is_3ds = m->row && m->row->platform_id && strcmp(m->row->platform_id, "3ds") == 0;
  if (!is_3ds && size > 16) {
    if (memcmp(data, "NES\x1A", 4) == 0)
      skip = 16;
    else if (size % 1024 == 512)
      skip = 512;
  }
  // A file of no bytes still has a body: the digests of nothing.
  static const uint8_t kNothing = 0;
  give_verdict(m, data, size, size ? data + skip : &kNothing, size - skip);
}

namespace {

// The identity fields of the model from an identity record.
void take_identity(LauncherModel* m, const KuiDiscIdentity& id) {
  kui_copy_str(m->serial, sizeof m->serial, id.serial);
  kui_copy_str(m->region, sizeof m->region, id.region);
  m->iso_ok = id.iso_ok != 0;
  m->disc_id_state = uint32_t(id.id_state);
  m->sbi_state = uint32_t(id.sbi_state);
  m->serial_state = uint32_t(id.serial_state);
  kui_copy_str(m->serial_needed, sizeof m->serial_needed, id.serial_needed);
  m->track_count = id.track_count;
  m->tracks_ok = uint32_t(id.tracks_ok);
  kui_copy_str(m->netplay_id, sizeof m->netplay_id, id.netplay_id);
  kui_copy_str(m->netplay_note, sizeof m->netplay_note, id.netplay_note);
}

}  // namespace

void kui_read_disc_identity(LauncherModel* m) {
  if (!kui_platform_identifies_discs(m)) return;
  take_identity(m, KuiDiscIdentity{});
  KuiDiscIdentity id{};
  if (m->image_selected && m->host.disc_identify_fn && m->host.disc_identify_fn(m->image_path, &id)) {
    if (id.needs_other_build) {
      m->disc_needs_other_build = true;
      m->exit_request = 2;
    }
    take_identity(m, id);
    return;
  }
  id = KuiDiscIdentity{};
  if (m->row->disc_identity_fn && m->row->disc_identity_fn(m, &id)) {
    take_identity(m, id);
    return;
  }
  if (m->image_selected) {
    // No identifier answered: the build's own disc.
    kui_copy_str(m->serial, sizeof m->serial, "SLUS-00000");
    kui_copy_str(m->region, sizeof m->region, m->subtitle[0] ? m->subtitle : "NTSC-U");
    m->iso_ok = true;
    m->disc_id_state = 1;
  }
}

bool kui_disc_serial_known(const LauncherModel* m) { return m && m->serial[0] && m->serial_state != 2; }

bool kui_disc_serial_mismatch(const LauncherModel* m) {
  return m && m->image_selected && m->disc_id_state == 3 && m->serial_state == 2;
}

const char* kui_disc_serial_message(const LauncherModel* m, char* buf, size_t size, bool* mismatch) {
  if (mismatch) *mismatch = false;
  if (!buf || size == 0) return "";
  buf[0] = 0;
  if (!m || !m->image_selected) return buf;
  if (m->serial_state == 2 && (m->serial[0] || m->serial_needed[0])) {
    if (mismatch) *mismatch = true;
    if (m->serial[0] && m->serial_needed[0])
      snprintf(buf, size, "This disc is %s. This build needs %s.", m->serial, m->serial_needed);
    else if (m->serial[0])
      snprintf(buf, size, "This disc is %s. This build is made for another disc.", m->serial);
    else
      snprintf(buf, size, "No serial was found on this disc. This build needs %s.", m->serial_needed);
  } else if (m->netplay_on && m->netplay_note[0] && !m->tracks_ok) {
    kui_copy_str(buf, size, m->netplay_note);
  }
  return buf;
}

bool kui_disc_serial_notice_due(LauncherModel* m) {
  if (!m) return false;
  char notice[256];
  bool mismatch = false;
  kui_disc_serial_message(m, notice, sizeof notice, &mismatch);
  if (!mismatch || !notice[0]) {
    m->serial_notice[0] = 0;
    m->serial_notice_countdown = 0;
    return false;
  }
  if (strcmp(m->serial_notice, notice) != 0) {
    kui_copy_str(m->serial_notice, sizeof m->serial_notice, notice);
    m->serial_notice_countdown = 2;
  }
  if (m->serial_notice_countdown <= 0) return false;
  --m->serial_notice_countdown;
  return true;
}

void kui_load_game_image(LauncherModel* m, const char* path) {
  if (!m) return;
  if (!path) path = "";
  if (kui_is_sbi_path(path)) {
    // A subchannel file goes with the chosen disc: the host's converter makes
    // the image that carries it, and that image is picked in its place.
    m->error_text[0] = 0;
    if (!m->image_selected || !m->host.sbi_fn) {
      kui_copy_str(m->error_text, sizeof m->error_text,
                   "Select a supported disc first, then select its matching SBI file.");
      return;
    }
    char converted[1024] = "";
    if (m->host.sbi_fn(m->image_path, path, converted, sizeof converted, m->error_text, sizeof m->error_text)) {
      converted[sizeof converted - 1] = 0;
      kui_select_rom(m, converted);
    }
    m->error_text[sizeof m->error_text - 1] = 0;
    return;
  }
  m->error_text[0] = 0;
  m->serial_notice[0] = 0;
  m->serial_notice_countdown = 0;
  bool was_rejected = m->disc_rejected && strcmp(path, m->image_path) == 0;
  m->image_selected = path[0] != 0;
  kui_copy_str(m->image_path, sizeof m->image_path, path);
  clear_identity(m);
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  kui_copy_str(m->display_name, sizeof m->display_name, m->image_selected ? name : "(none)");

  const LauncherHostConfig& h = m->host;
  bool measure_only = kui_platform_identifies_discs(m) ||
                      (m->row && m->row->platform_id && strcmp(m->row->platform_id, "ps2") == 0);
  if (m->image_selected) {
    if (measure_only) {
      long size = kui_file_size(path);
      if (size >= 0) set_size_text(m, uint64_t(size));
    } else if (h.image_read_fn && h.image_release_fn) {
      uint8_t* data = nullptr;
      size_t size = 0;
      char error[1024] = "";
      int ok = h.image_read_fn(h.image_io_user, path, &data, &size, error, sizeof error);
      error[sizeof error - 1] = 0;
      if (ok && data && size > 0) {
        set_size_text(m, size);
        kui_classify_picked_file(m, data, size);
      } else {
        m->image_status = 6;
        kui_copy_str(m->image_note, sizeof m->image_note, error[0] ? error : "This file could not be read.");
      }
      if (data) h.image_release_fn(h.image_io_user, data);
    } else {
      // Only a regular file is opened (a FIFO would hold the launcher for
      // ever); it is read whole, whatever its size. Fewer bytes than the size
      // measured is a short read; the measured size is what is classified.
      long size = kui_file_size(path);
      bool opened = size >= 0;
      if (size > 0) {
        set_size_text(m, uint64_t(size));
        uint8_t* data = nullptr;
        size_t got = 0;
        if (kui_read_file_all(path, &data, &got, UINT64_MAX) && got >= size_t(size)) {
          kui_classify_picked_file(m, data, size_t(size));
        } else {
          m->image_status = 6;
          kui_copy_str(m->image_note, sizeof m->image_note, "This file could not be read.");
        }
        free(data);
      }
      if (m->image_status == 0) {
        m->image_status = 6;
        kui_copy_str(m->image_note, sizeof m->image_note,
                     opened ? "This file is empty." : "This file could not be opened. It may have been moved or deleted.");
      }
    }
  } else {
    kui_copy_str(m->size_text, sizeof m->size_text, "--");
  }
  if (!m->size_text[0]) kui_copy_str(m->size_text, sizeof m->size_text, "--");

  // Disc slots.
  if (m->disc_count <= 0) {
    m->current_disc = -1;
  } else {
    if (m->current_disc < 0 || m->current_disc >= m->disc_count) m->current_disc = 0;
    if (m->image_path[0]) {
      // A slot's path is the user's or, without one, the host's default.
      int found = -1;
      char want[512], have[512];
      if (kui_path_stem(path, want, sizeof want))
        for (int i = 0; i < m->disc_count && found < 0; ++i)
          if (kui_path_stem(kui_disc_path(m, i), have, sizeof have) && strcmp(want, have) == 0) found = i;
      if (found < 0) {
        char wl[128], hl[128];
        kui_file_base_lower(path, wl, sizeof wl);
        int matches = 0;
        for (int i = 0; i < m->disc_count; ++i) {
          kui_file_base_lower(kui_disc_path(m, i), hl, sizeof hl);
          if (wl[0] && strcmp(wl, hl) == 0) {
            ++matches;
            found = i;
          }
        }
        if (matches != 1) found = -1;
      }
      if (found >= 0)
        m->current_disc = found;
      else if (m->image_selected)
        kui_copy_str(m->disc_paths[m->current_disc], sizeof m->disc_paths[0], path);
      m->settings.f.SelectedDisc = m->current_disc + 1;
    }
  }
  kui_read_disc_identity(m);
  m->disc_rejected = was_rejected && m->disc_id_state == 3;

  if (h.image_chosen_fn) {
    if (kui_rom_verified(m)) {
      if (!h.image_chosen_fn(path)) {
        m->image_status = 6;
        kui_copy_str(m->image_note, sizeof m->image_note, "The selected file could not be read again.");
        h.image_chosen_fn(nullptr);
      }
    } else {
      h.image_chosen_fn(nullptr);
    }
  }

  kui_refresh_msu1_offer(m);
  // A verifier that judges the BIOS for the game image judges it again for this one.
  if (h.bios_required && h.bios_verify_context_fn) kui_verify_bios(m);

  // The game source the build names first follows the pick.
  const KestrelLauncherCGameSourceProvider* src = h.rom_source_provider;
  if (src && src->set_path) {
    for (int i = 0; i < kui_rom_source_count(m); ++i) {
      KestrelLauncherCGameSource s;
      if (!kui_rom_source_get(m, i, &s) || !s.primary) continue;
      bool holds = strcmp(s.path, path) == 0 && s.state != 2 &&
                   (!m->image_selected || !kui_build_has_digests(m) || kui_rom_verified(m));
      if (!holds && !src->set_path(src->user_data, i, path)) {
        const char* e = src->last_error ? src->last_error(src->user_data) : nullptr;
        kui_copy_str(m->error_text, sizeof m->error_text, text_set(e) ? e : "The game image was not accepted.");
      }
      break;
    }
  }
}

void kui_refresh_msu1_offer(LauncherModel* m) {
  if (!m) return;
  m->msu1_patch_offered = m->host.msu1_offered && m->host.msu1_patch_path && *m->host.msu1_patch_path &&
                          m->image_selected && m->crc_match && !m->msu1_offer_taken;
}

void kui_select_rom(LauncherModel* m, const char* path) {
  if (!m) return;
  if (m->image_locked && strcmp(path ? path : "", m->image_path) != 0) return;
  if (m->deferred_mode) {
    if (m->job_busy || kui_job_thread_alive()) return;
    if (path && strlen(path) >= 1024) {
      kui_copy_str(m->error_text, sizeof m->error_text, "The game image path is too long.");
      return;
    }
    kui_copy_str(m->deferred_path, sizeof m->deferred_path, path);
    m->deferred_pending = true;
    m->error_text[0] = 0;
    m->status_text[0] = 0;
    return;
  }
  m->deferred_pending = false;
  kui_load_game_image(m, path);
}

size_t kui_rom_status_label(const LauncherModel* m, char* out, size_t cap) {
  if (!out || cap == 0) return 0;
  out[0] = 0;
  if (!m) return 0;
  const char* n = noun_of(m);
  switch (m->image_status) {
    case 1: snprintf(out, cap, "%s verified", n); break;
    case 2: snprintf(out, cap, "%s not verified", n); break;
    case 3: snprintf(out, cap, "Wrong %s", n); break;
    case 4: snprintf(out, cap, "%s not recognized", n); break;
    case 5: snprintf(out, cap, "Archive, not a %s", n); break;
    case 6: snprintf(out, cap, "%s unreadable", n); break;
    default:
      if (m->image_selected)
        snprintf(out, cap, "%s not recognized", n);
      else
        snprintf(out, cap, "No %s loaded", n);
  }
  return strlen(out);
}

size_t kui_rom_details_text(const LauncherModel* m, char* out, size_t cap) {
  if (!out || cap == 0) return 0;
  out[0] = 0;
  if (!m) return 0;
  char label[64];
  kui_rom_status_label(m, label, sizeof label);
  kui_append_format(out, cap, "%s: %s\n", m->title, label);
  kui_append_format(out, cap, "File: %s\n", m->image_selected ? m->image_path : "(none)");
  if (m->sha256_text[0]) {
    kui_append_format(out, cap, "SHA-256: %s\n", m->sha256_text);
    kui_append_format(out, cap, "SHA-1: %s\n", m->sha1_text);
    kui_append_format(out, cap, "CRC32: %s\n", m->crc32_text);
  }
  if (m->identified_as[0]) kui_append_format(out, cap, "Identified as: %s\n", m->identified_as);
  char required[640];
  kui_required_rom_text(m, required, sizeof required);
  if (required[0]) kui_append_format(out, cap, "Required: %s\n", required);
  if (m->image_note[0]) kui_append_format(out, cap, "%s\n", m->image_note);
  return strlen(out);
}
