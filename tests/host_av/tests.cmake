# The mods tests' allocator, which can be told to fail allocations.
target_sources(test_host_av PRIVATE ${CMAKE_SOURCE_DIR}/tests/mods/failing_allocation.cpp)
# The window run goes through the real program.
if(TARGET starward)
  add_dependencies(test_host_av starward)
  target_compile_definitions(test_host_av PRIVATE STARWARD_EXE="$<TARGET_FILE:starward>")
endif()
# The real-time audio device test must keep pace with SDL's dummy device.
set(_serial_tests "AudioDevice.*")
