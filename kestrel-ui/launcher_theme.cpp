// Launcher colour sets.
#include "kestrel-ui/launcher_theme.h"

#include <cstring>

// Writes every field of the theme, so the caller may pass an uninitialised one. The default set
// always goes in first, and a system then replaces only the colours that differ.
void kui_theme_for_system(LauncherTheme* t, const char* system_id) {
  if (!t) return;
  // The default set: deep blue panels, warm accent.
  t->background = {0.055f, 0.066f, 0.102f, 1.0f};
  t->panel = {0.090f, 0.106f, 0.157f, 1.0f};
  t->panel_hovered = {0.137f, 0.161f, 0.235f, 1.0f};
  t->control = {0.161f, 0.188f, 0.271f, 1.0f};
  t->control_hovered = {0.216f, 0.255f, 0.365f, 1.0f};
  t->border = {0.255f, 0.290f, 0.400f, 1.0f};
  t->accent_dim = {0.541f, 0.353f, 0.157f, 1.0f};
  t->accent2 = {1.000f, 0.741f, 0.353f, 1.0f};
  t->text = {0.925f, 0.937f, 0.965f, 1.0f};
  t->text_muted = {0.580f, 0.612f, 0.690f, 1.0f};
  t->item_spacing = 8;
  t->row_padding = 16;
  t->window_padding = 24;
  t->rounding = 6;
  t->window_rounding = 14;
  t->row_height = 44;
  // The match is exact and case-sensitive; "snes" changes the two accents and keeps the panels,
  // text and metrics.
  if (system_id && strcmp(system_id, "snes") == 0) {
    // The console's purple buttons.
    t->accent_dim = {0.329f, 0.247f, 0.502f, 1.0f};
    t->accent2 = {0.741f, 0.651f, 1.000f, 1.0f};
  }
}
