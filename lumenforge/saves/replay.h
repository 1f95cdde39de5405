// Gameplay Diagnostics replays: recording a play session as segment files of
// input, region-hash and checkpoint records through the replay writer, and
// playing one back to the first divergence. Only a title that gives
// ReplayOptions offers it; without options nothing records or plays.
#pragma once
#include <cstddef>
#include <cstdint>

struct ReplayRegion {
  const void* data;
  uint64_t length;  // at most 16,777,215; a region without data has length 0
};

struct ReplayOptions {
  const char* log_tag;           // "[%s-replay]"; default "snes"
  const char* env_prefix;        // "%s_REPLAY_%s"; default "LUMENFORGE"
  const char* format_name;
  uint32_t format_version;
  const char* build_id;          // default "dev"
  const char* temp_folder_name;  // default "LumenForge"
  const char* settings_text;     // complete lines, or empty
  uint64_t max_checkpoint_bytes;  // 0: 8 MiB
  bool (*recording_wanted)(void);
  const char* feature_name;
  const char* (*suspend_reason)(void);
  bool (*encode_settings)(char* buffer, size_t size);
  const char* (*apply_settings)(const char* text);
  void (*hash_regions)(ReplayRegion regions[4]);  // work RAM, part 1, part 2, VRAM
  char execution_record_letter;
  bool (*write_execution_record)(char* buffer, size_t size);
  const char* (*check_execution_record)(const char* text);
  char render_record_letter;
  bool (*write_render_record)(char* buffer, size_t size);
  const char* (*check_render_record)(const char* text);
  const char* (*check_render)(const void* data, size_t length);
};

void replay_register_feature(const ReplayOptions* options);
bool replay_parse_args(int* argc, char** argv);
bool replay_open(const char* path);
bool replay_is_playing();
bool replay_completed();
bool replay_failed();
bool replay_recording_wanted();
bool replay_recording_active();
void replay_capture_stop();
int replay_exit_status(int status);
const ReplayOptions* replay_options();
const char* replay_current_path();

// From the machine core.
void replay_set_rom_checksum(const uint8_t* rom, size_t length);
void replay_note_state_load();

// Per frame, for a loop that offers replays.
bool replay_frame_begin(uint32_t* pad);
void replay_frame_end();
void replay_render_record(const void* data, size_t length);

// "%s %u\nBUILD %s\nROM %08x\nMODS %08x\nRECORDS %s\n%s"; false when it needs
// 512 bytes or more.
bool replay_build_header(char* out, size_t size);
// Prepares the replay folder once per process; the session base name after.
bool replay_prepare_dir();
const char* replay_session_base();

// Back to the state of a fresh process (tests): no options, no session.
void replay_reset_for_test();
