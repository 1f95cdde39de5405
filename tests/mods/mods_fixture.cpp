/*
 * Turns feature sections into a manifest, writes it as an installed package below a test's own
 * root, and opens the mod runtime over that root. The manifest's target repeats the game id and
 * digest that the runtime is opened with, so an installed package matches unless a test edits the
 * file afterwards.
 */
#include "mods_fixture.h"

#include <cstdio>
#include <functional>

namespace fs = std::filesystem;

namespace modstest {

std::string manifest(const std::string& id, const std::string& version, const std::string& body,
                     const std::string& name) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + name +
         "\"\n\n[[target]]\ngame_id = \"" + kGame + "\"\nrom_sha256 = \"" + kRomSha + "\"\n\n" + body;
}

std::string feature(const std::string& id, const std::string& extra) {
  return "[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\n" + extra + "\n";
}

fs::path install(const fs::path& root, const std::string& id, const std::string& version, const std::string& body,
                 const std::string& name) {
  fs::path dir = root / "packages" / id / version;
  fs::create_directories(dir);
  modtest::write_file(dir / "manifest.toml", manifest(id, version, body, name));
  return dir;
}

bool open_runtime(const fs::path& root) {
  return snes_mod_runtime_initialize_c(root.c_str(), kGame.c_str(), kRomSha.c_str()) == 1;
}

int python(const std::string& script, const std::vector<std::string>& args, std::string* out) {
  // dir lives until run has returned, so the script file outlasts the process that reads it.
  modtest::TempDir dir;
  modtest::write_file(dir / "script.py", script);
  std::string cmd = modtest::shell_quote(MODS_PYTHON) + " " + modtest::shell_quote((dir / "script.py").string());
  for (const std::string& a : args) cmd += " " + modtest::shell_quote(a);
  return modtest::run(cmd, out);
}

std::string stderr_of(const std::function<void()>& fn) {
  // Google Test captures a stream once at a time, so fn must not call stderr_of itself.
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

}  // namespace modstest
