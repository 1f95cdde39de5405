// Helpers of the host input tests: a private folder, file text, SDL with the
// dummy video driver and virtual joysticks, picture hashes and PNG dumps.
#pragma once
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lumenforge/desktop/capture/file_encoders.h"

namespace hostinput {

class TempDir {
 public:
  TempDir() {
    std::string t = "/tmp/starward-hostinput-XXXXXX";
    path_.assign(t);
    if (!mkdtemp(path_.data())) ADD_FAILURE() << "mkdtemp failed";
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
inline std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// SDL with no window system, joysticks and gamepads on.
inline bool sdl_up() {
  static bool ok = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD | SDL_INIT_EVENTS);
  }();
  return ok;
}

inline uint64_t fnv1a(const uint32_t* px, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  const uint8_t* b = (const uint8_t*)px;
  for (size_t i = 0; i < n * 4; i++) h = (h ^ b[i]) * 0x100000001b3ull;
  return h;
}

// Writes 0xAARRGGBB pixels as a PNG (for looking at a picture by eye).
inline void dump_png(const char* path, const uint32_t* px, int w, int h) {
  std::vector<uint8_t> rgb((size_t)w * h * 3);
  for (size_t i = 0; i < (size_t)w * h; i++) {
    rgb[i * 3] = (uint8_t)(px[i] >> 16);
    rgb[i * 3 + 1] = (uint8_t)(px[i] >> 8);
    rgb[i * 3 + 2] = (uint8_t)px[i];
  }
  png_write_rgb(path, rgb.data(), w, h);
}

}  // namespace hostinput
