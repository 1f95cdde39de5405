# Recompiler tests: synthetic images assembled with ca65, recompiled at test
# build time by lumenforge_cli, and run against the interpreter floor.
set(_rt ${CMAKE_CURRENT_LIST_DIR})
set(_cli ${CMAKE_SOURCE_DIR}/lumenforge/lumenforge_cli.py)
file(GLOB _tool_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/lumenforge/recomp_tool/*)
include(${CMAKE_SOURCE_DIR}/cmake/recomp_cfg_files.cmake)

# RECOMP_RANDOM_ONLY builds only the random-routine tests (the long seeded run
# rebuilds them for every seed).
option(RECOMP_RANDOM_ONLY "Build only the random-routine recompiler tests" OFF)

# One synthetic 1 MiB image (banks $00-$1F) holds the fixture of every unit
# of the title's configuration, so that configuration generates from it: the
# sound unit of bank 04 with its data, the scene library of bank 15 with the
# tables it reads in other banks.
# The map data of banks $17-$19 (the map decoder's MapDataPointerTable and
# one coded block per map) is written by roms/field_maps.py.
set(_maps ${CMAKE_CURRENT_BINARY_DIR}/recomp_field_maps)
add_custom_command(
  OUTPUT ${_maps}/field_maps.s
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_maps}
  COMMAND ${Python3_EXECUTABLE} ${_rt}/roms/field_maps.py -o ${_maps}/field_maps.s
  DEPENDS ${_rt}/roms/field_maps.py
  COMMENT "map data of the field image" VERBATIM)
add_test_rom(test_recomp NAME recomp_title BANKS 32
  SOURCES roms/recomp_main.s roms/field_unit.s roms/field_data.s roms/sound_unit.s roms/sound_data.s roms/scene_unit.s roms/scene_data.s
          roms/battle_unit.s roms/text_data.s ${_maps}/field_maps.s roms/field_objects_data.s roms/field_scroll_data.s
          roms/bank02_unit.s roms/bank02_data.s)

# The title image with the battle joypad read's own listing at $14:FD12 in
# place of the shared image's scripted stand-in, for the joypad tests.
add_test_rom(test_recomp NAME recomp_title_pad BANKS 32 DEFINES REAL_PAD_READ=1
  SOURCES roms/recomp_main.s roms/field_unit.s roms/field_data.s roms/sound_unit.s roms/sound_data.s roms/scene_unit.s roms/scene_data.s
          roms/battle_unit.s roms/text_data.s ${_maps}/field_maps.s roms/field_objects_data.s roms/field_scroll_data.s
          roms/bank02_unit.s roms/bank02_data.s)

# The generated sources of the title's configuration, one per unit.
set(_title_units bank00_screen.cpp bank00_shared.cpp bank00_entry.cpp bank00_script.cpp bank00_events.cpp
                 bank00_uploads.cpp bank00_transitions.cpp bank00_walk_windows.cpp bank04_sound.cpp bank15_scene.cpp
                 bank00_battle.cpp bank00_text.cpp bank01_gateway.cpp bank00_scroll.cpp bank00_objects.cpp
                 bank00_objmap.cpp bank00_vrampatch.cpp bank00_effects.cpp bank01_display.cpp
                 bank01_battle_main.cpp bank03_engine.cpp bank03_entities.cpp bank13_engine.cpp bank03_import.cpp
                 bank03_slots.cpp bank01_records.cpp bank01_offers.cpp bank01_totals.cpp bank01_slot_sprites.cpp
                 bank01_sprite_scene.cpp bank01_sprite_frame.cpp bank01_sprite_grid.cpp bank01_frame.cpp
                 bank01_saves.cpp bank01_lists.cpp bank01_groups.cpp bank01_grid.cpp bank02_library.cpp
                 bank02_window.cpp bank02_tables.cpp bank02_boxes.cpp bank14_services.cpp bank1E_extensions.cpp
                 bank02_cells.cpp bank02_states.cpp bank02_sprites.cpp bank02_stream.cpp bank02_commands.cpp
                 bank02_slots.cpp bank02_figures.cpp bank02_from01.cpp bank02_lines.cpp
                 bank02_colours.cpp bank02_display.cpp
                 bank03_marks.cpp bank03_commands.cpp bank03_queues.cpp bank03_draws.cpp bank03_tests.cpp
                 bank03_values.cpp bank03_masks.cpp bank03_factors.cpp bank03_top.cpp bank03_uploads.cpp)

# The rule that generates a test program's sources into out (srcs_var gets
# them): its units, the dispatch table and headers, regenerated when the
# recompiler, the image or a file of its configuration changes. flag: ""
# or a generator switch (--coverage-arms).
#   recomp_generation_rule(<srcs_var> <out> <rom name> <cfg dir> <cfg file> <ns> <flag> <unit files...>)
function(recomp_generation_rule srcs_var out rom cfg_dir cfg_file ns flag)
  set(srcs "")
  foreach(u IN LISTS ARGN)
    list(APPEND srcs ${out}/${u})
  endforeach()
  list(APPEND srcs ${out}/dispatch_v2.c)
  set_source_files_properties(${out}/dispatch_v2.c PROPERTIES LANGUAGE CXX)
  # The root file (generated at build time for the random routines) and
  # every file it includes.
  recomp_cfg_files(cfg_files ${cfg_dir}/${cfg_file})
  set(cfg_deps ${cfg_dir}/${cfg_file} ${cfg_files})
  list(REMOVE_DUPLICATES cfg_deps)
  set(extra "")
  if(flag)
    set(extra ${flag})
  endif()
  add_custom_command(
    OUTPUT ${srcs} ${out}/recomp_ops.h ${out}/recomp_funcs.h ${out}/stamp
    COMMAND ${Python3_EXECUTABLE} ${_rt}/gen_test_unit.py ${_cli} ${STARWARD_TEST_ROM_DIR}/${rom}.sfc
            ${cfg_dir} ${cfg_file} ${out} ${out}/stamp ${ns} ${extra}
    DEPENDS ${_cli} ${_tool_sources} ${_rt}/gen_test_unit.py ${STARWARD_TEST_ROM_DIR}/${rom}.sfc
            ${cfg_deps}
    COMMENT "lumenforge_cli generate ${extra} (${out})" VERBATIM)
  set(${srcs_var} ${srcs} PARENT_SCOPE)
endfunction()

# Generates one test program into namespace lockstep::<tag>:
#   recomp_generate_unit(<tag> <rom name> <cfg dir> <cfg file> <unit files...>)
function(recomp_generate_unit tag rom cfg_dir cfg_file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/recomp_gen_${tag})
  set(ns lockstep::${tag})
  if(tag MATCHES "^real")
    set(ns "-")
  endif()
  if(tag STREQUAL "realrnd" OR tag STREQUAL "realpad" OR tag STREQUAL "realupper" OR tag STREQUAL "realunmapped")
    set(ns "real:${tag}")  # its names would clash with the title's
  endif()
  recomp_generation_rule(srcs ${out} ${rom} ${cfg_dir} ${cfg_file} ${ns} "" ${ARGN})
  # Each generated program lives in its own object library so two test units
  # may register their own module without clashing.
  add_library(recomp_gen_${tag} OBJECT ${srcs})
  target_include_directories(recomp_gen_${tag} PRIVATE ${out} ${_rt} ${CMAKE_SOURCE_DIR})
  target_compile_options(recomp_gen_${tag} PRIVATE -Wno-unused-label -Wno-unused-function)
  add_dependencies(recomp_gen_${tag} testrom_${rom})
  if(NOT tag MATCHES "^(realbench|realtitle|benchtitle|realupper)$")  # the benchmark's own copies stay out of the tests
    target_sources(test_recomp PRIVATE $<TARGET_OBJECTS:recomp_gen_${tag}>)
  endif()
endfunction()

# The coverage build's copy of a lockstep program (generated with
# --coverage-arms into recomp_gencov_<tag>, same namespace): it replaces the
# plain copy in test_recomp_cov.
#   recomp_generate_cov_unit(<tag> <rom name> <cfg dir> <cfg file> <unit files...>)
function(recomp_generate_cov_unit tag rom cfg_dir cfg_file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/recomp_gencov_${tag})
  recomp_generation_rule(srcs ${out} ${rom} ${cfg_dir} ${cfg_file} lockstep::${tag} --coverage-arms ${ARGN})
  add_library(recomp_gencov_${tag} OBJECT ${srcs})
  target_include_directories(recomp_gencov_${tag} PRIVATE ${out} ${_rt} ${CMAKE_SOURCE_DIR})
  # What the code does is all that counts here: -O0 compiles several times faster.
  target_compile_options(recomp_gencov_${tag} PRIVATE -Wno-unused-label -Wno-unused-function -O0)
  target_compile_definitions(recomp_gencov_${tag} PRIVATE RC_PLAIN_INLINE)
  add_dependencies(recomp_gencov_${tag} testrom_${rom})
  set_property(GLOBAL APPEND PROPERTY RECOMP_COV_TAGS ${tag})
endfunction()

if(NOT RECOMP_RANDOM_ONLY)
  recomp_generate_unit(sound recomp_title ${CMAKE_SOURCE_DIR}/recomp bank00.cfg ${_title_units})
  # The same unit against the runtime's own interface: it must build, link and
  # register its module with the machine core's registry.
  recomp_generate_unit(real recomp_title ${CMAKE_SOURCE_DIR}/recomp bank00.cfg ${_title_units})
else()
  set_source_files_properties(${_rt}/sound_unit_test.cpp ${_rt}/real_runtime_test.cpp ${_rt}/real_random_test.cpp
    ${_rt}/module_registration_test.cpp ${_rt}/bench_routines_test.cpp ${_rt}/scene_unit_test.cpp
    ${_rt}/real_scene_test.cpp ${_rt}/field_screen_test.cpp ${_rt}/field_uploads_test.cpp ${_rt}/field_shared_test.cpp
    ${_rt}/field_events_test.cpp ${_rt}/field_entry_test.cpp
    ${_rt}/field_script_test.cpp ${_rt}/real_field_test.cpp ${_rt}/field_decoder_test.cpp ${_rt}/field_walk_test.cpp
    ${_rt}/field_windows_test.cpp ${_rt}/field_transitions_test.cpp ${_rt}/real_walk_test.cpp
    ${_rt}/real_uploads_test.cpp
    ${_rt}/field_battle_test.cpp ${_rt}/field_text_test.cpp ${_rt}/battle_gateway_test.cpp ${_rt}/real_text_test.cpp
    ${_rt}/field_objects_test.cpp ${_rt}/field_scroll_test.cpp ${_rt}/field_effects_test.cpp
    ${_rt}/battle_records_test.cpp ${_rt}/sprite_module_test.cpp
    ${_rt}/battle_frame_test.cpp ${_rt}/battle_grid_test.cpp ${_rt}/battle_lists_test.cpp
    ${_rt}/field_sprite_builder_test.cpp
    ${_rt}/field_interrupts_test.cpp
    ${_rt}/walk_manifest_test.cpp ${_rt}/battle_units_test.cpp ${_rt}/battle_values_test.cpp
    ${_rt}/bank02_table_test.cpp
    PROPERTIES HEADER_FILE_ONLY ON)
endif()

target_include_directories(test_recomp PRIVATE ${_rt})
target_compile_definitions(test_recomp PRIVATE
  RECOMP_SOUND_ROM="${STARWARD_TEST_ROM_DIR}/recomp_title.sfc"
  RECOMP_TITLE_ROM="${STARWARD_TEST_ROM_DIR}/recomp_title.sfc"
  RECOMP_TITLE_PAD_ROM="${STARWARD_TEST_ROM_DIR}/recomp_title_pad.sfc"
  RECOMP_TITLE_GEN_DIR="${CMAKE_CURRENT_BINARY_DIR}/recomp_gen_sound"
  RECOMP_CLI="${_cli}"
  RECOMP_PYTHON="${Python3_EXECUTABLE}"
  RECOMP_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# The generator's own unit tests (configuration parser, ROM checks, decoder,
# walk, progress protocol, exit codes).
add_test(NAME recomp.cli_unit
  COMMAND ${Python3_EXECUTABLE} -m unittest discover -s ${_rt}/py -p "test_*.py"
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/lumenforge)

# Random routines (fixed seed): generated, assembled, recompiled and run in
# lockstep with the floor from random start states.
set(RECOMP_RANDOM_SEED 1 CACHE STRING "Seed of the random routines of the recompiler tests")
set(RECOMP_RANDOM_COUNT 60 CACHE STRING "Number of random top-level routines in the recompiler tests")
set(_rnd ${CMAKE_CURRENT_BINARY_DIR}/recomp_random_src)
add_custom_command(
  OUTPUT ${_rnd}/recomp_random.s ${_rnd}/recomp_random.cfg.in ${_rnd}/recomp_random_manifest.txt
  COMMAND ${Python3_EXECUTABLE} ${_rt}/random_routines.py --seed ${RECOMP_RANDOM_SEED}
          --count ${RECOMP_RANDOM_COUNT} --out-dir ${_rnd} --name recomp_random
  DEPENDS ${_rt}/random_routines.py
  COMMENT "random guest routines (seed ${RECOMP_RANDOM_SEED})" VERBATIM)
add_test_rom(test_recomp NAME recomp_random BANKS 3
  SOURCES roms/recomp_main.s ${_rnd}/recomp_random.s)
recomp_generate_unit(rnd recomp_random ${_rnd} recomp_random.cfg.in recomp_random.cpp recomp_random_far.cpp)
# The long seeded run may build its random units with other flags (say -O0:
# the comparison is about what the code does, and it compiles several times
# faster).
set(RECOMP_RANDOM_CFLAGS "" CACHE STRING "Extra compile flags of the random-routine unit")
if(RECOMP_RANDOM_CFLAGS)
  separate_arguments(_rnd_flags UNIX_COMMAND "${RECOMP_RANDOM_CFLAGS}")
  target_compile_options(recomp_gen_rnd PRIVATE ${_rnd_flags})
endif()
if(NOT RECOMP_RANDOM_ONLY)
  recomp_generate_unit(realrnd recomp_random ${_rnd} recomp_random.cfg.in recomp_random.cpp recomp_random_far.cpp)
endif()
target_compile_definitions(test_recomp PRIVATE
  RECOMP_RANDOM_ROM="${STARWARD_TEST_ROM_DIR}/recomp_random.sfc")

# The benchmark routines: recompiled here, checked in lockstep by the tests and
# timed against the floor by bench/recomp_bench.cpp (wired in once the bench
# target exists).
add_test_rom(test_recomp NAME recomp_bench BANKS 3 SOURCES roms/recomp_main.s roms/bench_routines.s)
if(NOT RECOMP_RANDOM_ONLY)
  recomp_generate_unit(bench recomp_bench ${_rt}/roms bench.cfg.in recomp_bench.cpp)
  recomp_generate_unit(realbench recomp_bench ${_rt}/roms bench.cfg.in recomp_bench.cpp)
  recomp_generate_unit(realtitle recomp_title ${CMAKE_SOURCE_DIR}/recomp bank00.cfg ${_title_units})
  recomp_generate_unit(realpad recomp_title_pad ${_rt}/roms pad_read.cfg bank14_pad.cpp)
  recomp_generate_unit(benchtitle recomp_title ${CMAKE_SOURCE_DIR}/recomp bank00.cfg ${_title_units})
endif()
target_compile_definitions(test_recomp PRIVATE RECOMP_BENCH_ROM="${STARWARD_TEST_ROM_DIR}/recomp_bench.sfc")

# The bank-03 engine on an image of its own (roms/engine_image.s): the
# title's engine configuration with a test-only caller, both copied beside
# each other so the test configuration can include the title's file.
set(_eng_cfg ${CMAKE_CURRENT_BINARY_DIR}/recomp_engine_cfg)
configure_file(${CMAKE_SOURCE_DIR}/recomp/bank03_engine.cfg ${_eng_cfg}/bank03_engine.cfg COPYONLY)
configure_file(${_rt}/roms/engine_test.cfg ${_eng_cfg}/engine_test.cfg COPYONLY)
add_test_rom(test_recomp NAME recomp_engine BANKS 32 SOURCES roms/recomp_main.s roms/engine_image.s)
if(NOT RECOMP_RANDOM_ONLY)
  recomp_generate_unit(engine recomp_engine ${_eng_cfg} engine_test.cfg bank03_engine.cpp bank03_entities.cpp
                       bank13_engine.cpp bank03_import.cpp bank03_slots.cpp bank03_tailtest.cpp)
else()
  set_source_files_properties(${_rt}/engine_unit_test.cpp PROPERTIES HEADER_FILE_ONLY ON)
endif()
target_compile_definitions(test_recomp PRIVATE RECOMP_ENGINE_ROM="${STARWARD_TEST_ROM_DIR}/recomp_engine.sfc"
  RECOMP_ENGINE_GEN_DIR="${CMAKE_CURRENT_BINARY_DIR}/recomp_gen_engine")

# The bank 02 upper units on an image of their own (roms/bank02_upper_image.s):
# the title's configuration of them (recomp/bank02_upper.cfg) beside a test
# configuration that includes it, and interpreted stand-ins for the callees of
# other units.
set(_upper_cfg ${CMAKE_CURRENT_BINARY_DIR}/recomp_upper_cfg)
configure_file(${CMAKE_SOURCE_DIR}/recomp/bank02_upper.cfg ${_upper_cfg}/bank02_upper.cfg COPYONLY)
configure_file(${_rt}/roms/bank02_upper_test.cfg ${_upper_cfg}/bank02_upper_test.cfg COPYONLY)
add_test_rom(test_recomp NAME recomp_upper BANKS 32 SOURCES roms/recomp_main.s roms/bank02_upper_image.s)
if(NOT RECOMP_RANDOM_ONLY)
  recomp_generate_unit(upper recomp_upper ${_upper_cfg} bank02_upper_test.cfg bank02_slots.cpp bank02_figures.cpp
                       bank02_from01.cpp bank02_lines.cpp bank02_colours.cpp bank02_display.cpp)
  # The benchmark's copy, against the runtime's own interface.
  recomp_generate_unit(realupper recomp_upper ${_upper_cfg} bank02_upper_test.cfg bank02_slots.cpp bank02_figures.cpp
                       bank02_from01.cpp bank02_lines.cpp bank02_colours.cpp bank02_display.cpp)
else()
  set_source_files_properties(${_rt}/bank02_upper_test.cpp PROPERTIES HEADER_FILE_ONLY ON)
endif()
target_compile_definitions(test_recomp PRIVATE RECOMP_UPPER_ROM="${STARWARD_TEST_ROM_DIR}/recomp_upper.sfc"
  RECOMP_UPPER_GEN_DIR="${CMAKE_CURRENT_BINARY_DIR}/recomp_gen_upper")

# The bank-03 engine's units from $A101 and its top units on an image of
# their own (roms/engine_top_image.s), with the engine's configuration and a
# test-only routine that reads with an 8-bit index.
set(_top_cfg ${CMAKE_CURRENT_BINARY_DIR}/recomp_top_cfg)
configure_file(${CMAKE_SOURCE_DIR}/recomp/bank03_engine.cfg ${_top_cfg}/bank03_engine.cfg COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/recomp/bank03_top.cfg ${_top_cfg}/bank03_top.cfg COPYONLY)
configure_file(${_rt}/roms/top_test.cfg ${_top_cfg}/top_test.cfg COPYONLY)
add_test_rom(test_recomp NAME recomp_top BANKS 32 SOURCES roms/recomp_main.s roms/engine_top_image.s)
set(_top_units bank03_engine.cpp bank03_entities.cpp bank13_engine.cpp bank03_import.cpp bank03_slots.cpp
               bank03_marks.cpp bank03_commands.cpp bank03_queues.cpp bank03_draws.cpp bank03_tests.cpp
               bank03_values.cpp bank03_masks.cpp bank03_factors.cpp bank03_top.cpp bank03_uploads.cpp
               top_tests.cpp)
if(NOT RECOMP_RANDOM_ONLY)
  recomp_generate_unit(top recomp_top ${_top_cfg} top_test.cfg ${_top_units})
else()
  set_source_files_properties(${_rt}/engine_top_test.cpp ${_rt}/real_engine_top_test.cpp PROPERTIES HEADER_FILE_ONLY ON)
endif()
target_compile_definitions(test_recomp PRIVATE RECOMP_TOP_ROM="${STARWARD_TEST_ROM_DIR}/recomp_top.sfc"
  RECOMP_TOP_GEN_DIR="${CMAKE_CURRENT_BINARY_DIR}/recomp_gen_top")

# The sound unit without its I/O guard (roms/sound_native.cfg) on the title
# image: the song transfer and the port handshakes run compiled to their end.
if(NOT RECOMP_RANDOM_ONLY)
  recomp_generate_unit(soundnative recomp_title ${_rt}/roms sound_native.cfg bank04_sound.cpp)
else()
  set_source_files_properties(${_rt}/sound_native_test.cpp PROPERTIES HEADER_FILE_ONLY ON)
endif()

# A routine that stores to the hardware registers natively, generated
# against the runtime's own interface for the real machine.
add_test_rom(test_recomp NAME recomp_io BANKS 2 SOURCES roms/recomp_main.s roms/io_routines.s)
if(NOT RECOMP_RANDOM_ONLY)
  recomp_generate_unit(realio recomp_io ${_rt}/roms io.cfg io_stores.cpp)
endif()
target_compile_definitions(test_recomp PRIVATE RECOMP_IO_ROM="${STARWARD_TEST_ROM_DIR}/recomp_io.sfc")

# Reads of cartridge space that a HiROM board without battery RAM leaves
# unmapped, compiled and in the floor.
add_test_rom(test_recomp NAME recomp_unmapped HIROM BANKS 1 SOURCES roms/recomp_main.s roms/unmapped_routines.s)
if(NOT RECOMP_RANDOM_ONLY)
  recomp_generate_unit(realunmapped recomp_unmapped ${_rt}/roms unmapped.cfg unmapped_reads.cpp)
endif()
target_compile_definitions(test_recomp PRIVATE RECOMP_UNMAPPED_ROM="${STARWARD_TEST_ROM_DIR}/recomp_unmapped.sfc")
add_library(recomp_lockstep_runtime STATIC ${_rt}/lockstep_runtime.cpp)
target_include_directories(recomp_lockstep_runtime PUBLIC ${_rt} ${CMAKE_SOURCE_DIR})
target_link_libraries(recomp_lockstep_runtime PUBLIC lumenforge_core)
function(recomp_wire_bench)
  if(TARGET starward_bench AND TARGET recomp_gen_realbench)
    target_sources(starward_bench PRIVATE $<TARGET_OBJECTS:recomp_gen_bench> $<TARGET_OBJECTS:recomp_gen_realbench>
                   $<TARGET_OBJECTS:recomp_gen_realtitle> $<TARGET_OBJECTS:recomp_gen_benchtitle>)
    if(TARGET recomp_gen_realupper)
      target_sources(starward_bench PRIVATE $<TARGET_OBJECTS:recomp_gen_realupper>)
      target_compile_definitions(starward_bench PRIVATE RECOMP_UPPER_WIRED=1
        RECOMP_UPPER_ROM="${STARWARD_TEST_ROM_DIR}/recomp_upper.sfc")
      add_dependencies(starward_bench recomp_gen_realupper)
    endif()
    target_link_libraries(starward_bench PRIVATE recomp_lockstep_runtime)
    target_compile_definitions(starward_bench PRIVATE RECOMP_BENCH_WIRED=1
      RECOMP_BENCH_ROM="${STARWARD_TEST_ROM_DIR}/recomp_bench.sfc"
      RECOMP_TITLE_ROM="${STARWARD_TEST_ROM_DIR}/recomp_title.sfc")
    add_dependencies(starward_bench recomp_gen_bench recomp_gen_realbench recomp_gen_realtitle recomp_gen_benchtitle)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL recomp_wire_bench)

# Generation depends on every included configuration file.
add_test(NAME recomp.cfg_files
  COMMAND ${CMAKE_COMMAND} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/recomp_cfg_files_test -DSRC=${CMAKE_SOURCE_DIR}
          -P ${_rt}/cfg_files_test.cmake)
# The title's rules (PEA $C2AE clears Y) are bound for the title's units and the random routines.
target_link_libraries(test_recomp PRIVATE starward_title_rules)

# The coverage build (option RECOMP_ARM_COVERAGE): test_recomp's tests over
# the lockstep programs generated with --coverage-arms. Its runs (sixteen
# shards, so that each takes a minute or so on a quiet machine and stays well
# inside the test timeout on a busy one) write the arms each compiled entry took; recomp_cov.arms fails for
# an arm of the checked scope that no run takes and coverage/unreached_arms.txt
# does not name with its reason, and writes the report of every entry.
option(RECOMP_ARM_COVERAGE "Build and run the branch-arm coverage of the lockstep programs" ON)
if(RECOMP_ARM_COVERAGE AND NOT RECOMP_RANDOM_ONLY)
  recomp_generate_cov_unit(sound recomp_title ${CMAKE_SOURCE_DIR}/recomp bank00.cfg ${_title_units})
  recomp_generate_cov_unit(upper recomp_upper ${_upper_cfg} bank02_upper_test.cfg bank02_slots.cpp bank02_figures.cpp
                           bank02_from01.cpp bank02_lines.cpp bank02_colours.cpp bank02_display.cpp)
  recomp_generate_cov_unit(engine recomp_engine ${_eng_cfg} engine_test.cfg bank03_engine.cpp bank03_entities.cpp
                           bank13_engine.cpp bank03_import.cpp bank03_slots.cpp bank03_tailtest.cpp)
  recomp_generate_cov_unit(top recomp_top ${_top_cfg} top_test.cfg ${_top_units})
  get_target_property(_cov_srcs test_recomp SOURCES)
  get_property(_cov_tags GLOBAL PROPERTY RECOMP_COV_TAGS)
  foreach(tag IN LISTS _cov_tags)
    list(TRANSFORM _cov_srcs REPLACE "^\\$<TARGET_OBJECTS:recomp_gen_${tag}>$" "$<TARGET_OBJECTS:recomp_gencov_${tag}>")
  endforeach()
  # A program built as test_recomp is: its include folders, definitions, options and libraries.
  function(recomp_built_like_test_recomp target)
    foreach(prop INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES)
      get_target_property(_v test_recomp ${prop})
      if(_v)
        set_target_properties(${target} PROPERTIES ${prop} "${_v}")
      endif()
    endforeach()
  endfunction()
  add_executable(test_recomp_cov ${_cov_srcs} ${_rt}/coverage/arm_collector.cpp)
  recomp_built_like_test_recomp(test_recomp_cov)
  # The test images and the plain generated sources the tests read.
  add_dependencies(test_recomp_cov test_recomp)
  set(_cov_dir ${CMAKE_CURRENT_BINARY_DIR}/recomp_coverage)
  set(_cov_reports "")
  # The shards of a program that counts arms (tests NAME.run_K): each writes
  # the arms it took into the coverage folder, for recomp_cov.arms.
  function(recomp_arm_shards name program shards file_prefix)
    math(EXPR last "${shards} - 1")
    foreach(k RANGE ${last})
      add_test(NAME ${name}.run_${k}
        COMMAND ${CMAKE_COMMAND} -E env GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${k}
                RECOMP_COVERAGE_OUT=${_cov_dir}/${file_prefix}_${k}.txt $<TARGET_FILE:${program}> --gtest_brief=1
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${name}.run_${k} PROPERTIES FIXTURES_SETUP recomp_cov_runs)
      list(APPEND _cov_reports ${_cov_dir}/${file_prefix}_${k}.txt)
    endforeach()
    set(_cov_reports ${_cov_reports} PARENT_SCOPE)
  endfunction()
  recomp_arm_shards(recomp_cov test_recomp_cov 16 arms)
  include(${_rt}/shipped_form.cmake)
  file(MAKE_DIRECTORY ${_cov_dir})
  add_test(NAME recomp_cov.arms
    COMMAND ${Python3_EXECUTABLE} ${_rt}/coverage/check_arms.py --list ${_rt}/coverage/unreached_arms.txt
            --scope ${_rt}/coverage/scope.txt --report ${_cov_dir}/report.txt
            --manifest ${CMAKE_CURRENT_BINARY_DIR}/recomp_gencov_sound/recomp_manifest.txt ${_cov_reports})
  set_tests_properties(recomp_cov.arms PROPERTIES FIXTURES_REQUIRED recomp_cov_runs)
endif()

# The title's whole configuration on the title image: two generations give
# byte-identical sources, and the coverage switch adds its counters and
# nothing else.
add_test(NAME recomp.generation_deterministic
  COMMAND ${Python3_EXECUTABLE} ${_rt}/coverage/check_generation.py ${_cli} ${STARWARD_TEST_ROM_DIR}/recomp_title.sfc
          ${CMAKE_SOURCE_DIR}/recomp bank00.cfg ${CMAKE_CURRENT_BINARY_DIR}/recomp_generation_check)
