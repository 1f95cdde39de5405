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
