# The fixture's title layer, mods runtime and coprocessor live in a static
# library of their own. test_hooks links it after the core's archive; a second
# executable from the same sources links it before.
add_library(hook_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/fixture/hook_fixture.cpp)
target_include_directories(hook_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR})
target_link_libraries(hook_fixture PUBLIC lumenforge_core)
target_link_libraries(test_hooks PRIVATE lumenforge_core hook_fixture)

add_executable(test_hooks_fixture_first ${_srcs})
target_link_libraries(test_hooks_fixture_first PRIVATE hook_fixture lumenforge_core test_support GTest::gtest_main)
gtest_discover_tests(test_hooks_fixture_first TEST_PREFIX "hooks.fixture_first." DISCOVERY_TIMEOUT 60
                     WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
