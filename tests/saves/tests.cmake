# The save-state tests' machine helpers (and the state fuzz target's, which they
# build on) and their busy ROM.
target_sources(test_saves PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../savestate/savestate_support.cpp
                                  ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_machine.cpp)
# The mods tests' allocator, which fails a chosen allocation on request.
target_sources(test_saves PRIVATE ${CMAKE_SOURCE_DIR}/tests/mods/failing_allocation.cpp)
add_dependencies(test_saves testrom_savestate_busy)
# The battery-save runs of the whole program: a ROM with a counter in battery
# RAM, and a preloaded shim that kills the program at a chosen file call.
add_test_rom(test_saves NAME saves_sram_counter SOURCES sram_counter.s SRAM_KB 8 CART_TYPE 0x02)
add_library(saves_kill_shim SHARED ${CMAKE_CURRENT_LIST_DIR}/shim/kill_at_call.c)
target_link_libraries(saves_kill_shim PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(test_saves saves_kill_shim)
target_compile_definitions(test_saves PRIVATE SAVES_KILL_SHIM="$<TARGET_FILE:saves_kill_shim>")
if(TARGET starward)
  add_dependencies(test_saves starward)
  target_compile_definitions(test_saves PRIVATE STARWARD_EXE="$<TARGET_FILE:starward>")
  # The launcher's save import and clear beside a running program.
  target_link_libraries(test_saves PRIVATE kestrel_model)
endif()
# A second ROM with battery RAM (another header, so another CRC-32).
add_test_rom(test_saves NAME saves_sram_counter_b SOURCES sram_counter.s SRAM_KB 8 CART_TYPE 0x02 TITLE "SECOND COUNTER")
target_link_libraries(test_saves PRIVATE ZLIB::ZLIB)
