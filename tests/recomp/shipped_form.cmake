# The shipped form in lockstep (included by tests.cmake inside the coverage
# build): test_recomp's tests of the title's lockstep programs as the program
# runs them, folded runs on and no forced hand-over (LOCKSTEP_SHIPPED_FORM,
# lockstep_runtime.h), compiled from the coverage build's sources so that
# their runs also count the arms, the folded form's included. The programs
# of other images (random, benchmark) and the
# machine runtime's copies stay out, with the tests that need them; the
# unguarded sound unit's copy goes in as it is. Four
# shards; their arm files join the coverage report.
get_target_property(_ship_srcs test_recomp SOURCES)
foreach(tag IN ITEMS real realrnd realpad realio rnd bench)
  list(REMOVE_ITEM _ship_srcs "$<TARGET_OBJECTS:recomp_gen_${tag}>")
endforeach()
list(FILTER _ship_srcs EXCLUDE REGEX
     "/(real_[a-z0-9_]+|module_registration|bank02_table|title_table|random_routines|bench_routines)_test\\.cpp$")
set(_ship_gen "")
foreach(tag IN LISTS _cov_tags)
  get_target_property(_gen recomp_gencov_${tag} SOURCES)
  add_library(recomp_genship_${tag} OBJECT ${_gen})
  target_include_directories(recomp_genship_${tag} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/recomp_gencov_${tag} ${_rt}
                             ${CMAKE_SOURCE_DIR})
  target_compile_options(recomp_genship_${tag} PRIVATE -Wno-unused-label -Wno-unused-function -O0)
  target_compile_definitions(recomp_genship_${tag} PRIVATE RC_PLAIN_INLINE LOCKSTEP_SHIPPED_FORM)
  add_dependencies(recomp_genship_${tag} recomp_gencov_${tag})
  list(TRANSFORM _ship_srcs REPLACE "^\\$<TARGET_OBJECTS:recomp_gen_${tag}>$" "$<TARGET_OBJECTS:recomp_genship_${tag}>")
  # The tests read the plain generated sources too.
  list(APPEND _ship_gen ${CMAKE_CURRENT_BINARY_DIR}/recomp_gen_${tag}/stamp)
endforeach()
add_custom_target(recomp_ship_inputs DEPENDS ${_ship_gen})
add_executable(test_recomp_shipped ${_ship_srcs} ${_rt}/coverage/arm_collector.cpp)
recomp_built_like_test_recomp(test_recomp_shipped)
target_compile_definitions(test_recomp_shipped PRIVATE LOCKSTEP_SHIPPED_FORM)
add_dependencies(test_recomp_shipped recomp_ship_inputs testrom_recomp_title testrom_recomp_title_pad
                 testrom_recomp_engine testrom_recomp_upper testrom_recomp_top)
recomp_arm_shards(recomp_ship test_recomp_shipped 4 arms_shipped)
