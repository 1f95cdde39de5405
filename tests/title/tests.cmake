# The title layer's tests link the title library itself.
target_link_libraries(${_t} PRIVATE starward_title)
target_sources(${_t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/saves/saves_support.cpp)
add_test_rom(test_title NAME title_layers_mode1 SOURCES layers_mode1.s)
add_test_rom(test_title NAME title_layers_menu SOURCES layers_menu.s)
add_test_rom(test_title NAME title_layers_water SOURCES layers_water.s)
add_test_rom(test_title NAME title_layers_flat7 SOURCES layers_flat7.s)
add_test_rom(test_title NAME title_layers_air7 SOURCES layers_air7.s)
add_test_rom(test_title NAME title_dash_writes SOURCES dash_writes.s)
# The GPU read-back compares with the compositor's own CPU model and opens its
# window as the host_av tests do.
target_sources(${_t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/host_av/gpu_layer_model.cpp ${CMAKE_SOURCE_DIR}/tests/host_av/gl_window.cpp
                             ${CMAKE_SOURCE_DIR}/tests/host_av/bmp_file.cpp
                             ${CMAKE_SOURCE_DIR}/tests/host_av/xvfb_display.cpp)
target_include_directories(${_t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/host_av)
# The fast-forward run goes through the real program.
if(TARGET starward)
  add_dependencies(${_t} starward)
  target_compile_definitions(${_t} PRIVATE STARWARD_EXE="$<TARGET_FILE:starward>")
endif()
