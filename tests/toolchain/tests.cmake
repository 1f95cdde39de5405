# The same minimal program as a LoROM and as a HiROM image.
add_test_rom(test_toolchain NAME toolchain_lorom SOURCES minimal.s BANKS 2)
add_test_rom(test_toolchain NAME toolchain_hirom SOURCES minimal.s HIROM BANKS 2)
