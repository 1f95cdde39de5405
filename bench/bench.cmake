# The saves benchmarks run the save-state tests' busy ROM through their helpers.
if(TARGET testrom_savestate_busy)
  target_sources(starward_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/savestate/savestate_support.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_machine.cpp)
  add_dependencies(starward_bench testrom_savestate_busy)
  target_compile_definitions(starward_bench PRIVATE STARWARD_HAVE_BUSY_ROM=1)
endif()
# The launcher model's identification and start.
if(TARGET kestrel_model)
  target_link_libraries(starward_bench PRIVATE kestrel_model)
  target_compile_definitions(starward_bench PRIVATE STARWARD_HAVE_KESTREL_MODEL=1)
endif()
# The HD renderer's CPU side lives in the desktop host's video library.
if(TARGET lumenforge_desktop_video)
  target_link_libraries(starward_bench PRIVATE lumenforge_desktop_video)
endif()
