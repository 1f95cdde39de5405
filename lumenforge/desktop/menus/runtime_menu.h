// The in-game settings menu drawn as a Dear ImGui window over the running game,
// and its toast while the menu is closed. Call between ImGui::NewFrame and
// ImGui::Render with the menu model.
#pragma once

struct RuntimeSettingsMenu;
struct LauncherTheme;
struct LauncherColor;
struct ImVec4;

void runtime_menu_overlay_draw(RuntimeSettingsMenu* menu);

// Steps of a frame (the overlay's own window must be current).
void runtime_menu_draw_sections(RuntimeSettingsMenu* menu, const LauncherTheme* theme, bool enter_on_click);
void runtime_menu_draw_rows(RuntimeSettingsMenu* menu, const LauncherTheme* theme, bool touch, float scale);
void runtime_menu_draw_toast(RuntimeSettingsMenu* menu, const LauncherTheme* theme);
void runtime_menu_scroll_to_row(bool changed);
ImVec4 theme_color_alpha(const LauncherColor& colour, float factor);

// The value text of a row as the overlay shows it ("On", "Off", an option name,
// "%d", "OPEN", the text or "(not set)", "Unavailable").
void runtime_menu_value_text(const RuntimeSettingsMenu* menu, int index, char* out, int capacity);

// ---- The desktop host's use of the overlay ----
union SDL_Event;
struct SDL_Window;
// Sets up ImGui over the window: the SDL3 platform back end and, with the OpenGL
// presenter, the OpenGL3 renderer back end (drawn before each swap). Under the
// SDL presenter the overlay is not available (logged once). True when ready.
bool runtime_menu_host_init(SDL_Window* window, bool opengl_presenter);
void runtime_menu_host_shutdown(void);
// F1 opens and closes the settings overlay; while it is open every keyboard,
// mouse and text event goes to it (true: consumed).
bool runtime_menu_host_event(const SDL_Event* event);
bool runtime_menu_host_open(void);
void runtime_menu_host_toggle(void);
// The host's menu model (pages over the host configuration).
RuntimeSettingsMenu* runtime_menu_host_model(void);
