// Environment helpers for the title tests: a switch set for one test and put
// back afterwards, and a scratch folder.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "saves/saves_support.h"

namespace titletest {

class EnvScope {
 public:
  EnvScope() = default;
  EnvScope(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto& v : vars) set(v.first, v.second);
  }
  // value null = unset
  void set(const char* name, const char* value) {
    const char* old = getenv(name);
    saved_.push_back({name, old ? std::string(old) : std::string(), old != nullptr});
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvScope() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had)
        setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        unsetenv(it->name.c_str());
    }
  }

 private:
  struct Saved {
    std::string name, value;
    bool had;
  };
  std::vector<Saved> saved_;
};

// A fresh folder under the test's working directory.
std::string scratch_dir(const std::string& name);
std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);
// Loads the test ROM of that name (built beside the tests) into *rom and
// creates the machine from it under the title's frame operations (the beam
// scheduler), the ROM taken as the title's; false when the ROM cannot be read
// or the machine not made. end_title_rom ends it again.
bool start_title_rom(const std::string& name, std::vector<uint8_t>* rom);
void end_title_rom();
// Captures standard error while alive (the save tests' helper).
using StderrCapture = savetest::StderrCapture;

}  // namespace titletest
