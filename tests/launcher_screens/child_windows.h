// Finding the child windows the screens open (sections, lists, panes) by the
// start of their names, for the harness's item searches.
#pragma once
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

namespace screens_test {

// The name of the first window whose name starts with "<parent>/<id>_"; empty
// when none was drawn.
inline std::string child_window(const char* parent, const char* id) {
  std::string prefix = std::string(parent) + "/" + id + "_";
  for (ImGuiWindow* w : GImGui->Windows)
    if (strncmp(w->Name, prefix.c_str(), prefix.size()) == 0) return w->Name;
  return std::string();
}

}  // namespace screens_test
