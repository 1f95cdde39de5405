# The coprocessors live in their own library until the machine reaches them
# through their operations tables.
target_link_libraries(${_t} PRIVATE lumenforge_coproc)
add_test_rom(test_coproc NAME coproc_chip_programs SOURCES chip_programs.s BANKS 4)
