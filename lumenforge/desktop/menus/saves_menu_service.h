// The frozen-guest menus' view of the saves library: the SAVE STATES menu and
// the rewind filmstrip as a SavesMenuService.
#pragma once
#include <cstdint>

struct SavesMenuService;

const SavesMenuService* saves_menu_service(void);

