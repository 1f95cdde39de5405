// The default config.ini text and its fallback writer.
#include "lumenforge/desktop/config/default_config.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"

static const char kDefaultConfig[] =
    "[General]\n"
    "# Automatically save state on quit and reload on start\n"
    "Autosave = 0\n"
    "\n"
    "# Disable the SDL_Delay that happens each frame (slightly better\n"
    "# perf if your display is set to exactly 60hz)\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "[Graphics]\n"
    "# Window size (Auto or WidthxHeight)\n"
    "WindowSize = Auto\n"
    "\n"
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n"
    "Fullscreen = 0\n"
    "\n"
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
    "WindowScale = 3\n"
    "\n"
    "# Use the optimized SNES PPU implementation\n"
    "NewRenderer = 1\n"
    "\n"
    "# Don't keep the aspect ratio\n"
    "IgnoreAspectRatio = 0\n"
    "\n"
    "# Remove the sprite limits per scan line\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 512\n"
    "\n"
    "[KeyMap]\n"
    "# This section is for system-level shortcuts (save/load state,\n"
    "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
    "# in keybinds.ini next to the executable.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n"
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Screenshot = PrintScreen\n"
    "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
    "# when plugged in. Set to false to force keyboard-only.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "\n"
    "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n"
    "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n";

static_assert(sizeof kDefaultConfig - 1 == DEFAULT_CONFIG_TEXT_LENGTH, "default config.ini text size");

const char* builtin_default_config_text(void) { return kDefaultConfig; }

const char* default_config_text(void) {
  const DesktopDescriptor* d = desktop_descriptor();
  if (d && d->config_text && *d->config_text) return d->config_text;
  if (!d || !d->alt_default_hotkeys) return kDefaultConfig;
  static char alt[2137];
  if (!alt[0]) {
    const char* from = strstr(kDefaultConfig, "SaveStateMenu = F11\n");
    const char* to = strstr(kDefaultConfig, "Save = Shift+F1");
    snprintf(alt, sizeof alt, "%.*s%s%s", (int)(from - kDefaultConfig), kDefaultConfig,
             "SaveStateMenu = F7\nRewind = F8\nScreenshot = PrintScreen\n"
             "Load = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n",
             to);
  }
  return alt;
}

bool default_config_create(const char* path) {
  const char* text = default_config_text();
  // Only where no file of that name stands: one that could not be read (a
  // folder, a FIFO, a file without read permission) is the user's and is
  // never replaced by the defaults. Created there and written, so a drive
  // without hard links (FAT, exFAT, many FUSE mounts) takes it too.
  return file_publish(path, text, strlen(text), FILE_PUBLISH_NEW | FILE_PUBLISH_IN_PLACE, nullptr, 0);
}

void write_default_config_next_to(const char* program_path) {
  if (!program_path) return;
  size_t cut = 0;
  for (size_t i = 0; program_path[i]; i++)
    if (program_path[i] == '/' || program_path[i] == '\\') cut = i;
  if (cut == 0 && program_path[0] != '/' && program_path[0] != '\\') return;
  if (cut > 1011) return;
  // A program at the root ("/prog") has the root as its folder: the file is
  // "/config.ini" and the change of folder goes to "/" (an empty folder name
  // could not be changed into).
  char dir[1024];
  snprintf(dir, sizeof dir, "%.*s", (int)cut, program_path);
  char path[1040];
  snprintf(path, sizeof path, "%s/config.ini", dir);
  if (cut == 0) snprintf(dir, sizeof dir, "/");
  if (!default_config_create(path)) {
    fprintf(stderr, "Warning: could not write default config.ini to %s\n", path);
    return;
  }
  printf("[config.ini] Generated %s\n", path);
  if (chdir(dir) != 0) fprintf(stderr, "Warning: could not chdir to %s\n", dir);
}
