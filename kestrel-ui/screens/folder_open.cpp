#include "kestrel-ui/screens/folder_open.h"

std::string kui_file_address(const char*) { return std::string(); }
void kui_set_folder_opener(const KuiFolderOpener*) {}
bool kui_open_file_address(const std::string&, std::string* error) {
  if (error) *error = "The system folder opener failed.";
  return false;
}
