/*
 * Runs a blocking loop that shows a startup window until the caller's status function returns
 * non-zero, and hands that value back. A pass collects events, asks for the status, then draws and
 * swaps. Cancelling closes nothing by itself: it sets a flag that stays set and is passed to the
 * status function, which decides when to end. Theme, assets root and ImGui context are set up for
 * this window and torn down before returning.
 */
#include "kestrel-ui/screens/loading_screen.h"

#include "kestrel-ui/input/debug_script.h"
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/launcher_textures.h"
#include "kestrel-ui/model/launcher_theme.h"
#include "kestrel-ui/model/launcher_window.h"
#include "kestrel-ui/model/text_util.h"
#include "kestrel-ui/screens/asset_paths.h"
#include "kestrel-ui/screens/background_art.h"
#include "kestrel-ui/screens/fonts.h"
#include "kestrel-ui/screens/launcher_pictures.h"
#include "kestrel-ui/screens/script_callback.h"
#include "kestrel-ui/screens/widget_kit.h"

#include <glad/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <string>

int kui_startup_loading_screen(const char* title, const LauncherHostConfig* host, const char* assets_root,
                               KuiLoadingStatusFn status_fn, void* user) {
  if (!status_fn) return -1;
  LauncherWindow w{};
  if (!kui_window_open(&w, title, 760, 540)) {
    // With no window to show, the caller is told to cancel every 16 ms until it answers. Its
    // answer is dropped and -1 returned.
    for (;;) {
      char buf[256] = "";
      if (status_fn(user, 1, buf, sizeof buf)) return -1;
      SDL_Delay(16);
    }
  }
  if (host) kui_window_set_icon(&w, host->icon_path);
  kui_set_assets_root(assets_root);
  LauncherTheme theme;
  kui_theme_for_system(&theme, host ? host->system_id : nullptr);
  // Points at a local variable, so it has to be reset to null before this function returns.
  kui_active_theme = &theme;
  IMGUI_CHECKVERSION();
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui_ImplSDL3_InitForOpenGL(w.window, w.gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  std::string box = kui_asset_path(kui_boxart_asset(host));
  LauncherTexture art = kui_texture_load(box.c_str());
  std::string fonts[4];
  for (int i = 0; i < 4; ++i) fonts[i] = kui_asset_path(kui_font_files[i]);
  const char* script = getenv("VEZ_LOADING_SCRIPT");
  bool scripted = script && *script;
  if (scripted) kui_debug_script_parse(script);
  // No real display scale is negative, so the first pass loads the fonts. Later passes reload them
  // when the scale changes, before NewFrame, since ImGui may already be using them after it.
  float fonts_scale = -1;
  bool cancel = false;
  int result = 0;
  for (;;) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      ImGui_ImplSDL3_ProcessEvent(&e);
      if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) cancel = true;
    }
    cancel = cancel || w.close_requested;
    char status[256] = "";
    // A press of Cancel below reaches this call on the next pass. The window stays up, showing the
    // cancelling text, until the result is non-zero.
    result = status_fn(user, cancel, status, sizeof status);
    if (result) break;
    kui_window_update_scale(&w);
    if (w.display_scale != fonts_scale) {
      fonts_scale = w.display_scale;
      kui_load_fonts(theme, fonts[0].c_str(), fonts[1].c_str(), fonts[2].c_str(), fonts[3].c_str(), fonts_scale);
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    kui_update_imgui_display(&w);
    ImGui::NewFrame();
    ImGuiViewport* vp = ImGui::GetMainViewport();
    kui_draw_background_art(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(std::min(vp->Size.x - 32, 560.0f), 0));
    ImGui::Begin("##game_startup", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings);
    if (art.name && art.width > 0 && art.height > 0) {
      // The smaller ratio fits the art into 220 x 240 without distortion: 440 x 720 gives min(0.5,
      // 0.333), about 147 x 240. Smaller art is enlarged the same way.
      float s = std::min(220.0f / art.width, 240.0f / art.height);
      ImGui::Image(ImTextureRef(static_cast<ImTextureID>(art.name)), ImVec2(art.width * s, art.height * s));
    }
    ImGui::TextUnformatted(title ? title : "Nintendo 64");
    ImGui::Spacing();
    ImGui::TextWrapped("%s", status[0] ? status : "Starting game\xE2\x80\xA6");
    // A negative fraction makes ImGui draw an indeterminate bar, and the running time moves it.
    ImGui::ProgressBar(-static_cast<float>(ImGui::GetTime()), ImVec2(-FLT_MIN, 12), "");  // the full width
    if (cancel)
      ImGui::TextUnformatted("Canceling startup\xE2\x80\xA6");
    else if (ImGui::Button("Cancel"))
      cancel = true;
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, w.pixel_width, w.pixel_height);
    glClearColor(theme.background.r, theme.background.g, theme.background.b, theme.background.a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Called after drawing and before the swap, while the back buffer still holds the finished
    // frame.
    if (kui_script_callback) kui_script_callback(kui_script_user_data, nullptr, &w, 1);
    if (scripted && kui_debug_script_poll(w.window)) cancel = true;
    kui_window_swap(&w);
    SDL_Delay(16);
  }
  // The texture and the back ends need the GL context, so the window that owns it is closed last.
  kui_texture_free(&art);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext(ctx);
  kui_active_theme = nullptr;
  kui_set_assets_root(nullptr);
  kui_window_close(&w);
  return result;
}
