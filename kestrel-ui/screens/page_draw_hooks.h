// Installs the draw functions of the dashboard's game, controller and save pages,
// the settings view's video and audio pages and the controller configuration
// page into the page hooks (the caller installs the whole set).
#pragma once
#include "kestrel-ui/model/page_registry.h"

void kui_page_draw_hooks(KuiLauncherPageHooks* hooks);
