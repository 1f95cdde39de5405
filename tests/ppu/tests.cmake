add_test_rom(test_ppu NAME ppu_hd_capture_modes SOURCES hd_capture_modes.s)
add_test_rom(test_ppu NAME ppu_sprite_field SOURCES sprite_field.s)
