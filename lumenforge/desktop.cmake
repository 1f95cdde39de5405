# The desktop host's ImGui overlay and the launcher pieces it draws from.
if(TARGET imgui)
  target_link_libraries(lumenforge_desktop PUBLIC imgui)
endif()
target_sources(lumenforge_desktop PRIVATE
  ${CMAKE_SOURCE_DIR}/kestrel-ui/settings_menu_model.cpp
  ${CMAKE_SOURCE_DIR}/kestrel-ui/launcher_theme.cpp)
