// A test fixture that boots a synthetic cartridge (with or without a chip)
// under the frame driver, with the coprocessor tables installed, and saves
// whole states of it. What the loader printed is kept in `said` (standard
// output) and `warned` (standard error).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lumenforge/coproc/coproc_tables.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/coprocessor_ops.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/state/save_state.h"
#include "support/testdata.h"

namespace testsupport {

class BoardMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    coproc_install_tables();
    game_info_bind(frame_driver_game_info("coproc"));
  }
  void TearDown() override {
    machine_destroy();
    game_info_bind(nullptr);
    cart_set_coprocessor_ops(nullptr);
  }
  Cart* boot(const char* name) {
    std::string bytes;
    EXPECT_TRUE(read_file(test_rom_path(name), &bytes)) << name;
    return boot_image(bytes);
  }
  Cart* boot_image(const std::string& bytes) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Snes* s = SnesInit(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    said = testing::internal::GetCapturedStdout();
    warned = testing::internal::GetCapturedStderr();
    if (!s) return nullptr;
    frame_driver_reset();
    return s->cart;
  }
  static std::vector<uint8_t> save() {
    std::vector<uint8_t> buf(size_t(save_state_serialize(nullptr, 0)));
    EXPECT_EQ(save_state_serialize(buf.data(), buf.size()), buf.size());
    return buf;
  }
  std::string said;
  std::string warned;
};

}  // namespace testsupport
