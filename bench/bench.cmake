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
# The title layer's builder, self-check and layer list, on the title tests' hand-built fields.
if(TARGET starward_title)
  target_link_libraries(starward_bench PRIVATE starward_title)
  target_sources(starward_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/title/layer_fields.cpp)
  target_compile_definitions(starward_bench PRIVATE STARWARD_HAVE_TITLE=1)
endif()
# The launcher screens: the background figure's draw lists and a whole frame of
# background art and settings rows through OpenGL under a private X server.
if(TARGET kestrel_screens)
  target_link_libraries(starward_bench PRIVATE kestrel_screens)
  target_sources(starward_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/host_av/xvfb_display.cpp)
  target_compile_definitions(starward_bench PRIVATE STARWARD_HAVE_KESTREL_SCREENS=1
                             KESTREL_ASSETS_DIR="${KESTREL_ASSETS_DIR}")
endif()
# The HD renderer's CPU side lives in the desktop host's video library.
if(TARGET lumenforge_desktop_video)
  target_link_libraries(starward_bench PRIVATE lumenforge_desktop_video)
endif()
# The command-line benchmark's per-line HDMA ROMs are the PPU tests' own.
foreach(_rom ppu_line_gradient ppu_line_scroll_mode7)
  if(TARGET testrom_${_rom})
    add_dependencies(starward_bench testrom_${_rom})
  endif()
endforeach()
