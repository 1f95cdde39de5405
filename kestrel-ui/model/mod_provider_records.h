// The Mods provider's table of 41 pointer-sized words and the records its
// operations fill, the one description the mods runtime, the host's providers
// and every launcher screen share. Each record field is pinned at its byte
// offset and each word at its index, so a field or an operation can neither
// move nor swap places with a neighbour. Where a caller's notes name two ids in
// the other order, these offsets and argument positions are the ones that hold:
// a feature record starts with the feature id (byte 0) followed by the package
// id (byte 96), and every feature operation takes the package id before the
// feature id.
#pragma once
#include <cstddef>
#include <cstdint>

union LauncherSettings;

typedef void (*KuiJobProgressFn)(void* job, const char* status, float fraction);
// A long operation's report: the status text and a fraction 0..1 (-1 unknown);
// 0 once the job was asked to stop.
typedef int (*KuiModProgressFn)(void* user, const char* status, float fraction);

struct KestrelLauncherCModAuthorLink {
  char name[64];
  char url[256];
};
static_assert(sizeof(KestrelLauncherCModAuthorLink) == 320);
static_assert(offsetof(KestrelLauncherCModAuthorLink, url) == 64);

// package_get (word 2): 4,148 bytes.
struct KestrelLauncherCModPackage {
  char id[96];                                   // 0
  char version[32];                              // 96
  char display_name[128];                        // 128
  char author[96];                               // 256
  KestrelLauncherCModAuthorLink author_links[8];  // 352
  int32_t author_link_count;                     // 2912
  char description[512];                         // 2916
  char licence[64];                              // 3428
  char source_name[128];                         // 3492
  char source_url[256];                          // 3620
  char status[256];                              // 3876: the notice
  int32_t enabled;                               // 4132
  int32_t option_count;                          // 4136
  int32_t removable;                             // 4140
  int32_t needs_attention;                       // 4144: the notice is shown
};
static_assert(sizeof(KestrelLauncherCModPackage) == 4148);
static_assert(offsetof(KestrelLauncherCModPackage, version) == 96);
static_assert(offsetof(KestrelLauncherCModPackage, display_name) == 128);
static_assert(offsetof(KestrelLauncherCModPackage, author) == 256);
static_assert(offsetof(KestrelLauncherCModPackage, author_links) == 352);
static_assert(offsetof(KestrelLauncherCModPackage, author_link_count) == 2912);
static_assert(offsetof(KestrelLauncherCModPackage, description) == 2916);
static_assert(offsetof(KestrelLauncherCModPackage, licence) == 3428);
static_assert(offsetof(KestrelLauncherCModPackage, source_name) == 3492);
static_assert(offsetof(KestrelLauncherCModPackage, source_url) == 3620);
static_assert(offsetof(KestrelLauncherCModPackage, status) == 3876);
static_assert(offsetof(KestrelLauncherCModPackage, enabled) == 4132);
static_assert(offsetof(KestrelLauncherCModPackage, option_count) == 4136);
static_assert(offsetof(KestrelLauncherCModPackage, removable) == 4140);
static_assert(offsetof(KestrelLauncherCModPackage, needs_attention) == 4144);

// version_get (word 6): 40 bytes.
struct KestrelLauncherCModVersion {
  char version[32];   // 0
  int32_t selected;   // 32: the version in use
  int32_t removable;  // 36
};
static_assert(sizeof(KestrelLauncherCModVersion) == 40);
static_assert(offsetof(KestrelLauncherCModVersion, selected) == 32);
static_assert(offsetof(KestrelLauncherCModVersion, removable) == 36);

