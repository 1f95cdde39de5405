/*
 * Joins names onto folders fixed at build time, and reads whole files into strings.
 */
#include "support/testdata.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace testsupport {

static bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

std::string shared_path(const std::string& rel) {
  std::string p = std::string(STARWARD_SHARED_DIR) + "/" + rel;
  // Not fatal: the test is marked failed but runs on, and the caller still gets the path.
  if (!exists(p)) ADD_FAILURE() << "reference data missing: " << p;
  return p;
}

std::string test_rom_path(const std::string& name) {
  std::string p = std::string(STARWARD_TEST_ROM_DIR) + "/" + name + ".sfc";
  if (!exists(p)) ADD_FAILURE() << "test ROM missing (not built?): " << p;
  return p;
}

bool read_file(const std::string& path, std::string* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  // An empty file inserts nothing and sets only the stream's fail bit, so the result is an empty
  // string and true.
  ss << f.rdbuf();
  *out = ss.str();
  return true;
}

}  // namespace testsupport
