# Compiled entries generated from the user's ROM (never committed, never edited).
#
#  - STARWARD_ROM set: the build runs lumenforge_cli into ${CMAKE_BINARY_DIR}/src/gen
#    (again whenever the ROM, the configuration or the generator changes) and
#    links the generated program module into `starward`.
#  - Otherwise, when the in-app rebuild job has generated ${CMAKE_SOURCE_DIR}/src/gen
#    (its dispatch_v2.c and units.txt are there; the folder is ignored by
#    git), those sources are linked; sources an older rebuild left in
#    ${CMAKE_BINARY_DIR}/src/gen come next.
#  - Otherwise no module is registered and the whole game runs in the
#    interpreter floor.
#  A build configured without STARWARD_ROM after one with it drops the
#  sources generated from that ROM: it is a floor build again.
set(STARWARD_ROM_CRC32 "" CACHE STRING "Expected CRC-32 of STARWARD_ROM (hexadecimal, optional)")
set(STARWARD_ROM_SHA256 "" CACHE STRING "Expected SHA-256 of STARWARD_ROM (hexadecimal, optional)")
# Tests only (the title build's compare): BB:AAAA of one instruction generated
# with its operand one higher than the ROM holds.
set(STARWARD_GEN_TEST_CHANGE "" CACHE STRING "Tests only: the instruction generated changed (BB:AAAA)")
mark_as_advanced(STARWARD_GEN_TEST_CHANGE)

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_gen_cli ${CMAKE_SOURCE_DIR}/lumenforge/lumenforge_cli.py)
include(${CMAKE_SOURCE_DIR}/cmake/recomp_cfg_files.cmake)
recomp_cfg_files(_gen_cfg ${CMAKE_SOURCE_DIR}/recomp/bank00.cfg)

set(_gen_dir "")
set(_gen_build_dir ${CMAKE_BINARY_DIR}/src/gen)
if(NOT STARWARD_ROM AND _STARWARD_GENERATED_FROM_ROM)
  file(REMOVE_RECURSE ${_gen_build_dir})
endif()
set(_STARWARD_GENERATED_FROM_ROM "${STARWARD_ROM}" CACHE INTERNAL "The ROM the build folder's generated sources came from")
if(STARWARD_ROM)
  if(NOT EXISTS "${STARWARD_ROM}")
    message(FATAL_ERROR "STARWARD_ROM '${STARWARD_ROM}' does not exist")
  endif()
  set(_gen_dir ${_gen_build_dir})
  set(_gen_args generate --project-root ${CMAKE_SOURCE_DIR} --rom ${STARWARD_ROM} --cfg-dir recomp
                --out-dir ${_gen_dir} --funcs-h ${_gen_dir}/funcs.h --cfg-roots)
  if(STARWARD_ROM_CRC32)
    list(APPEND _gen_args --expected-crc32 ${STARWARD_ROM_CRC32})
  endif()
  if(STARWARD_ROM_SHA256)
    list(APPEND _gen_args --expected-sha256 ${STARWARD_ROM_SHA256})
  endif()
  if(STARWARD_GEN_TEST_CHANGE)
    list(APPEND _gen_args --test-change-operand ${STARWARD_GEN_TEST_CHANGE})
  endif()
  # The unit files are known only after a run: generate once while configuring,
  # then keep them current with a build rule.
  execute_process(COMMAND ${Python3_EXECUTABLE} ${_gen_cli} ${_gen_args}
                  RESULT_VARIABLE _gen_rc OUTPUT_VARIABLE _gen_out ERROR_VARIABLE _gen_err)
  if(_gen_rc EQUAL 3)
    message(FATAL_ERROR "lumenforge_cli: ROM verification failed (wrong dump):\n${_gen_err}")
  elseif(NOT _gen_rc EQUAL 0)
    message(FATAL_ERROR "lumenforge_cli generate failed (exit ${_gen_rc}):\n${_gen_err}")
  endif()
elseif(EXISTS ${CMAKE_SOURCE_DIR}/src/gen/dispatch_v2.c AND EXISTS ${CMAKE_SOURCE_DIR}/src/gen/units.txt)
  set(_gen_dir ${CMAKE_SOURCE_DIR}/src/gen)
elseif(EXISTS ${_gen_build_dir}/dispatch_v2.c AND EXISTS ${_gen_build_dir}/units.txt)
  set(_gen_dir ${_gen_build_dir})
endif()

# A build configured before sources were generated runs the configuration
# again once they are there.
if(NOT STARWARD_ROM)
  file(MAKE_DIRECTORY ${_gen_build_dir})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_gen_build_dir})
  if(EXISTS ${_gen_build_dir}/units.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_gen_build_dir}/units.txt)
  endif()
endif()

# A build tree configured before the rebuild job wrote src/gen takes the new
# sources up: a new entry in src/ or src/gen, or a new unit list, runs the
# configuration again on the next build.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src)
if(EXISTS ${CMAKE_SOURCE_DIR}/src/gen)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/gen)
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/src/gen/units.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/gen/units.txt)
endif()

if(_gen_dir)
  file(STRINGS ${_gen_dir}/units.txt _gen_units)
  set(_gen_sources "")
  foreach(u IN LISTS _gen_units)
    list(APPEND _gen_sources ${_gen_dir}/${u})
  endforeach()
  if(STARWARD_ROM)
    file(GLOB _gen_tool CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/lumenforge/recomp_tool/*)
    add_custom_command(
      OUTPUT ${_gen_sources} ${_gen_dir}/recomp_ops.h ${_gen_dir}/recomp_funcs.h
      COMMAND ${Python3_EXECUTABLE} ${_gen_cli} ${_gen_args}
      DEPENDS ${STARWARD_ROM} ${_gen_cfg} ${_gen_cli} ${_gen_tool}
      COMMENT "lumenforge_cli generate (compiled entries from the ROM)" VERBATIM)
    # A changed unit list needs a new configure run (recomp_cfg_files asks
    # for it on every configuration file).
  endif()
  # The table's source (dispatch_v2.c) is C++ like the units.
  set_source_files_properties(${_gen_dir}/dispatch_v2.c PROPERTIES LANGUAGE CXX)
  add_library(starward_gen STATIC ${_gen_sources})
  target_include_directories(starward_gen PRIVATE ${_gen_dir} ${CMAKE_SOURCE_DIR})
  target_compile_options(starward_gen PRIVATE -Wno-unused-label)
  target_link_libraries(starward_gen PUBLIC lumenforge_core)
  # The module registers itself from a static constructor: keep every object.
  target_link_libraries(starward PRIVATE -Wl,--whole-archive starward_gen -Wl,--no-whole-archive)
  message(STATUS "Compiled entries: ${_gen_dir}")
else()
  message(STATUS "Compiled entries: none (no STARWARD_ROM); the game runs in the interpreter floor")
endif()