// feature_get (word 15): 4,420 bytes; the caller zeroes it first.
struct KestrelLauncherCModFeature {
  char id[96];                                   // 0
  char package_id[96];                           // 96
  char package_version[32];                      // 192
  char package_name[128];                        // 224
  char name[128];                                // 352
  char author[96];                               // 480
  KestrelLauncherCModAuthorLink author_links[8];  // 576
  int32_t author_link_count;                     // 3136
  char description[512];                         // 3140
  char source_name[128];                         // 3652
  char source_url[256];                          // 3780
  char group[96];                                // 4036
  char status[256];                              // 4132: the note
  int32_t enabled;                               // 4388
  int32_t option_count;                          // 4392
  int32_t needs_attention;                       // 4396: the note is a warning
  int32_t camera_controls;                       // 4400
  int32_t restricted;                            // 4404
  int32_t maturity;                              // 4408: 0 normal, 1 experimental, 2 developer
  int32_t quick_toggle;                          // 4412: shown in Quick Mods
  int32_t vsync_off;                             // 4416: the feature turns VSync off while enabled
};
static_assert(sizeof(KestrelLauncherCModFeature) == 4420);
static_assert(offsetof(KestrelLauncherCModFeature, id) == 0);
static_assert(offsetof(KestrelLauncherCModFeature, package_id) == 96);
static_assert(offsetof(KestrelLauncherCModFeature, package_version) == 192);
static_assert(offsetof(KestrelLauncherCModFeature, package_name) == 224);
static_assert(offsetof(KestrelLauncherCModFeature, name) == 352);
static_assert(offsetof(KestrelLauncherCModFeature, author) == 480);
static_assert(offsetof(KestrelLauncherCModFeature, author_links) == 576);
static_assert(offsetof(KestrelLauncherCModFeature, author_link_count) == 3136);
static_assert(offsetof(KestrelLauncherCModFeature, description) == 3140);
static_assert(offsetof(KestrelLauncherCModFeature, source_name) == 3652);
static_assert(offsetof(KestrelLauncherCModFeature, source_url) == 3780);
static_assert(offsetof(KestrelLauncherCModFeature, group) == 4036);
static_assert(offsetof(KestrelLauncherCModFeature, status) == 4132);
static_assert(offsetof(KestrelLauncherCModFeature, enabled) == 4388);
static_assert(offsetof(KestrelLauncherCModFeature, option_count) == 4392);
static_assert(offsetof(KestrelLauncherCModFeature, needs_attention) == 4396);
static_assert(offsetof(KestrelLauncherCModFeature, camera_controls) == 4400);
static_assert(offsetof(KestrelLauncherCModFeature, restricted) == 4404);
static_assert(offsetof(KestrelLauncherCModFeature, maturity) == 4408);
static_assert(offsetof(KestrelLauncherCModFeature, quick_toggle) == 4412);
static_assert(offsetof(KestrelLauncherCModFeature, vsync_off) == 4416);

// feature_option_get (word 16) and package_option_get (word 3): 1,144 bytes.
struct KestrelLauncherCModOption {
  char key[96];             // 0: the option id
  char label[128];          // 96
  char description[512];    // 224
  char group[96];           // 736: the section
  char value[128];          // 832: the value text ...
  char default_value[128];  // 960: ... 256 bytes with the default
  int32_t type;             // 1088: 0 boolean, 1 choice, 2 integer, 3 text, 4 key binding
  int64_t minimum;          // 1096
  int64_t maximum;          // 1104
  int64_t step;             // 1112
  int32_t choice_count;     // 1120
  int32_t read_only;        // 1124: disabled
  uint8_t reserved[16];     // 1128: carried zero
};
static_assert(sizeof(KestrelLauncherCModOption) == 1144);
static_assert(offsetof(KestrelLauncherCModOption, label) == 96);
static_assert(offsetof(KestrelLauncherCModOption, description) == 224);
static_assert(offsetof(KestrelLauncherCModOption, group) == 736);
static_assert(offsetof(KestrelLauncherCModOption, value) == 832);
static_assert(offsetof(KestrelLauncherCModOption, default_value) == 960);
static_assert(offsetof(KestrelLauncherCModOption, type) == 1088);
static_assert(offsetof(KestrelLauncherCModOption, minimum) == 1096);
static_assert(offsetof(KestrelLauncherCModOption, maximum) == 1104);
static_assert(offsetof(KestrelLauncherCModOption, step) == 1112);
static_assert(offsetof(KestrelLauncherCModOption, choice_count) == 1120);
static_assert(offsetof(KestrelLauncherCModOption, read_only) == 1124);
static_assert(offsetof(KestrelLauncherCModOption, reserved) == 1128);

// feature_choice_get (word 17) and package_choice_get (word 4): 256 bytes.
struct KestrelLauncherCModChoice {
  char value[128];  // 0
  char label[128];  // 128: the value is shown when empty
};
static_assert(sizeof(KestrelLauncherCModChoice) == 256);
static_assert(offsetof(KestrelLauncherCModChoice, label) == 128);

