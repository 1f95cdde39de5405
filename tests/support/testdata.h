// Paths to the shared reference data and to the test ROMs built by the test build.
#pragma once
#include <string>

namespace testsupport {

// <repo>/../shared/<rel>. Fails the current test (ADD_FAILURE) when it does not exist:
// missing reference data is an error, never a silent skip.
std::string shared_path(const std::string& rel);

// <build>/testroms/<name>.sfc, assembled by add_test_rom().
std::string test_rom_path(const std::string& name);

bool read_file(const std::string& path, std::string* out);

}  // namespace testsupport
