add_test_rom(test_coproc NAME coproc_chip_programs SOURCES chip_programs.s BANKS 4)
foreach(board superfx sa1 cx4 dsp1 sdd1)
  add_test_rom(test_coproc NAME coproc_board_${board} SOURCES board_host.s BANKS 4 BOARD ${board} EXP_RAM_KB 64)
endforeach()
add_test_rom(test_coproc NAME coproc_board_lorom SOURCES board_host.s BANKS 4 SRAM_KB 64)
# LoROM chip boards with battery RAM, outside the chip's windows.
foreach(board dsp1 sdd1)
  add_test_rom(test_coproc NAME coproc_board_${board}_sram SOURCES board_host.s BANKS 4 BOARD ${board} SRAM_KB 8)
endforeach()
# Headers naming chips this build does not model.
add_test_rom(test_coproc NAME coproc_board_unknown_nibble SOURCES board_host.s BANKS 4 CART_TYPE 0x23)
add_test_rom(test_coproc NAME coproc_board_custom SOURCES board_host.s BANKS 4 CART_TYPE 0xF5 SUB_TYPE 0x01)
add_test_rom(test_coproc NAME coproc_board_dsp_refused SOURCES board_host.s BANKS 4 CART_TYPE 0x05)
add_test_rom(test_coproc NAME coproc_sdd1_picture SOURCES sdd1_picture.s BANKS 2 BOARD sdd1)
add_test_rom(test_coproc NAME coproc_cx4_picture SOURCES cx4_picture.s BANKS 2 BOARD cx4)
add_test_rom(test_coproc NAME coproc_cx4_vectors SOURCES cx4_vectors.s BANKS 2 BOARD cx4)
add_test_rom(test_coproc NAME coproc_dsp1_picture SOURCES dsp1_picture.s BANKS 2 BOARD dsp1)
add_test_rom(test_coproc NAME coproc_sa1_picture SOURCES sa1_picture.s BANKS 2 BOARD sa1 SRAM_KB 8)
# The SuperFX picture in every colour depth and screen height.
foreach(depth 0 1 3)
  foreach(height 0 1 2 3)
    add_test_rom(test_coproc NAME coproc_gsu_mode_${depth}_${height} SOURCES gsu_modes.s BANKS 2 BOARD superfx
                 EXP_RAM_KB 64 DEFINES DEPTH=${depth} HEIGHT=${height})
  endforeach()
endforeach()
add_test_rom(test_coproc NAME coproc_gsu_busy SOURCES gsu_busy.s BANKS 2 BOARD superfx EXP_RAM_KB 64)
add_test_rom(test_coproc NAME coproc_sa1_busy SOURCES sa1_busy.s BANKS 2 BOARD sa1 SRAM_KB 8)
# The same CPU program on a board without a chip: the floor it is measured against.
add_test_rom(test_coproc NAME coproc_sa1_busy_plain SOURCES sa1_busy.s BANKS 2 SRAM_KB 8)
# The chip pictures also run through the real program.
if(TARGET starward)
  add_dependencies(test_coproc starward)
  target_compile_definitions(test_coproc PRIVATE STARWARD_EXE="$<TARGET_FILE:starward>")
endif()
