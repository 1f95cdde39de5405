// Game image identification: reading the picked file, its digests after any
// copier or iNES header, the verdict against the build's digests and known
// dumps, archive detection, and the texts the screens show.
#pragma once
#include "kestrel-ui/model/launcher_model.h"

void kui_select_rom(LauncherModel* m, const char* path);
void kui_load_game_image(LauncherModel* m, const char* path);
void kui_classify_picked_file(LauncherModel* m, const uint8_t* data, size_t size);
void kui_required_rom_text(const LauncherModel* m, char* out, size_t capacity);
size_t kui_rom_status_label(const LauncherModel* m, char* out, size_t capacity);
size_t kui_rom_details_text(const LauncherModel* m, char* out, size_t capacity);
bool kui_build_has_digests(const LauncherModel* m);
bool kui_rom_verified(const LauncherModel* m);
// The chosen image is one this build can use: an accepted disc on platforms
// that identify discs; else the verified image when the build has digests,
// and without digests an image that is neither wrong nor unreadable.
bool kui_image_usable(const LauncherModel* m);
const char* kui_rom_path(const LauncherModel* m);
const char* kui_effective_rom_path(const LauncherModel* m);
bool kui_platform_identifies_discs(const LauncherModel* m);
void kui_read_disc_identity(LauncherModel* m);
// The disc serial checks: a serial was read and is the build's; the chosen
// disc failed on its serial; the notice under the disc checklist (a serial
// mismatch, or the netplay note while the tracks differ) with whether it is a
// mismatch; and whether a new mismatch notice is due (two calls after it
// changes).
bool kui_disc_serial_known(const LauncherModel* m);
bool kui_disc_serial_mismatch(const LauncherModel* m);
const char* kui_disc_serial_message(const LauncherModel* m, char* buf, size_t size, bool* mismatch);
bool kui_disc_serial_notice_due(LauncherModel* m);
// Whether the MSU-1 patch is offered for the picked image: the host offers
// MSU-1 with a patch, the image is selected and matches the build's CRC, and
// the offer was not taken yet.
void kui_refresh_msu1_offer(LauncherModel* m);
