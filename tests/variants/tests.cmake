# The variant tests share the save tests' scratch folder and stderr capture.
target_sources(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/saves/saves_support.cpp)
target_include_directories(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/saves)
