/*
 * Writes small shell scripts into a temporary bin folder and reads back what their runs left in
 * the log folder beside it. A run takes the first free number and leaves one file for its
 * arguments and one for its environment; the reading methods build the same file names, so both
 * sides must change together. While the guard lives, that bin folder is the whole PATH.
 */
#include "fake_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace faketools {

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

FakeTools::FakeTools() {
  char tmpl[] = "/tmp/lf-tools-XXXXXX";
  root_ = mkdtemp(tmpl);
  mkdir((root_ + "/bin").c_str(), 0755);
  mkdir((root_ + "/log").c_str(), 0755);
}

FakeTools::~FakeTools() {
  std::string cmd = "rm -rf '" + root_ + "'";
  if (system(cmd.c_str()) != 0) {
  }
}

void FakeTools::add(const std::string& name, const std::string& body) {
  std::string path = bin() + "/" + name;
  std::string log = root_ + "/log";
  // The loop probes for the first unused number: with .0.argv and .1.argv present it stops at n=2.
  // The arguments and environment are written before the body, so a run whose body fails or exits
  // early is still counted. A run without arguments leaves an empty .argv file, which argv() can't
  // tell from no run; runs() can.
  std::string script = "#!/bin/sh\nLOG='" + log + "'\nn=0\nwhile [ -e \"$LOG/" + name +
                       ".$n.argv\" ]; do n=$((n+1)); done\n"
                       "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$LOG/" + name + ".$n.argv\"\n"
                       "export -p > \"$LOG/" + name + ".$n.env\"\n" + body + "\n";
  write_file(path, script);
  chmod(path.c_str(), 0755);
}

int FakeTools::runs(const std::string& name) const {
  int n = 0;
  while (access((root_ + "/log/" + name + "." + std::to_string(n) + ".argv").c_str(), F_OK) == 0) n++;
  return n;
}

std::vector<std::string> FakeTools::argv(const std::string& name, int run) const {
  std::vector<std::string> out;
  std::string text = read_file(root_ + "/log/" + name + "." + std::to_string(run) + ".argv");
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) out.push_back(line);
  return out;
}

std::string FakeTools::env(const std::string& name, const std::string& var, int run) const {
  std::string text = read_file(root_ + "/log/" + name + "." + std::to_string(run) + ".env");
  // dash prints: export NAME='value'
  std::string key = "export " + var + "='";
  size_t at = text.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  // The value ends at a quote followed by a line break, not at the first line break, so a value
  // that spans several lines comes back whole.
  size_t end = text.find("'\n", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

namespace {
const char* const kToolVars[] = {"LUMENFORGE_PROJECT_ROOT", "LUMENFORGE_BUILD_DIR",   "LUMENFORGE_FORCE_SETUP",
                                 "KILNKIT_TOOLCHAIN_DIR",   "KILNKIT_TOOLCHAIN_CACHE", "KILNKIT_DATA_HOME",
                                 "XDG_DATA_HOME",           "HOME",                   "CMAKE",
                                 "PYTHON",                  "LUMENFORGE_TOOLCHAIN_SITE", "LUMENFORGE_TOOLCHAIN_API",
                                 "LUMENFORGE_TOOLCHAIN_REPOSITORY", "LUMENFORGE_TOOLCHAIN_SHA256",
                                 "STARWARD_BUILD_JOBS"};
}  // namespace

ToolEnvGuard::ToolEnvGuard(const FakeTools& tools) {
  for (const char* v : kToolVars) {
    const char* old = getenv(v);
    // An unset variable needs its own mark because one set to empty text must come back as set.
    saved_.push_back({v, old ? std::string(old) : std::string("\x01")});
    unsetenv(v);
  }
  const char* path = getenv("PATH");
  old_path_ = path ? path : "";
  setenv("PATH", tools.bin().c_str(), 1);
}

ToolEnvGuard::~ToolEnvGuard() {
  for (auto& s : saved_) {
    if (s.second == "\x01")
      unsetenv(s.first.c_str());
    else
      setenv(s.first.c_str(), s.second.c_str(), 1);
  }
  setenv("PATH", old_path_.c_str(), 1);
}

}  // namespace faketools
