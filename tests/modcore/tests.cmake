# The mod package engine's tests: Debian's zlib, Info-ZIP zip/unzip, Python's
# zipfile, tomllib and hashlib and coreutils' sha256sum are the judges.
target_link_libraries(${_t} PRIVATE kestrel_modcore ZLIB::ZLIB)
find_program(MODCORE_ZIP zip)
find_program(MODCORE_UNZIP unzip)
find_program(MODCORE_PYTHON python3)
target_compile_definitions(${_t} PRIVATE
  MODCORE_ZIP="${MODCORE_ZIP}" MODCORE_UNZIP="${MODCORE_UNZIP}" MODCORE_PYTHON="${MODCORE_PYTHON}"
  MODCORE_TEST_DIR="${CMAKE_CURRENT_LIST_DIR}")
target_compile_options(${_t} PRIVATE -Wno-missing-field-initializers)
# Installs at their last step: a separate program that installs an archive, and a
# preloaded library that acts at the rename that publishes the staging folder (stops
# it there, or plays a file system without the no-replace flag or a name taken meanwhile).
add_executable(modcore_install_child ${CMAKE_CURRENT_LIST_DIR}/child/modcore_install_child.cpp)
target_link_libraries(modcore_install_child PRIVATE kestrel_modcore)
add_library(modtest_rename_shim SHARED ${CMAKE_CURRENT_LIST_DIR}/child/rename_shim.c)
target_link_libraries(modtest_rename_shim PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(${_t} modcore_install_child modtest_rename_shim)
target_compile_definitions(${_t} PRIVATE MODCORE_INSTALL_CHILD="$<TARGET_FILE:modcore_install_child>"
                                         MODTEST_RENAME_SHIM="$<TARGET_FILE:modtest_rename_shim>")
