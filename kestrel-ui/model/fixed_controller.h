// A controller built into the machine that the host may describe for one
// player (a device choice and a microphone with its test). The host hands it
// over as LauncherHostConfig::player_note; the controller page draws it as the
// player's block and the run loop loads its picture and stops a microphone
// test that is no longer on screen.
#pragma once
#include <cstdint>

// What the host's microphone test reports; zero-filled before each call.
struct KuiMicTestStatus {
  int32_t active;  // non-zero while a test runs
  float level;     // input level, shown clamped to 0..1
  char message[512];
  char status[128];
};
static_assert(sizeof(KuiMicTestStatus) == 648);

// Commands of KuiFixedController::mic_test.
enum : int32_t { KUI_MIC_TEST_QUERY = 0, KUI_MIC_TEST_TOGGLE = 1, KUI_MIC_TEST_STOP = 2 };

struct KuiFixedController {
  int32_t player;  // 0-based: the player whose controller page shows the block
  const char* title;
  const char* note;
  const char* detail;
  const char* image;  // asset path of the block's picture, loaded once per launcher run
  const char* device_label;
  const char* const* device_names;
  int32_t device_count;
  int32_t* device_index;  // the chosen device, kept in the host's storage
  void* mic_user_data;
  void (*mic_test)(void* user, int32_t command, int32_t device, KuiMicTestStatus* status);
  int32_t* mic_gain_db;  // 0..30
};
