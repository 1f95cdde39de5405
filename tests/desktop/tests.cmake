# The reference-ROM run goes through the real program.
if(TARGET starward)
  add_dependencies(test_desktop starward)
  target_compile_definitions(test_desktop PRIVATE STARWARD_EXE="$<TARGET_FILE:starward>")
endif()
# The desktop layers include each other without a circle and only as their libraries link.
add_test(NAME desktop.LayersIncludeWithoutCircle
         COMMAND ${CMAKE_SOURCE_DIR}/tools/check-include-graph ${CMAKE_SOURCE_DIR}/lumenforge/desktop
                 --prefix lumenforge/desktop --libraries ${CMAKE_SOURCE_DIR}/lumenforge/desktop/CMakeLists.txt)
