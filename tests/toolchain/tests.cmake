add_test_rom(test_toolchain NAME toolchain_lorom SOURCES lorom.s BANKS 2)
add_test_rom(test_toolchain NAME toolchain_hirom SOURCES hirom.s HIROM BANKS 2)
