# Synthetic test ROMs: 65816 sources assembled with ca65/ld65, then given a valid
# internal header (title, map mode, sizes, checksum and complement).
#
#   add_test_rom(<target> NAME <name> SOURCES <a.s> [b.s ...]
#                [HIROM] [BANKS n] [SRAM_KB n] [MAP_MODE 0x..] [CART_TYPE 0x..]
#                [TITLE "TEXT"] [COPIER_HEADER]
#                [BOARD superfx|sa1|cx4|dsp1|sdd1] [SUB_TYPE 0x..] [EXP_RAM_KB n])
#
# The image lands in ${STARWARD_TEST_ROM_DIR}/<name>.sfc (a define every test sees).
# Segments: CODE (bank 0 at $8000), RODATA, HEADER is written by the tool,
# VECTORS ($FFE0-$FFFF of bank 0), BANK1..BANKn-1, ZEROPAGE/BSS in work RAM.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(CA65 ca65)
find_program(LD65 ld65)
set(STARWARD_TEST_ROM_DIR ${CMAKE_BINARY_DIR}/testroms)
file(MAKE_DIRECTORY ${STARWARD_TEST_ROM_DIR})

function(add_test_rom target)
  cmake_parse_arguments(R "HIROM;COPIER_HEADER" "NAME;BANKS;SRAM_KB;MAP_MODE;CART_TYPE;TITLE;BOARD;SUB_TYPE;EXP_RAM_KB"
                        "SOURCES;DEFINES" ${ARGN})
  if(NOT CA65 OR NOT LD65)
    message(FATAL_ERROR "ca65/ld65 not found: run tools/setup-deps (Debian package cc65)")
  endif()
  if(NOT R_BANKS)
    set(R_BANKS 1)
  endif()
  if(NOT R_SRAM_KB)
    set(R_SRAM_KB 0)
  endif()
  if(NOT R_TITLE)
    string(TOUPPER "${R_NAME}" R_TITLE)
  endif()
  set(tool ${CMAKE_SOURCE_DIR}/tools/testrom)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/testrom_${R_NAME})
  set(cfg ${work}/${R_NAME}.cfg)
  set(mode lorom)
  if(R_HIROM)
    set(mode hirom)
  endif()
  set(objs "")
  # Assembler symbols (NAME=VALUE) for sources assembled in several variants.
  set(defines "")
  foreach(d IN LISTS R_DEFINES)
    list(APPEND defines -D ${d})
  endforeach()
  foreach(src IN LISTS R_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
    get_filename_component(stem ${src} NAME_WE)
    set(obj ${work}/${stem}.o)
    # Include files beside the source (shared macros) rebuild it too.
    get_filename_component(src_dir ${abs} DIRECTORY)
    file(GLOB incs CONFIGURE_DEPENDS ${src_dir}/*.inc)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
      COMMAND ${CA65} --cpu 65816 ${defines} -I ${tool} -I ${CMAKE_CURRENT_LIST_DIR} -o ${obj} ${abs}
      DEPENDS ${abs} ${tool}/snes.inc ${tool}/gsu.inc ${tool}/hg51b.inc ${tool}/upd77c25.inc ${incs}
      COMMENT "ca65 ${src}" VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  set(out ${STARWARD_TEST_ROM_DIR}/${R_NAME}.sfc)
  set(fix_args --title "${R_TITLE}" --mode ${mode} --banks ${R_BANKS} --sram-kb ${R_SRAM_KB})
  if(R_MAP_MODE)
    list(APPEND fix_args --map-mode ${R_MAP_MODE})
  endif()
  if(R_CART_TYPE)
    list(APPEND fix_args --cart-type ${R_CART_TYPE})
  endif()
  if(R_COPIER_HEADER)
    list(APPEND fix_args --copier-header)
  endif()
  if(R_BOARD)
    list(APPEND fix_args --board ${R_BOARD})
  endif()
  if(R_SUB_TYPE)
    list(APPEND fix_args --sub-type ${R_SUB_TYPE})
  endif()
  if(R_EXP_RAM_KB)
    list(APPEND fix_args --exp-ram-kb ${R_EXP_RAM_KB})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${tool}/make_cfg.py --mode ${mode} --banks ${R_BANKS} -o ${cfg}
    COMMAND ${LD65} -C ${cfg} -o ${work}/${R_NAME}.raw ${objs}
    COMMAND ${Python3_EXECUTABLE} ${tool}/fix_header.py ${work}/${R_NAME}.raw ${out} ${fix_args}
    DEPENDS ${objs} ${tool}/make_cfg.py ${tool}/fix_header.py
    COMMENT "test ROM ${R_NAME}.sfc" VERBATIM)
  add_custom_target(testrom_${R_NAME} DEPENDS ${out})
  add_dependencies(${target} testrom_${R_NAME})
endfunction()
