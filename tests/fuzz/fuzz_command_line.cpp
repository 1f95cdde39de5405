// The command line from the input (arguments split at NUL bytes after the program
// name): parsing never reads beside the arguments; an accepted line keeps a subset
// of the arguments in their order with the program first, every path it gives is
// an argument or one of its absolute forms, and parsing it again gives the same
// options. The unknown-option check runs on what is kept.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_fault.h"
#include "lumenforge/desktop/config/command_line.h"

namespace {

[[noreturn]] void fault(const std::string& what) { fuzz_fault("fuzz_command_line", what); }

// The arguments as separate heap strings (exactly sized) and a null-ended array.
struct Argv {
  std::vector<char*> owned;
  std::vector<char*> v;
  explicit Argv(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
      char* s = static_cast<char*>(std::malloc(a.size() + 1));
      std::memcpy(s, a.c_str(), a.size() + 1);
      owned.push_back(s);
    }
    v = owned;
    v.push_back(nullptr);
  }
  ~Argv() {
    for (char* s : owned) std::free(s);
  }
  bool owns(const char* p) const {
    for (char* s : owned)
      if (p == s) return true;
    return false;
  }
};

std::string describe(const CommandLineOptions& o) {
  auto s = [](const char* p) { return p ? std::string(p) : std::string("(none)"); };
  std::string d;
  for (const char* p : {o.rom_path, o.config_path, o.script_path, o.framedump_dir, o.load_state_path,
                        o.resume_state_path, o.capture_out_dir, o.capture_wav_path, o.input_script_path})
    d += s(p) + "\n";
  for (long long n : {(long long)o.paused, (long long)o.launcher, (long long)o.no_launcher, (long long)o.capture_width,
                      (long long)o.capture_height, (long long)o.capture_from, (long long)o.capture_to,
                      (long long)o.capture_every, (long long)o.exit_at_frame, (long long)o.expose_coverage_mod,
                      (long long)o.coverage_capture, (long long)o.help})
    d += std::to_string(n) + " ";
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"starward"};
  size_t start = 0;
  for (size_t i = 0; i <= size && args.size() < 64; i++)
    if (i == size || data[i] == 0) {
      args.emplace_back(reinterpret_cast<const char*>(data + start), i - start);
      start = i + 1;
    }
  Argv a(args);
  int argc = int(args.size());
  char** argv = a.v.data();
  static CommandLineOptions o;
  if (!parse_command_line(&argc, &argv, &o)) return 0;
  if (argc < 1 || argc > int(args.size()) || argv[0] != a.owned[0]) fault("the program name was not kept first");
  for (int i = 1, last = 0; i < argc; i++) {
    int at = 0;
    while (at < int(a.owned.size()) && a.owned[at] != argv[i]) at++;
    if (at == int(a.owned.size()) || at <= last) fault("kept arguments are not a subset in order");
    last = at;
  }
  for (const char* p : {o.rom_path, o.config_path, o.script_path, o.framedump_dir, o.load_state_path,
                        o.resume_state_path, o.capture_out_dir, o.capture_wav_path, o.input_script_path}) {
    if (!p || a.owns(p)) continue;
    bool buffer = false;
    for (const auto& b : o.path_buffers)
      if (p == b && std::memchr(b, 0, CMDLINE_PATH_MAX)) buffer = true;
    if (!buffer) fault("a path that is neither an argument nor an absolute form");
  }
  const std::string first = describe(o);
  Argv again(args);
  int argc2 = int(args.size());
  char** argv2 = again.v.data();
  static CommandLineOptions o2;
  if (!parse_command_line(&argc2, &argv2, &o2) || describe(o2) != first || argc2 != argc)
    fault("parsing the same line again gives other options");
  reject_unknown_options(argc, argv, "starward", nullptr);
  return 0;
}
