// Save folders and save paths: the application folder chosen at start-up, the
// protected scope (a replay session's own folder while one is set), the current
// folder where slots, thumbnails and the battery save live, and the optional
// quick-slot folder. Every path is built with a bounded format and checked.
#pragma once
#include <cstddef>
#include <cstdint>

// Slot numbers: 0-11 the numbered slots (SLOT 01 - SLOT 12), 12 the quick slot.
constexpr int SAVE_QUICK_SLOT = 12;
constexpr int SAVE_SLOT_COUNT = 13;

// Null or empty means "saves". False (nothing changed) for an unsafe or too
// long folder.
bool save_set_application_folder(const char* folder);
const char* save_application_folder();
// Null or empty means the application folder. The application folder is kept.
bool save_set_session_folder(const char* folder);
const char* save_scope_folder();
// Resolves the request into the current folder (kept inside the session scope).
void save_set_folder(const char* requested);
// Non-empty: resolves the request into the quick-slot folder; null or empty
// clears the override.
void save_set_quick_folder(const char* requested);
const char* save_folder();
const char* save_quick_folder();
// Creates the current folder and the quick folder (when set and different).
// A folder that cannot be made is not reported here: the file written into it
// then fails to open, and its writer says so.
void save_make_folders();

// An empty text when the path does not fit (after a message).
void save_slot_path(int slot, char* out, size_t size);
void battery_save_path(char* out, size_t size);

bool save_folder_resolve(const char* requested, char* out, size_t size, const char* label);
// Unsafe: null, empty, or a ".." component.
bool save_path_is_safe(const char* path);
bool save_folder_fits(const char* folder, const char* label);
// The path equals the folder or lies below it.
bool save_path_within(const char* path, const char* folder);
// length is what snprintf returned for buf; empties buf when it did not fit.
bool save_path_fits(int length, char* buf, size_t size, const char* label);
// Creates the folder and the folders above it (mode 0755); existing ones are
// fine, and nothing is reported.
void save_make_dirs(const char* path);

// Whether an image is the title's own, as the program's title decides it (the
// image its compiled entries were generated from; in a build without them, the
// title's recognition of its image). Installed by the title; without it the
// descriptor's digest decides alone.
struct SaveTitleCheck {
  void* user;
  bool (*is_title_image)(void* user, const uint8_t* image, size_t length);
};
void save_set_title_check(const SaveTitleCheck* check);  // copied; null removes it

// The folder a ROM image keeps its battery save and slots in: the application
// folder for the title's own image (the installed title check, else its SHA-256
// is title_sha256, 64 hexadecimal digits), else a folder of its own below the
// application folder named by the image's CRC-32 (eight lowercase hexadecimal
// digits). With neither a check nor a title digest no image is the title's.
// False when the folder does not fit.
bool save_rom_folder(const uint8_t* image, size_t length, const char* title_sha256, char* out, size_t size,
                     bool* is_title);
// Makes the folder of a ROM image that is not the title's the current save
// folder (save_set_folder); the title's image leaves the folders as they are.
void save_use_rom_folder(const uint8_t* image, size_t length, const char* title_sha256);

// Back to the start-up state (all folders "saves", no quick folder): tests.
void save_paths_reset();
