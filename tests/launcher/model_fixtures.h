// What the launcher model's tests share: a model built from a host record
// (never touching rom.cfg and its siblings) and a scratch folder removed at the
// end of the test.
#pragma once
#include "kestrel-ui/model/model_init.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

inline std::unique_ptr<LauncherModel> launcher_model(LauncherHostConfig h, const LauncherSettings* s = nullptr,
                                                     const char* game = nullptr) {
  h.no_remembered_files = 1;
  auto m = std::make_unique<LauncherModel>();
  kui_model_init(m.get(), s, &h, game);
  return m;
}

struct ScratchDir {
  std::string path;
  ScratchDir() {
    char t[] = "/tmp/kui_test_XXXXXX";
    path = mkdtemp(t);
  }
  ~ScratchDir() {
    if (system(("rm -rf '" + path + "'").c_str()) != 0) ADD_FAILURE();
  }
  std::string file(const std::string& name, const std::string& bytes = "data") const {
    std::string p = path + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};
