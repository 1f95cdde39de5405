// The pictures the launcher loads once a run from its assets folder (box art
// into the cover texture, brand mark, platform badge, the memory card, and
// through their own owners the pads, the host's controller-type rows and fixed
// controller, the Transfer Pak's cartridges, verdict icons, cover and flag
// sheet; the game panel's source picture is emptied), and freeing the
// textures before the GL context goes (the flag sheet, which has no texture of
// its own, stays until a new one replaces it). A picture that cannot be loaded
// stays empty and the screens draw without it.
#pragma once
#include "kestrel-ui/model/launcher_textures.h"

struct LauncherModel;

struct KuiLauncherPictures {
  LauncherTexture brand;
  LauncherTexture badge;
  LauncherTexture memcard;
};
extern KuiLauncherPictures kui_pictures;

struct LauncherHostConfig;
// The box art the host names, or the default picture when it names none (a
// null or empty path).
const char* kui_boxart_asset(const LauncherHostConfig* host);
void kui_launcher_pictures_load(LauncherModel* m);
void kui_launcher_pictures_free();
// Whether a pad picture needs its first pixel's colour keyed out: anything
// but a PNG or a 32-bit TGA, and a file that is short or cannot be opened.
bool kui_pad_picture_needs_key(const char* path);
