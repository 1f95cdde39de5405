// A fresh folder under the system's temporary folder, removed with everything in it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace modtest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& p, const std::string& bytes);
std::string read_file(const std::filesystem::path& p);
std::vector<uint8_t> read_bytes(const std::filesystem::path& p);
// Runs a shell command; returns its exit status and fills *out with its standard output.
int run(const std::string& command, std::string* out = nullptr);
std::string shell_quote(const std::string& s);
// Every file and folder below root as "d path/" or "f path <bytes>", sorted.
std::vector<std::string> tree_listing(const std::filesystem::path& root);

}  // namespace modtest
