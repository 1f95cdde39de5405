# The mods runtime's tests: Python's tomllib, zipfile and hashlib, /bin/sh
# children and the synthetic test ROMs are the judges.
find_program(MODS_PYTHON python3)
target_sources(${_t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/modcore/temp_dir.cpp)
target_compile_definitions(${_t} PRIVATE MODS_PYTHON="${MODS_PYTHON}" MODS_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
target_compile_options(${_t} PRIVATE -Wno-missing-field-initializers)