// feature_entry_get (word 21, a feature's validation entry) and load_failure_get
// (word 29): 900 bytes.
struct KestrelLauncherCModIssue {
  int32_t severity;             // 0: 2 shows in the warning colour
  char subject[192];            // 4: one text, as the provider table lays the record out (shown after "Resource: ")
  char message[512];            // 196
  char other_package_id[96];    // 708
  char other_feature_id[96];    // 804
};
static_assert(sizeof(KestrelLauncherCModIssue) == 900);
static_assert(offsetof(KestrelLauncherCModIssue, subject) == 4);
static_assert(offsetof(KestrelLauncherCModIssue, message) == 196);
static_assert(offsetof(KestrelLauncherCModIssue, other_package_id) == 708);
static_assert(offsetof(KestrelLauncherCModIssue, other_feature_id) == 804);

// feature_resource_get (word 26): 2,348 bytes.
struct KestrelLauncherCModResource {
  char key[96];                 // 0: the resource id
  char label[128];              // 96
  char description[512];        // 224
  char path[1024];              // 736: the chosen path
  char state_text[256];         // 1760: the status text
  char file_patterns[128];      // 2016: comma-separated
  char file_description[128];   // 2144: the kind label
  int32_t required;             // 2272
  int32_t usable;               // 2276: present
  char kind[64];                // 2280: "file", "directory" or "managed"
  int32_t import;               // 2344: the chosen file goes through the import job (word 35); the runtime leaves it 0
};
static_assert(sizeof(KestrelLauncherCModResource) == 2348);
static_assert(offsetof(KestrelLauncherCModResource, import) == 2344);
static_assert(offsetof(KestrelLauncherCModResource, label) == 96);
static_assert(offsetof(KestrelLauncherCModResource, description) == 224);
static_assert(offsetof(KestrelLauncherCModResource, path) == 736);
static_assert(offsetof(KestrelLauncherCModResource, state_text) == 1760);
static_assert(offsetof(KestrelLauncherCModResource, file_patterns) == 2016);
static_assert(offsetof(KestrelLauncherCModResource, file_description) == 2144);
static_assert(offsetof(KestrelLauncherCModResource, required) == 2272);
static_assert(offsetof(KestrelLauncherCModResource, usable) == 2276);
static_assert(offsetof(KestrelLauncherCModResource, kind) == 2280);

// preset_get (word 38): 672 bytes.
struct KestrelLauncherCModPreset {
  char id[64];            // 0
  char name[96];          // 64
  char description[512];  // 160
};
static_assert(sizeof(KestrelLauncherCModPreset) == 672);
static_assert(offsetof(KestrelLauncherCModPreset, name) == 64);
static_assert(offsetof(KestrelLauncherCModPreset, description) == 160);

// The table. Every operation takes the user data (word 0) first; the comment
// after each word lists the arguments that follow it, in position order.
struct KestrelLauncherCModProvider {
  void* user_data;                                                                    // 0
  int (*package_count)(void*);                                                        // 1
  int (*package_get)(void*, int, KestrelLauncherCModPackage*);                        // 2: index, record
  int (*package_option_get)(void*, const char*, int, KestrelLauncherCModOption*);     // 3: package, index, record
  int (*package_choice_get)(void*, const char*, const char*, int, KestrelLauncherCModChoice*);  // 4: package, option, index, record
  int (*version_count)(void*, const char*);                                           // 5: package
  int (*version_get)(void*, const char*, int, KestrelLauncherCModVersion*);           // 6: package, index, record
  int (*install)(void*, const char*);                                                 // 7: archive path
  int (*remove)(void*, const char*, const char*);                                     // 8: package, version
  int (*enable)(void*, const char*, int);                                             // 9: package, state
  int (*select)(void*, const char*, const char*);                                     // 10: package, version
  int (*set_option)(void*, const char*, const char*, const char*);                    // 11: package, option, value
  int (*commit)(void*, const char*);                                                  // 12: game path
  const char* (*last_error)(void*);                                                   // 13
  int (*feature_count)(void*);                                                        // 14
  int (*feature_get)(void*, int, KestrelLauncherCModFeature*);                        // 15: index, record
  int (*feature_option_get)(void*, const char*, const char*, int, KestrelLauncherCModOption*);  // 16: package, feature, index, record
  int (*feature_choice_get)(void*, const char*, const char*, const char*, int, KestrelLauncherCModChoice*);  // 17: package, feature, option, index, record
  int (*feature_enable)(void*, const char*, const char*, int);                        // 18: package, feature, state
  int (*feature_set_option)(void*, const char*, const char*, const char*, const char*);  // 19: package, feature, option, value
  int (*feature_entry_count)(void*, const char*, const char*);                                // 20: package, feature
  int (*feature_entry_get)(void*, const char*, const char*, int, KestrelLauncherCModIssue*);  // 21: package, feature, index, record
  const char* package_extension;                                                      // 22: ".snesmod"
  const char* package_label;                                                          // 23: the file-type label
  int (*apply_lobby)(void*, const char*);                                           // 24: game path
  int (*feature_resource_count)(void*, const char*, const char*);                     // 25: package, feature
  int (*feature_resource_get)(void*, const char*, const char*, int, KestrelLauncherCModResource*);  // 26: package, feature, index, record
  int (*feature_resource_set_path)(void*, const char*, const char*, const char*, const char*);  // 27: package, feature, resource, path
  int (*load_failure_count)(void*);                                                   // 28
  int (*load_failure_get)(void*, int, KestrelLauncherCModIssue*);                     // 29: index, record
  struct {
    int32_t blocking;           // features can be blocked
    int32_t background_commit;  // commit on the launcher's job thread
  } flags;                                                                            // 30
  int (*prepare_check)(void*, const char*);                                           // 31: game path; 1 ready, 0 background work, else failed
  uintptr_t (*prepare_token)(void*);                                                  // 32: changes when a new check is due
  int (*set_quick)(void*, const char*, const char*, int);                         // 33: package, feature, shown
  int (*prepare_run)(void*, const char*, KuiModProgressFn, void*);                    // 34: game path, report, job (without word 36)
  int (*import_content)(void*, const char*, const char*, const char*, const char*, const char*,
                        KuiJobProgressFn, void*, char*, size_t);                      // 35: resource kind, id, name, source, game path, report, job, message, size
  int (*commit_run)(void*, const char*, KuiModProgressFn, void*);                     // 36: game path, report, job (preferred)
  int (*preset_count)(void*);                                                         // 37
  int (*preset_get)(void*, int, KestrelLauncherCModPreset*);                          // 38: index, record
  const char* (*preset_current)(void*, const LauncherSettings*);                        // 39: settings
  int (*preset_apply)(void*, const char*, LauncherSettings*);                         // 40: preset, settings
};

