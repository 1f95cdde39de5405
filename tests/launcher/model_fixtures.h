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

// A host with `count` game sources (the first one primary, all verified) and a
// save-import provider that takes every import; `describe` gives each source's
// import description.
struct SaveImportHost {
  int count;
  KestrelLauncherCGameSourceProvider sources{};
  KestrelLauncherCSaveImportProvider saves{};
  SaveImportHost(int source_count, int (*describe)(void*, int, SaveImportEntry*)) : count(source_count) {
    sources.user_data = this;
    sources.count = [](void* u) { return static_cast<SaveImportHost*>(u)->count; };
    sources.get = [](void*, int i, KestrelLauncherCGameSource* out) {
      out->primary = i == 0;
      out->state = 1;
      return 1;
    };
    sources.set_path = [](void*, int, const char*) { return 1; };
    sources.last_error = [](void*) { return ""; };
    saves.get = describe;
    saves.import = [](void*, int, const char*) { return 1; };
    saves.import_into_slot = [](void*, int, int) { return 1; };
  }
  std::unique_ptr<LauncherModel> model() {
    LauncherHostConfig h{};
    h.rom_source_provider = &sources;
    h.save_import_provider = &saves;
    return launcher_model(h);
  }
};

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
