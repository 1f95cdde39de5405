// The rebuild job's helpers and its toolchain pack, with fake curl, tar and
// unzip on PATH: JSON fields, paths and PATH, where packs are found and how
// they are activated, the version comparison, unpacking a pack zip, and the
// download's settings and digest.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_tools.h"
#include "lumenforge/desktop/rebuild/rebuild_paths.h"
#include "lumenforge/desktop/rebuild/tool_process.h"
#include "lumenforge/desktop/rebuild/toolchain_pack.h"

namespace {

using faketools::FakeTools;
using faketools::read_file;
using faketools::write_file;

// The process environment for one test: PATH = the fake tools, nothing else of
// the pack variables; restored afterwards.
class ToolchainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = env.old_path();
    toolchain_set_download_settings(nullptr);
    toolchain_state() = ToolchainState{};
  }
  void TearDown() override {
    toolchain_set_download_settings(nullptr);
    toolchain_state() = ToolchainState{};
  }
  // A pack folder: bin/cmake, optionally bin/clang, bin/ninja and a Python.
  std::string make_pack(const std::string& dir, bool python = true) {
    make_dirs((dir + "/bin").c_str());
    write_file(dir + "/bin/cmake", "#!/bin/sh\n");
    write_file(dir + "/bin/clang", "#!/bin/sh\n");
    chmod((dir + "/bin/cmake").c_str(), 0755);
    if (python) {
      make_dirs((dir + "/python/bin").c_str());
      write_file(dir + "/python/bin/python3", "#!/bin/sh\n");
    }
    return dir;
  }
  // A zip built with Python's zipfile: entries of (name, kind, data); kind
  // "f" file, "d" folder, "l" link (data is its target), "c" device.
  std::string make_zip(const std::string& path, const std::vector<std::vector<std::string>>& entries) {
    std::string py = "import zipfile,stat\nz=zipfile.ZipFile('" + path + "','w')\n";
    for (const auto& e : entries) {
      std::string mode = e[1] == "d"   ? "stat.S_IFDIR|0o755"
                         : e[1] == "l" ? "stat.S_IFLNK|0o777"
                         : e[1] == "c" ? "stat.S_IFCHR|0o644"
                         : e[1] == "x" ? "stat.S_IFREG|0o755"
                                       : "stat.S_IFREG|0o644";
      py += "i=zipfile.ZipInfo('" + e[0] + "')\ni.external_attr=(" + mode + ")<<16\n";
      if (e[1] == "d") py += "i.external_attr|=0x10\n";
      py += "z.writestr(i,'" + (e.size() > 2 ? e[2] : std::string()) + "')\n";
    }
    py += "z.close()\n";
    write_file(tools.root() + "/mkzip.py", py);
    std::string cmd = "/usr/bin/env PATH='" + old_path_ + "' python3 '" + tools.root() + "/mkzip.py'";
    EXPECT_EQ(system(cmd.c_str()), 0) << py;
    return path;
  }
  // tar as a real one would answer a zip here (GNU tar cannot read it), unzip the real one.
  void add_archivers() {
    tools.add("tar", "exec /usr/bin/tar \"$@\"");
    tools.add("unzip", "exec /usr/bin/unzip \"$@\"");
  }
  FakeTools tools;
  faketools::ToolEnvGuard env{tools};
  std::string old_path_;
};

TEST(RebuildPaths, JsonStringField) {
  struct Case {
    const char* text;
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"{\"event\":\"phase\"}", "event", true, "phase"},
      // Nothing may stand between the key, the colon and the value.
      {"{\"event\": \"phase\"}", "event", false, ""},
      {"{\"event\" :\"phase\"}", "event", false, ""},
      {"{\"event\": \"phase\",\"x\":{\"event\":\"log\"}}", "event", true, "log"},
      {"{\"event\": 3}", "event", false, ""},
      {"{\"x\":\"event\",\"event\":\"log\"}", "event", true, "log"},
      {"{\"event\":\"\"}", "event", false, ""},
      {"{\"other\":\"phase\"}", "event", false, ""},
      {"{\"m\":\"a\\nb\\tc\\\"d\\\\e\\/f\"}", "m", true, "a\nb\tc\"d\\e/f"},
      {"{\"m\":\"\\u0041\\u00e9\\u12\"}", "m", true, "A??"},
      {"{\"m\":\"\\q\"}", "m", true, "q"},
      {"{\"m\":\"end\\", "m", true, "end\\"},
      {"{\"m\":\"unterminated", "m", true, "unterminated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[64];
    EXPECT_EQ(json_string_field(c.text, c.key, out, sizeof out), c.found);
    EXPECT_STREQ(out, c.value);
  }
  char small[4];
  EXPECT_TRUE(json_string_field("{\"m\":\"abcdef\"}", "m", small, sizeof small));
  EXPECT_STREQ(small, "abc");
}

