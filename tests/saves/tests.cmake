# The save-state tests' machine helpers and their busy ROM.
target_sources(test_saves PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../savestate/savestate_support.cpp)
add_dependencies(test_saves testrom_savestate_busy)
