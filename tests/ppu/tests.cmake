add_test_rom(test_ppu NAME ppu_hd_capture_modes SOURCES hd_capture_modes.s)
