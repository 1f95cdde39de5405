add_test_rom(test_coproc NAME coproc_chip_programs SOURCES chip_programs.s BANKS 4)
foreach(board superfx sa1 cx4 dsp1 sdd1)
  add_test_rom(test_coproc NAME coproc_board_${board} SOURCES board_host.s BANKS 4 BOARD ${board} EXP_RAM_KB 64)
endforeach()
add_test_rom(test_coproc NAME coproc_board_lorom SOURCES board_host.s BANKS 4 SRAM_KB 64)
# Headers naming chips this build does not model.
add_test_rom(test_coproc NAME coproc_board_unknown_nibble SOURCES board_host.s BANKS 4 CART_TYPE 0x23)
add_test_rom(test_coproc NAME coproc_board_custom SOURCES board_host.s BANKS 4 CART_TYPE 0xF5 SUB_TYPE 0x01)
add_test_rom(test_coproc NAME coproc_board_dsp_refused SOURCES board_host.s BANKS 4 CART_TYPE 0x05)