#define KUI_MOD_WORD(name, word) \
  static_assert(offsetof(KestrelLauncherCModProvider, name) == (word) * sizeof(void*), "mods provider word " #word)
KUI_MOD_WORD(user_data, 0);
KUI_MOD_WORD(package_count, 1);
KUI_MOD_WORD(package_get, 2);
KUI_MOD_WORD(package_option_get, 3);
KUI_MOD_WORD(package_choice_get, 4);
KUI_MOD_WORD(version_count, 5);
KUI_MOD_WORD(version_get, 6);
KUI_MOD_WORD(install, 7);
KUI_MOD_WORD(remove, 8);
KUI_MOD_WORD(enable, 9);
KUI_MOD_WORD(select, 10);
KUI_MOD_WORD(set_option, 11);
KUI_MOD_WORD(commit, 12);
KUI_MOD_WORD(last_error, 13);
KUI_MOD_WORD(feature_count, 14);
KUI_MOD_WORD(feature_get, 15);
KUI_MOD_WORD(feature_option_get, 16);
KUI_MOD_WORD(feature_choice_get, 17);
KUI_MOD_WORD(feature_enable, 18);
KUI_MOD_WORD(feature_set_option, 19);
KUI_MOD_WORD(feature_entry_count, 20);
KUI_MOD_WORD(feature_entry_get, 21);
KUI_MOD_WORD(package_extension, 22);
KUI_MOD_WORD(package_label, 23);
KUI_MOD_WORD(apply_lobby, 24);
KUI_MOD_WORD(feature_resource_count, 25);
KUI_MOD_WORD(feature_resource_get, 26);
KUI_MOD_WORD(feature_resource_set_path, 27);
KUI_MOD_WORD(load_failure_count, 28);
KUI_MOD_WORD(load_failure_get, 29);
KUI_MOD_WORD(flags, 30);
KUI_MOD_WORD(prepare_check, 31);
KUI_MOD_WORD(prepare_token, 32);
KUI_MOD_WORD(set_quick, 33);
KUI_MOD_WORD(prepare_run, 34);
KUI_MOD_WORD(import_content, 35);
KUI_MOD_WORD(commit_run, 36);
KUI_MOD_WORD(preset_count, 37);
KUI_MOD_WORD(preset_get, 38);
KUI_MOD_WORD(preset_current, 39);
KUI_MOD_WORD(preset_apply, 40);
#undef KUI_MOD_WORD
static_assert(sizeof(KestrelLauncherCModProvider) == 41 * sizeof(void*));
static_assert(offsetof(KestrelLauncherCModProvider, flags.background_commit) == 30 * sizeof(void*) + 4);
