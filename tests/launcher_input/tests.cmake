target_link_libraries(${_t} PRIVATE kestrel_input)
target_compile_definitions(${_t} PRIVATE
  LAUNCHER_INPUT_REFERENCE="${CMAKE_CURRENT_SOURCE_DIR}/launcher_input/reference.py")
# A private X server for the debug script's window run.
target_sources(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host_av/xvfb_display.cpp)
