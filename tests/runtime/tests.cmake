add_test_rom(test_runtime NAME runtime_routines SOURCES routines.s BANKS 2)