TEST(RebuildPaths, PathsAndLists) {
  struct Join {
    const char* base;
    const char* name;
    const char* out;
  } joins[] = {{"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"", "b", "b"}, {"a\\", "b", "a\\b"}};
  for (const Join& j : joins) {
    char out[32];
    ASSERT_TRUE(path_join(out, sizeof out, j.base, j.name));
    EXPECT_STREQ(out, j.out);
  }
  char tiny[4];
  EXPECT_FALSE(path_join(tiny, sizeof tiny, "abc", "d"));
  struct Parent {
    const char* path;
    const char* out;
  } parents[] = {{"/a/b/c", "/a/b"}, {"/a/b//", "/a"}, {"a/b", "a"}, {"a", "."}, {"/a", "."}, {"a//b", "a"}};
  for (const Parent& p : parents) {
    char out[32];
    ASSERT_TRUE(path_parent(out, sizeof out, p.path));
    EXPECT_STREQ(out, p.out) << p.path;
  }
}

// PATH gains a folder in front only when its text is nowhere in PATH yet.
TEST(RebuildPaths, PathEnvPrepend) {
  const char* old = getenv("PATH");
  const std::string kept = old ? old : "";
  struct Prepend {
    const char* path;  // null: unset
    const char* dir;
    const char* out;
  } prepends[] = {
      {"/usr/bin:/bin", "/p/bin", "/p/bin:/usr/bin:/bin"},
      {"/p/python/bin:/usr/bin", "/p/python", "/p/python/bin:/usr/bin"},  // its text is there
      {"/usr/bin:/p/bin:/bin", "/p/bin", "/usr/bin:/p/bin:/bin"},
      {"/p/bin2:/usr/bin", "/p/bin", "/p/bin2:/usr/bin"},
      {"", "/p/bin", "/p/bin:"},
      {nullptr, "/p/bin", "/p/bin:"},
      {"/usr/bin::/bin", "/p/bin", "/p/bin:/usr/bin::/bin"},
  };
  for (const Prepend& p : prepends) {
    if (p.path)
      setenv("PATH", p.path, 1);
    else
      unsetenv("PATH");
    path_env_prepend(p.dir);
    EXPECT_STREQ(getenv("PATH"), p.out) << (p.path ? p.path : "(unset)");
  }
  const std::string long_path = "/" + std::string(9000, 'p');
  setenv("PATH", long_path.c_str(), 1);
  path_env_prepend("/q/bin");
  EXPECT_EQ(std::string(getenv("PATH")), ("/q/bin:" + long_path).substr(0, 8191));
  setenv("PATH", kept.c_str(), 1);
}

TEST_F(ToolchainTest, ToolsAreFoundAndRunFromPath) {
  tools.add("cmake");
  char out[512];
  // The shell finds it on PATH, and the bare name is handed on.
  EXPECT_TRUE(find_on_path("cmake", out, sizeof out));
  EXPECT_STREQ(out, "cmake");
  EXPECT_FALSE(find_on_path("ninja", out, sizeof out));
  // A relative PATH entry counts as the shell counts it.
  const std::string rel = tools.root() + "/rel";
  ASSERT_EQ(mkdir(rel.c_str(), 0755), 0);
  write_file(rel + "/ninja", "#!/bin/sh\n");
  chmod((rel + "/ninja").c_str(), 0755);
  setenv("PATH", (tools.bin() + ":rel").c_str(), 1);
  ASSERT_EQ(chdir(tools.root().c_str()), 0);
  EXPECT_TRUE(find_on_path("ninja", out, sizeof out));
  EXPECT_STREQ(out, "ninja");
  ASSERT_EQ(chdir("/"), 0);
  setenv("PATH", tools.bin().c_str(), 1);
  // run_command runs a bare name from PATH, each argument as it is.
  tools.add("probe", "exit 3");
  int rc = -1;
  ASSERT_TRUE(run_command("probe", {"a b", "", "$HOME;x"}, &rc));
  EXPECT_EQ(rc, 3);
  EXPECT_EQ(tools.argv("probe"), (std::vector<std::string>{"a b", "", "$HOME;x"}));
  EXPECT_FALSE(run_command("missing", {}, &rc));

  // Directory trust.
  std::string open_dir = tools.root() + "/open";
  ASSERT_EQ(mkdir(open_dir.c_str(), 0755), 0);
  std::string why;
  EXPECT_TRUE(directory_is_trusted(open_dir.c_str(), &why));
  chmod(open_dir.c_str(), 0777);
  EXPECT_FALSE(directory_is_trusted(open_dir.c_str(), &why));
  EXPECT_NE(why.find("can be written by other users"), std::string::npos);
  EXPECT_FALSE(directory_is_trusted((tools.root() + "/none").c_str(), &why));
}

// Folders owned by root count as safe as the user's own unless their group or
// others can write to them; other owners never count. Run as a user that is
// not root: as root the checks run in a child that has become "nobody".
TEST(RebuildPaths, RootOwnedFoldersAreTrustedWhenOnlyRootCanWrite) {
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;  // (uid_t)-1: the running user
    bool trusted;
  };
  const Case cases[] = {
      {"root, 0755", 0755, 0, true},           {"root, group writes", 0775, 0, false},
      {"root, others write", 0757, 0, false},  {"another user, 0755", 0755, 65533, false},
      {"own, 0755", 0755, (uid_t)-1, true},    {"own, others write", 0757, (uid_t)-1, false},
  };
  if (geteuid() != 0) {
    struct stat st;
    if (stat("/", &st) != 0 || st.st_uid != 0 || (st.st_mode & 022)) GTEST_SKIP() << "no root-owned, closed folder";
    std::string why;
    EXPECT_TRUE(directory_is_trusted("/", &why)) << why;
    return;
  }
  char base[] = "/tmp/trustXXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  ASSERT_EQ(chmod(base, 0755), 0);
  const uid_t nobody = 65534;
  std::vector<std::string> dirs;
  for (const Case& c : cases) {
    dirs.push_back(std::string(base) + "/" + std::to_string(dirs.size()));
    ASSERT_EQ(mkdir(dirs.back().c_str(), 0700), 0);
    ASSERT_EQ(chown(dirs.back().c_str(), c.owner == (uid_t)-1 ? nobody : c.owner, c.owner == (uid_t)-1 ? nobody : 0), 0);
    ASSERT_EQ(chmod(dirs.back().c_str(), c.mode), 0);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(255);
    int wrong = 0;
    for (size_t i = 0; i < dirs.size(); i++)
      if (directory_is_trusted(dirs[i].c_str(), nullptr) != cases[i].trusted) wrong |= 1 << i;
    _exit(wrong);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const int wrong = WEXITSTATUS(status);
  ASSERT_NE(wrong, 255) << "could not become nobody";
  for (size_t i = 0; i < dirs.size(); i++) {
    EXPECT_FALSE(wrong & (1 << i)) << cases[i].name;
    rmdir(dirs[i].c_str());
  }
  rmdir(base);
}

TEST_F(ToolchainTest, WherePacksAreFoundAndHowTheyAreActivated) {
  // KILNKIT_TOOLCHAIN_DIR whose "latest" holds the pack: the subfolder is the pack.
  std::string dir = tools.root() + "/kit";
  make_pack(dir + "/latest");
  setenv("KILNKIT_TOOLCHAIN_DIR", dir.c_str(), 1);
  const std::string process_path = getenv("PATH");
  toolchain_pack_locate();
  ToolchainState& s = toolchain_state();
  EXPECT_EQ(std::string(s.pack.dir), dir + "/latest");
  // "python/bin" first, then "bin"; the pack's "python" is not added after
  // "python/bin", whose text holds it. The program's own environment carries
  // the pack from now on.
  const std::string job_path = dir + "/latest/python/bin:" + dir + "/latest/bin:" + process_path;
  EXPECT_EQ(std::string(getenv("PATH")), job_path);
  EXPECT_EQ(std::string(getenv("KILNKIT_TOOLCHAIN_DIR")), dir + "/latest");
  toolchain_pack_locate();  // activating twice gives the same PATH
  EXPECT_EQ(std::string(getenv("PATH")), job_path);
  setenv("PATH", process_path.c_str(), 1);
  // A pack whose interpreter sits directly in "python" puts that folder first.
  std::string flat = tools.root() + "/flat";
  make_pack(flat, false);
  make_dirs((flat + "/python").c_str());
  setenv("KILNKIT_TOOLCHAIN_DIR", flat.c_str(), 1);
  toolchain_pack_locate();
  EXPECT_EQ(std::string(getenv("PATH")), flat + "/python:" + flat + "/bin:" + process_path);
  setenv("PATH", process_path.c_str(), 1);
  setenv("KILNKIT_TOOLCHAIN_DIR", dir.c_str(), 1);
  toolchain_pack_locate();

  // The program's children see the pack.
  tools.add("probe");
  int rc = -1;
  ASSERT_TRUE(run_command("probe", {}, &rc));
  EXPECT_EQ(tools.env("probe", "PATH"), job_path);
  EXPECT_EQ(tools.env("probe", "KILNKIT_TOOLCHAIN_DIR"), dir + "/latest");

  // A cache holding both "latest" and "offline" activates "latest"; "offline" alone is found too.
  unsetenv("KILNKIT_TOOLCHAIN_DIR");
  std::string cache = tools.root() + "/cache";
  make_pack(cache + "/offline");
  setenv("KILNKIT_TOOLCHAIN_CACHE", cache.c_str(), 1);
  toolchain_pack_locate();
  EXPECT_EQ(std::string(s.pack.dir), cache + "/offline");
  make_pack(cache + "/latest");
  unsetenv("KILNKIT_TOOLCHAIN_DIR");  // the activation named "offline"
  toolchain_pack_locate();
  EXPECT_EQ(std::string(s.pack.dir), cache + "/latest");

  // A pack others can write to is refused.
  chmod((cache + "/latest").c_str(), 0777);
  chmod((cache + "/offline").c_str(), 0777);
  unsetenv("KILNKIT_TOOLCHAIN_DIR");
  setenv("PATH", process_path.c_str(), 1);
  toolchain_pack_locate();
  EXPECT_STREQ(s.pack.dir, "");
  EXPECT_EQ(std::string(getenv("PATH")), process_path);

  // Cache candidates in their order.
  setenv("KILNKIT_DATA_HOME", "/data", 1);
  setenv("XDG_DATA_HOME", "/xdg", 1);
  setenv("HOME", "/home/u", 1);
  char slots[6][1400];
  ASSERT_EQ(toolchain_cache_candidates(slots, 6), 4);
  EXPECT_STREQ(slots[0], cache.c_str());
  EXPECT_STREQ(slots[1], "/data/toolchains/cmake-clang-v1");
  EXPECT_STREQ(slots[2], "/xdg/kilnkit/toolchains/cmake-clang-v1");
  EXPECT_STREQ(slots[3], "/home/u/.local/share/kilnkit/toolchains/cmake-clang-v1");
  EXPECT_EQ(toolchain_cache_candidates(slots, 2), 2);
}

TEST_F(ToolchainTest, BuildToolsCheck) {
  char err[256];
  // Nothing at all.
  EXPECT_FALSE(build_tools_check(err, sizeof err));
  EXPECT_STREQ(err, "cmake was not found (no toolchain pack, none on PATH).");
  // cmake on PATH: the bare name.
  tools.add("cmake");
  EXPECT_FALSE(build_tools_check(err, sizeof err));
  EXPECT_STREQ(err, "python3 was not found (no toolchain pack, none on PATH).");
  EXPECT_STREQ(toolchain_state().cmake, "cmake");
  tools.add("python");
  EXPECT_FALSE(build_tools_check(err, sizeof err));
  EXPECT_STREQ(err, "No C compiler found (toolchain pack incomplete?).");
  EXPECT_STREQ(toolchain_state().python, "python");
  tools.add("python3");
  tools.add("gcc");
  EXPECT_TRUE(build_tools_check(err, sizeof err));
  EXPECT_STREQ(toolchain_state().python, "python3");
  // CMAKE and PYTHON: taken as they are when they name a regular file;
  // anything else falls through to the search on PATH without a word.
  make_dirs((tools.root() + "/rel").c_str());
  write_file(tools.root() + "/rel/mycmake", "");
  write_file(tools.root() + "/cmake3", "");
  tools.add("python3.12");
  struct VariableCase {
    const char* variable;
    std::string value, tool;
  };
  const VariableCase cases[] = {
      {"CMAKE", tools.root() + "/rel/mycmake", tools.root() + "/rel/mycmake"},
      {"CMAKE", "rel/mycmake", "rel/mycmake"},
      {"CMAKE", "cmake3", "cmake3"},  // the file in the working directory
      {"CMAKE", "rel/none", "cmake"},
      {"CMAKE", "rel", "cmake"},
      {"PYTHON", "python3.12", "python3"},  // a program on PATH is no file here
  };
  ASSERT_EQ(chdir(tools.root().c_str()), 0);
  for (const VariableCase& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    setenv(c.variable, c.value.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(build_tools_check(err, sizeof err)) << err;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(c.variable[0] == 'C' ? toolchain_state().cmake : toolchain_state().python), c.tool);
    EXPECT_EQ(said, "");
    unsetenv(c.variable);
  }
  ASSERT_EQ(chdir("/"), 0);
  // A pack without Python: cmake and clang from the pack, Python from PATH.
  std::string pack = make_pack(tools.root() + "/pack", false);
  setenv("KILNKIT_TOOLCHAIN_DIR", pack.c_str(), 1);
  unlink((tools.bin() + "/gcc").c_str());
  EXPECT_TRUE(build_tools_check(err, sizeof err));
  EXPECT_EQ(std::string(toolchain_state().cmake), pack + "/bin/cmake");
  EXPECT_STREQ(toolchain_state().python, "python3");
  // A pack deep in the file tree (its folder well within the pack folder's
  // room): its tools are named whole.
  const std::string part(200, 'p');
  std::string deep = make_pack(tools.root() + "/" + part + "/" + part + "/" + part);
  ASSERT_GT(deep.size() + sizeof "/python/bin/python3", 600u);
  setenv("KILNKIT_TOOLCHAIN_DIR", deep.c_str(), 1);
  EXPECT_TRUE(build_tools_check(err, sizeof err)) << err;
  EXPECT_EQ(std::string(toolchain_state().pack.dir), deep);
  EXPECT_EQ(std::string(toolchain_state().cmake), deep + "/bin/cmake");
  EXPECT_EQ(std::string(toolchain_state().python), deep + "/python/bin/python3");
}

TEST(ToolchainVersions, Comparison) {
  struct Case {
    const char* installed;
    const char* latest;
    bool newer;
  } cases[] = {
      {"1.2", "v1.3", true},       {"1.2", "1.2.1", true},   {"1.2.1", "1.2", false}, {"2", "v2", false},
      {"V1.10", "1.9", false},     {"1.9", "1.10", true},    {"1.2", "1.2", false},   {"", "1", true},
      {"1", "", false},            {"1.0-beta", "1.0-rc", true}, {"1.0-rc", "1.0-beta", false},
      {"1.0-rc", "1.0-rc", false}, {"1.0x", "1.0x1", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(toolchain_version_newer(c.installed, c.latest), c.newer) << c.installed << " vs " << c.latest;
}

TEST_F(ToolchainTest, PackZipUnpackAndReplacement) {
  add_archivers();
  tools.add("gcc");
  tools.add("python3");
  std::string cache = tools.root() + "/cache";
  setenv("KILNKIT_TOOLCHAIN_CACHE", cache.c_str(), 1);
  ASSERT_EQ(mkdir(cache.c_str(), 0755), 0);
  std::string outside = tools.root() + "/outside";
  write_file(outside, "sentinel");
  const std::string absolute = tools.root() + "/evil-absolute";
  // Whether a half-made or an old folder stays beside the target.
  auto leftovers = [&] {
    std::string cmd = "/bin/ls -A '" + cache + "' | /bin/grep -q -e '-new-' -e '-old-'";
    return system(cmd.c_str()) == 0;
  };

  // What lands in the pack is the extractors' business: links are unpacked as
  // links, and a name reaching out of the folder is theirs to refuse or strip
  // (ok -1: whatever they answer); nothing is ever written outside it.
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> entries;
    int ok;
    const char* error;  // part of the message
  } cases[] = {
      {"good", {{"pack/", "d"}, {"pack/bin/", "d"}, {"pack/bin/cmake", "x", "#!/bin/sh"}, {"pack/bin/ninja-link", "l", "cmake"}},
       1, ""},
      {"dot-dot", {{"pack/bin/cmake", "x"}, {"pack/../../../evil", "f", "x"}}, -1, ""},
      {"absolute", {{"pack/bin/cmake", "x"}, {absolute, "f", "x"}}, -1, ""},
      {"device", {{"pack/bin/cmake", "x"}, {"pack/dev", "c"}}, 1, ""},
      {"link out", {{"pack/bin/cmake", "x"}, {"pack/bin/out", "l", "../../../outside"}}, 1, ""},
      {"absolute link", {{"pack/bin/cmake", "x"}, {"pack/etc", "l", "/etc"}}, 1, ""},
      {"no cmake", {{"pack/bin/other", "x"}}, 0, "no bin/cmake"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string zip = make_zip(tools.root() + "/" + std::string(c.name) + ".zip", c.entries);
    char err[640] = "";
    bool ok = toolchain_zip_extract(zip.c_str(), (cache + "/offline").c_str(), err, sizeof err);
    if (c.ok >= 0) {
      EXPECT_EQ(ok, c.ok == 1) << err;
    }
    EXPECT_NE(std::string(err).find(c.error), std::string::npos) << err;
    if (ok) {
      EXPECT_TRUE(is_regular_file((cache + "/offline/pack/bin/cmake").c_str()));
    }
    EXPECT_EQ(read_file(outside), "sentinel");
    for (const std::string& escaped : {tools.root() + "/evil", cache + "/evil", absolute})
      EXPECT_NE(access(escaped.c_str(), F_OK), 0) << escaped;
    EXPECT_FALSE(leftovers());
  }
  ASSERT_TRUE(is_regular_file((cache + "/offline/pack/bin/cmake").c_str()));
  // The unpack ran tar first (it fails on a zip here), then unzip, into a fresh folder.
  std::vector<std::string> tar = tools.argv("tar");
  ASSERT_EQ(tar.size(), 5u);
  EXPECT_EQ(tar[0], "-x");
  EXPECT_EQ(tar[1], "-f");
  EXPECT_EQ(tar[3], "-C");
  EXPECT_NE(tar[4].find("/.offline-new-"), std::string::npos);

  // Installing again replaces the whole folder.
  char err[640] = "";
  std::string zip2 = make_zip(tools.root() + "/second.zip", {{"bin/cmake", "x"}, {"kilnkit-toolchain.json", "f", "{}"}});
  ASSERT_TRUE(toolchain_zip_extract(zip2.c_str(), (cache + "/offline").c_str(), err, sizeof err)) << err;
  EXPECT_TRUE(is_regular_file((cache + "/offline/bin/cmake").c_str()));
  EXPECT_FALSE(is_directory((cache + "/offline/pack").c_str()));

  // So is a pack placed in "latest" by hand; a zip that cannot be had leaves it as it is.
  std::string latest = make_pack(cache + "/latest");
  write_file(latest + "/keep", "keep");
  EXPECT_FALSE(toolchain_zip_extract((tools.root() + "/missing.zip").c_str(), latest.c_str(), err, sizeof err));
  EXPECT_EQ(std::string(err), "Toolchain zip not found: " + tools.root() + "/missing.zip");
  EXPECT_EQ(read_file(latest + "/keep"), "keep");
  EXPECT_TRUE(toolchain_zip_extract(zip2.c_str(), latest.c_str(), err, sizeof err)) << err;
  EXPECT_TRUE(is_regular_file((latest + "/kilnkit-toolchain.json").c_str()));
  EXPECT_NE(access((latest + "/keep").c_str(), F_OK), 0);
  EXPECT_FALSE(is_directory((latest + "/python").c_str()));
  EXPECT_FALSE(leftovers());
  remove_tree(latest.c_str());
  remove_tree((cache + "/offline").c_str());

  // toolchain_install from the zip with a tar that reads zips and no unzip at
  // all, then the tools check sees the pack.
  tools.add("tar", "exec /usr/bin/env PATH='" + old_path_ +
                       "' python3 -c 'import sys,zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "
                       "\"$3\" \"$5\"");
  unlink((tools.bin() + "/unzip").c_str());
  unlink((tools.bin() + "/gcc").c_str());
  tools.add("cc");
  const int tar_runs = tools.runs("tar");
  ASSERT_TRUE(toolchain_install(0, zip2.c_str(), err, sizeof err, nullptr, nullptr)) << err;
  EXPECT_EQ(tools.runs("tar"), tar_runs + 1);
  EXPECT_EQ(std::string(toolchain_state().pack.dir), cache + "/offline");
  EXPECT_TRUE(is_regular_file((cache + "/offline/kilnkit-toolchain.json").c_str()));
}

struct ProgressLog {
  std::vector<std::pair<std::string, float>> calls;
  static void record(void* user, const char* text, float fraction) {
    static_cast<ProgressLog*>(user)->calls.push_back({text ? text : "(null)", fraction});
  }
};

TEST_F(ToolchainTest, DownloadNeedsSettingsAndTheDigest) {
  add_archivers();
  tools.add("python3");
  tools.add("cc");
  std::string cache = tools.root() + "/cache";
  setenv("KILNKIT_TOOLCHAIN_CACHE", cache.c_str(), 1);
  std::string good = make_zip(tools.root() + "/pack.zip", {{"bin/cmake", "x"}});
  // curl copies the prepared zip to its -o target.
  tools.add("curl", "while [ $# -gt 1 ]; do [ \"$1\" = -o ] && /bin/cp '" + good + "' \"$2\"; shift; done; exit 0");
  char err[640];
  std::string sha = "";
  {
    FILE* p = popen(("/usr/bin/sha256sum '" + good + "'").c_str(), "r");
    char buf[128] = "";
    ASSERT_TRUE(fgets(buf, sizeof buf, p));
    pclose(p);
    sha = std::string(buf, 64);
  }

  // No settings: no download, the missing tools are named.
  EXPECT_FALSE(toolchain_install(1, nullptr, err, sizeof err, nullptr, nullptr));
  EXPECT_NE(std::string(err).find("cmake was not found"), std::string::npos) << err;
  EXPECT_NE(std::string(err).find("No toolchain download is configured"), std::string::npos) << err;
  EXPECT_EQ(tools.runs("curl"), 0);
  // Mode 0 without a zip.
  EXPECT_FALSE(toolchain_install(0, nullptr, err, sizeof err, nullptr, nullptr));
  EXPECT_STREQ(err,
               "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set "
               "KILNKIT_TOOLCHAIN_DIR. (cmake was not found (no toolchain pack, none on PATH).)");

  // A site without HTTPS, no repository, an address over 511 characters, or a
  // digest that is not 64 digits counts as no setting.
  const std::string long_repo(480, 'r');
  const ToolchainDownloadSettings unset[] = {
      {"http://code.example.invalid", nullptr, "o/r", sha.c_str()},
      {"https://code.example.invalid", nullptr, nullptr, sha.c_str()},
      {"https://code.example.invalid", nullptr, long_repo.c_str(), sha.c_str()},
      {"https://code.example.invalid", nullptr, "o/r", "abc"},
  };
  for (const ToolchainDownloadSettings& u : unset) {
    toolchain_set_download_settings(&u);
    EXPECT_FALSE(toolchain_install(1, nullptr, err, sizeof err, nullptr, nullptr));
    EXPECT_NE(std::string(err).find("No toolchain download is configured"), std::string::npos) << err;
  }
  EXPECT_EQ(tools.runs("curl"), 0);
  const std::string address = "https://code.example.invalid/o/r/releases/latest/download/cmake-clang-v1-linux-x64.zip";
  ToolchainDownloadSettings s = {"https://code.example.invalid/", nullptr, "o/r", sha.c_str()};

  // All settings, but a digest that differs: downloaded without a question,
  // then removed, never unpacked.
  std::string wrong(64, '0');
  s.sha256 = wrong.c_str();
  toolchain_set_download_settings(&s);
  EXPECT_FALSE(toolchain_install(1, nullptr, err, sizeof err, nullptr, nullptr));
  EXPECT_NE(std::string(err).find("does not have the expected SHA-256"), std::string::npos) << err;
  EXPECT_FALSE(is_regular_file((cache + "/dl/cmake-clang-v1-linux-x64.zip").c_str()));
  EXPECT_EQ(tools.runs("unzip"), 0);
  std::vector<std::string> curl = tools.argv("curl");
  EXPECT_EQ(curl, (std::vector<std::string>{"-f", "-s", "-S", "-L", "--proto", "=https", "--proto-redir", "=https",
                                            "--retry", "3", "--retry-delay", "2", "-o",
                                            cache + "/dl/cmake-clang-v1-linux-x64.zip", address}));

  // The right digest: unpacked into "latest", the zip removed, progress as it went.
  s.sha256 = sha.c_str();
  toolchain_set_download_settings(&s);
  ProgressLog log;
  ASSERT_TRUE(toolchain_install(1, nullptr, err, sizeof err, ProgressLog::record, &log)) << err;
  EXPECT_TRUE(is_regular_file((cache + "/latest/bin/cmake").c_str()));
  EXPECT_FALSE(is_regular_file((cache + "/dl/cmake-clang-v1-linux-x64.zip").c_str()));
  ASSERT_GE(log.calls.size(), 4u);
  EXPECT_EQ(log.calls.front().first, "Downloading portable cmake/clang (this is large; one time per machine)\xe2\x80\xa6");
  EXPECT_EQ(log.calls.back().first, "Toolchain ready");
  EXPECT_EQ(log.calls.back().second, 1.0f);

  // Usable tools: modes 0 and 1 return at once whatever zip is given; mode 2 downloads again.
  int before = tools.runs("curl");
  EXPECT_TRUE(toolchain_install(1, "/no/such.zip", err, sizeof err, nullptr, nullptr));
  EXPECT_TRUE(toolchain_install(0, "/no/such.zip", err, sizeof err, nullptr, nullptr));
  EXPECT_EQ(tools.runs("curl"), before);
  ASSERT_TRUE(toolchain_install(2, nullptr, err, sizeof err, nullptr, nullptr)) << err;
  EXPECT_EQ(tools.runs("curl"), before + 1);
  // An update without a configured download does not call the usable tools missing.
  const ToolchainDownloadSettings none = {};
  toolchain_set_download_settings(&none);
  EXPECT_FALSE(toolchain_install(2, nullptr, err, sizeof err, nullptr, nullptr));
  EXPECT_EQ(std::string(err).rfind("No toolchain download is configured in this build", 0), 0u) << err;
  toolchain_set_download_settings(&s);

  // curl failing names its exit code.
  tools.add("curl", "exit 22");
  EXPECT_FALSE(toolchain_install(2, nullptr, err, sizeof err, nullptr, nullptr));
  EXPECT_STREQ(err,
               "Toolchain download failed (curl exit 22). Check your network, or pick a cmake-clang-v1 zip you "
               "downloaded.");

  // No cache at all.
  unsetenv("KILNKIT_TOOLCHAIN_CACHE");
  unsetenv("HOME");
  EXPECT_FALSE(toolchain_install(2, nullptr, err, sizeof err, nullptr, nullptr));
  EXPECT_STREQ(err, "No writable toolchain cache (set KILNKIT_TOOLCHAIN_CACHE).");
}

TEST_F(ToolchainTest, UpdateCheckComparesWithTheReleaseTag) {
  std::string pack = make_pack(tools.root() + "/pack");
  write_file(pack + "/kilnkit-toolchain.json", "{\"name\":\"cmake-clang-v1\",\"version\":\"1.2\"}\n");
  setenv("KILNKIT_TOOLCHAIN_DIR", pack.c_str(), 1);
  std::string cache = tools.root() + "/cache";
  setenv("KILNKIT_TOOLCHAIN_CACHE", cache.c_str(), 1);
  tools.add("curl",
            "while [ $# -gt 1 ]; do [ \"$1\" = -o ] && printf '{\"tag_name\":\"v1.3\"}' > \"$2\"; shift; done");
  char installed[32], latest[32];
  EXPECT_FALSE(toolchain_update_check(installed, sizeof installed, latest, sizeof latest));  // no address set
  EXPECT_STREQ(installed, "1.2");
  ToolchainDownloadSettings s = {nullptr, "https://api.example.invalid", "o/r", nullptr};
  toolchain_set_download_settings(&s);
  EXPECT_TRUE(toolchain_update_check(installed, sizeof installed, latest, sizeof latest));
  EXPECT_STREQ(latest, "v1.3");
  EXPECT_FALSE(is_regular_file((cache + "/dl/latest.json").c_str()));
  std::vector<std::string> curl = tools.argv("curl");
  ASSERT_GE(curl.size(), 4u);
  EXPECT_EQ(curl.back(), "https://api.example.invalid/repos/o/r/releases/latest");
  EXPECT_NE(std::find(curl.begin(), curl.end(), "--max-time"), curl.end());
}

}  // namespace
