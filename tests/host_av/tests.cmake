# The window run goes through the real program.
if(TARGET starward)
  add_dependencies(test_host_av starward)
  target_compile_definitions(test_host_av PRIVATE STARWARD_EXE="$<TARGET_FILE:starward>")
endif()
# The real-time audio device test must keep pace with SDL's dummy device.
set(_serial_tests "AudioDevice.*")
