add_test_rom(test_savestate NAME savestate_busy SOURCES busy.s)
