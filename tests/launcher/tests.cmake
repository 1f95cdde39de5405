target_link_libraries(${_t} PRIVATE kestrel_shell)
# A private X server for the window, texture and run tests.
target_sources(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/host_av/xvfb_display.cpp)
# The mods tests' allocator, which can be told to fail the n-th allocation.
target_sources(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/mods/failing_allocation.cpp)
target_compile_definitions(${_t} PRIVATE LAUNCHER_HTTPS_SERVER="${CMAKE_CURRENT_SOURCE_DIR}/launcher/https_server.py")
# The real zenity dialog answered by xdotool is timing-sensitive: it runs alone.
# The remembered-path tests that save rom.cfg and disc.cfg, or export the
# settings, also write them beside the test program, where every other model
# test reads them at its start: they run alone too.
set(_serial_tests "PickerTest.RealZenityAnsweredByXdotool:RememberedPaths.RomCfgIsWrittenAndClearedInTheWorkingDirectory:RememberedPaths.DiscSetsListEverySlotAndTellTheHostTheSet:RememberedPaths.ExportRemembersAVerifiedPickOnlyWithoutSetupJobs")
