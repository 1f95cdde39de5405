# The periphery tests share the save tests' scratch folder and stderr capture.
target_sources(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/saves/saves_support.cpp)
target_include_directories(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/saves)
# A private X server for the content-preparation window.
target_sources(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host_av/xvfb_display.cpp)
# A minimal program for the in-game launcher's machine.
add_test_rom(${_t} NAME periphery_minimal SOURCES ../toolchain/minimal.s BANKS 2)
# The rebuild end to end copies the tree and builds the program: it runs alone.
set(_serial_tests "RebuildEndToEnd.*")
# The program itself reaches the launcher without a ROM.
if(TARGET starward)
  add_dependencies(${_t} starward)
  target_compile_definitions(${_t} PRIVATE STARWARD_EXE="$<TARGET_FILE:starward>")
endif()
