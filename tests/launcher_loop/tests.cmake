target_link_libraries(${_t} PRIVATE kestrel_screens)
target_compile_definitions(${_t} PRIVATE KESTREL_ASSETS_DIR="${KESTREL_ASSETS_DIR}")
# A private X server for the window tests.
target_sources(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host_av/xvfb_display.cpp)
# The window tests share one X server and SDL's event queue: one at a time.
set(_serial_tests "LoopWindow*")
