# The reference-ROM run goes through the real program.
if(TARGET starward)
  add_dependencies(test_desktop starward)
  target_compile_definitions(test_desktop PRIVATE STARWARD_EXE="$<TARGET_FILE:starward>")
endif()
# The OpenGL fallback of a window is tried on a private X server.
target_sources(test_desktop PRIVATE ${CMAKE_SOURCE_DIR}/tests/host_av/xvfb_display.cpp)
