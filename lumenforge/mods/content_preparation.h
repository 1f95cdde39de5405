// Runs an external preparation program with its output in one log file, and calls
// a function once when the log first shows the work-started marker.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ContentLogWatcher {
  void (*callback)() = nullptr;
  bool fired = false;
  uint64_t read_offset = 0;
  std::string tail;
};

// The marker the preparation program writes when its work begins.
inline constexpr const char* kContentWorkStarted = "[snes-content] work-started";

// 0..255 the child's exit status, 1 when a signal ended it; throws std::runtime_error
// when the child cannot be set up or waited for.
int run_content_preparation(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& working_directory, const std::string& log_path, void (*callback)());
void content_log_watcher_poll(ContentLogWatcher* watcher, const std::string& log_path);
