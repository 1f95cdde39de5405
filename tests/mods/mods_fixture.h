// Packages written into a fresh mods root, and the runtime opened over it.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lumenforge/mods/mod_runtime_api.h"
#include "modcore/temp_dir.h"

namespace modstest {

inline const std::string kGame = "starward";
// The target ROM digest the runtime is opened with (any 64 lower-case digits).
inline const std::string kRomSha = std::string(64, 'a');

// A manifest with the package keys, one target for kGame/kRomSha, and body after it.
std::string manifest(const std::string& id, const std::string& version, const std::string& body,
                     const std::string& name = "Package");
// One feature section (with its id and name) plus extra lines.
std::string feature(const std::string& id, const std::string& extra = "");
// Writes packages/<id>/<version>/manifest.toml below root.
std::filesystem::path install(const std::filesystem::path& root, const std::string& id, const std::string& version,
                              const std::string& body, const std::string& name = "Package");
bool open_runtime(const std::filesystem::path& root);
// Runs python3 with the script text and arguments; its standard output in *out.
int python(const std::string& script, const std::vector<std::string>& args, std::string* out);
// Everything written to standard error while fn runs.
std::string stderr_of(const std::function<void()>& fn);
// Arms the test program's allocator: the nth allocation from now throws
// std::bad_alloc, once (0 disarms). allocation_failed tells whether it has thrown
// (or was never armed).
void fail_allocation(long nth);
bool allocation_failed();
// From now on every allocation of this thread asking for at least `bytes`
// throws std::bad_alloc (1: every allocation); 0 ends it.
void fail_allocations_from(size_t bytes);

}  // namespace modstest
