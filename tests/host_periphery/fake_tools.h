// Fake outside programs for the rebuild tests: small /bin/sh scripts at
// absolute paths that record their arguments (one per line) and environment
// in a log folder, then do what the test asks.
#pragma once
#include <string>
#include <vector>

namespace faketools {

class FakeTools {
 public:
  FakeTools();   // a fresh folder with bin/ and log/
  ~FakeTools();  // removes it
  const std::string& root() const { return root_; }
  std::string bin() const { return root_ + "/bin"; }
  // bin/<name>: records, then runs body (sh text; $LOG is the log folder).
  void add(const std::string& name, const std::string& body = "exit 0");
  // The arguments of the n-th run of name (0 first); empty when it never ran.
  std::vector<std::string> argv(const std::string& name, int run = 0) const;
  int runs(const std::string& name) const;
  // The value of a variable in the n-th run's environment ("" when unset).
  std::string env(const std::string& name, const std::string& var, int run = 0) const;

 private:
  std::string root_;
};

// The tool variables of the rebuild job cleared and PATH set to the fake
// tools for the guard's life; everything restored afterwards.
class ToolEnvGuard {
 public:
  explicit ToolEnvGuard(const FakeTools& tools);
  ~ToolEnvGuard();
  const std::string& old_path() const { return old_path_; }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;  // "\x01": was unset
  std::string old_path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

}  // namespace faketools
