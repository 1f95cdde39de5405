# The reference-ROM run goes through the real program.
if(TARGET starward)
  add_dependencies(test_desktop starward)
  target_compile_definitions(test_desktop PRIVATE STARWARD_EXE="$<TARGET_FILE:starward>")
endif()
