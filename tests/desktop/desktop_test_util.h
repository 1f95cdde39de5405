// Helpers for the desktop host tests: a private temporary folder, file helpers.
#pragma once
#if __has_include(<SDL3/SDL.h>)
#include <SDL3/SDL.h>
#define DESKTOPTEST_SDL 1
#endif
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace desktoptest {

// Creates a fresh folder under TMPDIR and removes it again.
class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/starward-desktop-XXXXXX";
    path_.assign(t);
    if (!mkdtemp(path_.data())) ADD_FAILURE() << "mkdtemp failed";
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs the body with the working directory moved to dir, then moves back.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : "/";
    if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
  }
  ~ScopedChdir() {
    if (chdir(old_.c_str()) != 0) {
    }
  }

 private:
  std::string old_;
};

inline void write_text(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

inline std::string read_text(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

inline bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Folders with 100-character names, each in the one before, below base until
// the path is at least length characters long (past what a 1,024-byte buffer
// holds); the deepest one.
inline std::string deep_folder(const std::string& base, size_t length) {
  std::string deep = base;
  for (int i = 0; deep.size() < length; i++) {
    deep += "/" + std::string(100, char('a' + i % 26));
    if (mkdir(deep.c_str(), 0755) != 0) ADD_FAILURE() << "mkdir " << deep;
  }
  return deep;
}

// Settings for a headless capture on the dummy video driver: SDL's software
// presenter (the OpenGL one, the program's default, needs a driver with OpenGL
// and gives up when the window cannot have it).
inline constexpr char kSoftwarePresenter[] = "[Graphics]\nRenderer = software\n";

#ifdef STARWARD_EXE
// A copy of the program in folder, so that the files it keeps beside itself
// (rom.cfg, keybinds.ini) are the test's.
inline std::string program_copy(const std::string& folder) {
  const std::string exe = folder + "/starward";
  write_text(exe, read_text(STARWARD_EXE));
  chmod(exe.c_str(), 0755);
  return exe;
}
#endif

// The names in a folder, sorted (without "." and "..").
inline std::vector<std::string> folder_names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Runs body in a child in cwd with the headless environment (dummy video and
// audio drivers, the log on the console, env on top); body's result is the
// child's exit status. Returns it, or 128 + the signal that ended the child.
inline int run_headless_child(const std::string& cwd, const std::function<int()>& body,
                              const std::vector<std::pair<std::string, std::string>>& env = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(97);
    // SDL keeps its own copy of the environment once a test in this process
    // has used it: the child sets both.
    auto set = [](const char* name, const char* value) {
      setenv(name, value, 1);
#ifdef DESKTOPTEST_SDL
      SDL_SetEnvironmentVariable(SDL_GetEnvironment(), name, value, true);
#endif
    };
    set("SDL_VIDEODRIVER", "dummy");
    set("SDL_AUDIO_DRIVER", "dummy");
    set("LUMENFORGE_LOG_CONSOLE", "1");
    for (const auto& e : env) set(e.first.c_str(), e.second.c_str());
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Replaces the child with args[0] run with args; 95 when it cannot start.
inline int exec_args(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  return 95;
}

// Runs args[0] with args headless in cwd, its output and errors in log.
inline int run_headless(const std::string& cwd, const std::vector<std::string>& args, const std::string& log,
                        const std::vector<std::pair<std::string, std::string>>& env = {}) {
  return run_headless_child(
      cwd,
      [&] {
        // Both appending: neither stream writes over what the other wrote.
        if (!freopen(log.c_str(), "w", stdout) || !freopen(log.c_str(), "a", stdout) ||
            !freopen(log.c_str(), "a", stderr))
          return 96;
        return exec_args(args);
      },
      env);
}

}  // namespace desktoptest
