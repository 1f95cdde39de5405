add_test_rom(test_coproc NAME coproc_chip_programs SOURCES chip_programs.s BANKS 4)
