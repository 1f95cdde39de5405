# The desktop host's ImGui overlay and the launcher pieces it draws from.
if(TARGET imgui)
  target_link_libraries(lumenforge_desktop PUBLIC imgui)
endif()
# The settings-menu model and the theme come with kestrel_input (kestrel-ui/input).
