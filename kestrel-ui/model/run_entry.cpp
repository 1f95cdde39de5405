// The launcher run entry and the netplay hand-off.
#include "kestrel-ui/model/run_entry.h"

#include "kestrel-ui/input/hotkeys.h"
#include "kestrel-ui/input/line_reader.h"
#include "kestrel-ui/model/assets_and_flags.h"
#include "kestrel-ui/model/content_import.h"
#include "kestrel-ui/model/file_picker.h"
#include "kestrel-ui/model/host_config_ini.h"
#include "kestrel-ui/model/identification.h"
#include "kestrel-ui/model/launcher_job.h"
#include "kestrel-ui/model/model_init.h"
#include "kestrel-ui/model/remembered_paths.h"
#include "kestrel-ui/model/text_util.h"
#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/base/checked_file_read.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

char g_rebuilt[512];
KuiUiLoop g_ui_loop;

// A decimal number and nothing after it but blanks: no sign or blank before it.
bool window_value(const char* text, int* out) {
  if (*text < '0' || *text > '9') return false;
  char* end;
  long v = strtol(text, &end, 10);
  if (end == text || v < 200 || v > 16384) return false;
  for (; *end; ++end)
    if (!strchr("\t\n\r ", *end)) return false;
  *out = int(v);
  return true;
}

// The window file beside the host's config path. A run given no config path
// starts at the default size and keeps no window file.
std::string window_file_path(const LauncherHostConfig* h) {
  if (!h || !h->config_path || !*h->config_path) return "";
  std::string cp = h->config_path;
  size_t cut = cp.find_last_of("/\\");
  std::string p = (cut == std::string::npos ? std::string() : cp.substr(0, cut + 1)) + "launcher-window.ini";
  return p.size() < 1024 ? p : "";
}

void write_status(const std::string& record, const char* why) {
  std::string path = record + ".status";
  if (path.size() > 1099) return;
  std::string text;
  if (!why) {
    text = "{\"ok\":true}\n";
  } else {
    text = "{\"ok\":false,\"why\":\"";
    for (const char* p = why; *p; ++p) {
      unsigned char c = (unsigned char)*p;
      if (c < 0x20)
        text += ' ';
      else if (c == '"' || c == '\\')
        text += '\\', text += char(c);
      else
        text += char(c);
    }
    text += "\"}\n";
  }
  // The status file itself is emptied and written, never replaced: whoever
  // started the game may hold it open, watch it or read it through a FIFO. A
  // FIFO nobody reads, a folder or a socket is skipped rather than waited on.
  FILE* f = output_file_open(path.c_str());
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  output_file_close(f);
}

int netplay_handoff(const char* env, LauncherSettings* settings, const LauncherHostConfig* h, const char* game,
                    char* result, size_t result_size) {
  char record_path[1024];
  kui_copy_str(record_path, sizeof record_path, env);
  unsetenv("RECOMP_NETPLAY_LAUNCH");
  char reason[512] = "";
  auto fail = [&](const char* why) {
    fprintf(stderr, "netplay handoff: %s\n", why);
    write_status(record_path, why);
    return 1;
  };
  NetplayServiceTable* net = h ? h->netplay_services : nullptr;
  if (!net || !net->accept_launch || !net->take_launch)
    return fail("this build of the game cannot start a match it did not negotiate itself; update the game");
  FileReadCheck check;
  size_t size = 0;
  uint8_t* bytes = file_read_checked(record_path, 4194304, &size, &check);
  // A FIFO, folder or device has no size: it is never read (a FIFO would
  // wait for a writer) and counts as a record of unknown size.
  if (!bytes && check.status != FILE_READ_TOO_LARGE && check.status != FILE_READ_NOT_REGULAR)
    return fail((std::string("cannot read the launch record ") + record_path).c_str());
  if (!bytes || size == 0) {
    free(bytes);
    return fail((std::string("the launch record ") + record_path + " is empty or too large").c_str());
  }
  std::string text(reinterpret_cast<const char*>(bytes), size);
  free(bytes);
  if (net->accept_launch(net->user_data, text.c_str(), reason, sizeof reason) != 0) {
    reason[sizeof reason - 1] = 0;
    return fail(reason[0] ? reason : "the game refused the launch record");
  }
  NetplayMatchRecord match{};
  if (!net->take_launch(net->user_data, &match) || !match.active) {
    const char* e = net->last_lobby_error ? net->last_lobby_error(net->user_data) : nullptr;
    bool has = e && *e;
    char why[512];
    snprintf(why, sizeof why, "the game could not settle the match%s%s", has ? ": " : "", has ? e : "");
    return fail(why);
  }
  const KestrelLauncherCModProvider* mods = h->mod_provider;
  if (mods && mods->apply_lobby && !mods->apply_lobby(mods->user_data, game ? game : ""))
    return fail("the game's mods could not be cleared for the match");
  if (net->launch_taken) net->launch_taken(net->user_data);
  if (settings) settings->f.NetplayMatch = match;
  if (result && result_size) kui_copy_str(result, result_size, game ? game : "");
  fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record_path, match.session, match.slot);
  write_status(record_path, nullptr);
  return 0;
}

}  // namespace

bool kui_window_file_read(const char* path, int* width, int* height) {
  *width = *height = 0;
  // Read line by line whatever its size (never a FIFO waited on).
  if (!path || !*path) return false;
  kui_file_buffer_lines(path, 256, [&](const std::string& piece) {
    const char* line = piece.c_str();
    if (!strncmp(line, "logical_width=", 14) && !window_value(line + 14, width)) *width = 0;
    if (!strncmp(line, "logical_height=", 15) && !window_value(line + 15, height)) *height = 0;
  });
  return *width > 0 && *height > 0;
}

