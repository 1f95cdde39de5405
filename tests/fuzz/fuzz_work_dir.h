// A work folder of the fuzz process, removed at exit, and whole-file helpers.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fuzzwork {

// The first call's target names the folder; later calls return that same path whatever they pass,
// since the static is built once.
inline const std::filesystem::path& dir(const char* target) {
  struct Dir {
    std::filesystem::path path;
    explicit Dir(const char* t)
        : path(std::filesystem::temp_directory_path() / (std::string(t) + "-" + std::to_string(getpid()))) {
      std::filesystem::create_directories(path);
    }
    ~Dir() {
      // With an error code, a failed removal is ignored instead of throwing out of the destructor,
      // which would terminate the process.
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static Dir d(target);
  return d.path;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Truncation matters when one path is rewritten for each input: a shorter text leaves no tail of
// the last.
inline bool write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(text.data(), std::streamsize(text.size()));
  return bool(f);
}

}  // namespace fuzzwork
