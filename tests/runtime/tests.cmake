add_test_rom(test_runtime NAME runtime_routines SOURCES routines.s BANKS 2)
target_link_libraries(test_runtime PRIVATE starward_title_rules)
