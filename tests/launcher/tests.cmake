target_link_libraries(${_t} PRIVATE kestrel_shell)
# A private X server for the window, texture and run tests.
target_sources(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host_av/xvfb_display.cpp)
target_compile_definitions(${_t} PRIVATE LAUNCHER_HTTPS_SERVER="${CMAKE_CURRENT_SOURCE_DIR}/launcher/https_server.py")
