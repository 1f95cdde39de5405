# The periphery tests share the save tests' scratch folder and stderr capture.
target_sources(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/saves/saves_support.cpp)
target_include_directories(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/saves)
# A private X server for the content-preparation window.
target_sources(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host_av/xvfb_display.cpp)