void kui_window_file_write(const char* path, int width, int height) {
  if (!path || !*path) return;
  char text[160];
  int n = snprintf(text, sizeof text, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                   width, height);
  // Written in place, as the user keeps it: their own link is written
  // through and a folder they may not write still takes it; a cut-short file
  // only reads as the default size. Never a FIFO, which would hold up the exit.
  file_publish(path, text, size_t(n),
               FILE_PUBLISH_THROUGH_OWN_LINK | FILE_PUBLISH_AS_OPENED_FOR_WRITING | FILE_PUBLISH_IN_PLACE, nullptr, 0);
}

bool kui_rebuilt_program_path(char* out, size_t size) {
  if (!out || !size || !g_rebuilt[0]) return false;
  kui_copy_str(out, size, g_rebuilt);
  return true;
}

int kui_launcher_main(SDL_Window* attach, const char* title, LauncherSettings* settings,
                      const LauncherHostConfig* host, const char* base_dir, const char* game_path, char* result,
                      size_t result_size) {
  g_rebuilt[0] = 0;
  if (kui_picker_selftest()) return 2;
  const char* netplay = getenv("RECOMP_NETPLAY_LAUNCH");
  if (netplay && *netplay) return netplay_handoff(netplay, settings, host, game_path, result, result_size);
  kui_boot_timing_mark("kui:run_window:enter");

  LauncherWindow window;
  std::string window_file;
  if (attach) {
    if (!kui_window_attach(&window, attach)) return 2;
  } else {
    int w = 1100, h = 880;
    window_file = window_file_path(host);
    int fw, fh;
    if (!window_file.empty() && kui_window_file_read(window_file.c_str(), &fw, &fh)) w = fw, h = fh;
    if (!kui_window_open(&window, title ? title : "Launcher", w, h)) return 2;
    if (host) kui_window_set_icon(&window, host->icon_path);
  }
  if (!host || !host->opened_in_game) kui_import_host_config(settings, host);

  // The model's heap parts (review rows, the DLC report) go with it.
  struct ModelDeleter {
    void operator()(LauncherModel* m) const {
      kui_model_release(m);
      delete m;
    }
  };
  std::unique_ptr<LauncherModel, ModelDeleter> model(new LauncherModel());
  kui_model_init(model.get(), settings, host, game_path);
  model->host_uses_config_ini = kui_host_uses_config_ini(host);
  kui_input_setup(&model->input, host ? host->config_path : nullptr, host ? host->input_path : nullptr);
  LauncherSettings before = model->settings;
  kui_boot_timing_mark("kui:model+binds_ready");

  char assets[4096] = "";
  size_t assets_len = base_dir && *base_dir ? kui_assets_dir(base_dir, assets, sizeof assets) : 0;
  if (!kui_theme_file_loaded() && assets_len > 0) {
    std::string ini = std::string(assets) + "/theme_game.ini";
    if (ini.size() < 4200) kui_theme_load_file(ini.c_str());
  }
  LauncherTheme theme;
  kui_theme_for_system(&theme, host ? host->system_id : nullptr);

  // The screens find their assets under the base directory when it holds an
  // assets folder; otherwise (the host's "." in a working folder away from the
  // program) they keep looking beside the executable.
  bool has_assets = assets_len >= 7 && strcmp(assets + assets_len - 7, "/assets") == 0;
  if (g_ui_loop.set_assets_root) g_ui_loop.set_assets_root(has_assets ? base_dir : nullptr);
  int r = g_ui_loop.run ? g_ui_loop.run(g_ui_loop.user, &window, model.get(), &theme) : 2;
  if (g_ui_loop.set_assets_root) g_ui_loop.set_assets_root(nullptr);
  // A run never returns while its job thread lives: the job record is the
  // process's, and the next run would start over it. Events keep being
  // handled meanwhile, so a job that hands the main thread a question (a
  // message box) gets its answer instead of waiting for ever.
  kui_job_wait_idle(model.get(), [] { SDL_PumpEvents(); });

  if (!attach && !window_file.empty() && window.logical_width >= 200 && window.logical_width <= 16384 &&
      window.logical_height >= 200 && window.logical_height <= 16384)
    kui_window_file_write(window_file.c_str(), window.logical_width, window.logical_height);
  kui_window_close(&window);
  kui_boot_timing_mark("kui:platform_closed");
  if (model->disc_needs_other_build) return 4;
  kui_model_export_settings(model.get(), settings);
  kui_export_host_config(&model->settings, &before, host);
  if (r == 1 || r == 3) {
    if (result && result_size) {
      const char* p = kui_effective_rom_path(model.get());
      kui_copy_str(result, result_size, *p ? p : game_path ? game_path : "");
    }
    if (r == 1) return 0;
    if (model->built_program_path[0]) kui_copy_str(g_rebuilt, sizeof g_rebuilt, model->built_program_path);
    return 3;
  }
  if (settings) memset(&settings->f.NetplayMatch, 0, sizeof settings->f.NetplayMatch);
  return 1;
}

int kui_run_launcher(const char* title, LauncherSettings* settings, const LauncherHostConfig* host,
                     const char* base_dir, const char* game_path, char* result, size_t result_size) {
  return kui_launcher_main(nullptr, title, settings, host, base_dir, game_path, result, result_size);
}

int kui_run_launcher_attached(SDL_Window* host_window, const char* title, LauncherSettings* settings,
                              const LauncherHostConfig* host, const char* base_dir, const char* game_path,
                              char* result, size_t result_size) {
  if (!host_window) return 2;
  return kui_launcher_main(host_window, title, settings, host, base_dir, game_path, result, result_size);
}

void kui_set_ui_loop(const KuiUiLoop* loop) { g_ui_loop = loop ? *loop : KuiUiLoop{}; }
