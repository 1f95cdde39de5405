add_test_rom(test_savestate NAME savestate_busy SOURCES busy.s)
# The busy machine's digest and envelope helpers are the ones the state fuzz target uses.
target_sources(test_savestate PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_machine.cpp)
