#include "kestrel-ui/screens/peripherals.h"

void draw_peripherals(LauncherModel*, const LauncherTheme&) {}
void request_peripheral_image(LauncherModel*, int, KestrelLauncherCPeripheralConfig) {}
void kui_peripheral_choose_kind(LauncherModel*, int, int) {}
