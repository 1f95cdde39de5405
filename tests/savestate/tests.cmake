add_test_rom(test_savestate NAME savestate_busy SOURCES busy.s)
# The busy machine's digest and envelope helpers are the ones the state fuzz target uses.
target_sources(test_savestate PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_machine.cpp)
# The coprocessor boards (the coprocessor tests' host program) for the chips' clock checks.
foreach(board superfx sa1 cx4 dsp1)
  add_test_rom(test_savestate NAME savestate_board_${board} SOURCES ../coproc/board_host.s BANKS 4 BOARD ${board}
               EXP_RAM_KB 64)
endforeach()
