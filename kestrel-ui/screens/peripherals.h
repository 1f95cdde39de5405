// The controller page's "Peripherals" section: an emulated device per port
// the host declares, with its kind and its storage image.
#pragma once
#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/launcher_theme.h"

struct LauncherModel;

void draw_peripherals(LauncherModel* m, const LauncherTheme& theme);
void request_peripheral_image(LauncherModel* m, int row, KestrelLauncherCPeripheralConfig config);
// Picking kind k of a row: attaches at once or asks for the image first.
void kui_peripheral_choose_kind(LauncherModel* m, int row, int kind);
