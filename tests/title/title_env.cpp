#include "title_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace titletest {

namespace {
// The folders made by this process, removed when it ends.
std::vector<std::string>& scratch_dirs() {
  static std::vector<std::string> dirs;
  return dirs;
}
void remove_scratch_dirs() {
  for (const std::string& d : scratch_dirs())
    if (system(("rm -rf '" + d + "'").c_str()) != 0) {
    }
}
}  // namespace

std::string scratch_dir(const std::string& name) {
  std::string dir = "title_scratch_" + name + "_" + std::to_string(getpid());
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  if (system(cmd.c_str()) != 0) return ".";
  if (scratch_dirs().empty()) atexit(remove_scratch_dirs);
  bool known = false;
  for (const std::string& d : scratch_dirs()) known |= d == dir;
  if (!known) scratch_dirs().push_back(dir);
  return dir;
}

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

}  // namespace titletest
