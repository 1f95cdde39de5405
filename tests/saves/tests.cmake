# The save-state tests' machine helpers (and the state fuzz target's, which they
# build on) and their busy ROM.
target_sources(test_saves PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../savestate/savestate_support.cpp
                                  ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_machine.cpp)
add_dependencies(test_saves testrom_savestate_busy)
