target_link_libraries(${_t} PRIVATE kestrel_screens)
target_compile_definitions(${_t} PRIVATE
  KESTREL_ASSETS_DIR="${KESTREL_ASSETS_DIR}"
  SCREENS_FIGURE_REFERENCE="${CMAKE_CURRENT_SOURCE_DIR}/launcher_screens/figure_reference.py"
  SCREENS_PYTHON="${STARWARD_SYSTEM_PYTHON3}"
  SCREENS_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/launcher_screens/golden")
# A private X server for the window harness.
target_sources(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host_av/xvfb_display.cpp)
