add_test_rom(test_ppu NAME ppu_hd_capture_modes SOURCES hd_capture_modes.s)
add_test_rom(test_ppu NAME ppu_sprite_field SOURCES sprite_field.s)
add_test_rom(test_ppu NAME ppu_line_gradient SOURCES line_gradient.s)
add_test_rom(test_ppu NAME ppu_line_scroll_mode7 SOURCES line_scroll_mode7.s)
