# The same minimal program as a LoROM and as a HiROM image.
add_test_rom(test_toolchain NAME toolchain_lorom SOURCES minimal.s BANKS 2)
add_test_rom(test_toolchain NAME toolchain_hirom SOURCES minimal.s HIROM BANKS 2)
# The minimal program on each coprocessor board.
foreach(board superfx sa1 cx4 dsp1 sdd1)
  add_test_rom(test_toolchain NAME toolchain_board_${board} SOURCES minimal.s BANKS 4 BOARD ${board} EXP_RAM_KB 64)
endforeach()
