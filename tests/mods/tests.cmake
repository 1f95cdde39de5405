# The mods runtime's tests: Python's tomllib, zipfile and hashlib, /bin/sh
# children and the synthetic test ROMs are the judges.
find_program(MODS_PYTHON python3)
target_sources(${_t} PRIVATE ${CMAKE_SOURCE_DIR}/tests/modcore/temp_dir.cpp ${CMAKE_SOURCE_DIR}/tests/modcore/child_process.cpp
                             ${CMAKE_SOURCE_DIR}/tests/saves/fault_ops.cpp)
target_compile_definitions(${_t} PRIVATE MODS_PYTHON="${MODS_PYTHON}" MODS_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
target_compile_options(${_t} PRIVATE -Wno-missing-field-initializers)
# Installs killed on their way: a separate program that opens the runtime or
# installs an archive, stopped at its final rename by the engine tests' preloaded
# library (tests/modcore/tests.cmake).
add_executable(mods_install_child ${CMAKE_CURRENT_LIST_DIR}/child/mods_install_child.cpp)
target_link_libraries(mods_install_child PRIVATE lumenforge_core)
add_dependencies(${_t} mods_install_child modtest_rename_shim)
target_compile_definitions(${_t} PRIVATE MODS_INSTALL_CHILD="$<TARGET_FILE:mods_install_child>"
                                         MODTEST_RENAME_SHIM="$<TARGET_FILE:modtest_rename_shim>")
