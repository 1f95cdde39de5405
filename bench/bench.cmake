# The coprocessors' library, until the machine links it itself.
if(TARGET lumenforge_coproc)
  target_link_libraries(starward_bench PRIVATE lumenforge_coproc)
endif()
