// Opening a folder for the player: the path becomes a file address with every
// byte outside a small safe set percent-encoded, and the address goes to the
// platform's opener (SDL's URL opener unless a hook is installed). Nothing is
// ever handed to a shell.
#pragma once
#include <string>

std::string kui_file_address(const char* path);

struct KuiFolderOpener {
  void* user;
  // True when opened; else an error text into error.
  bool (*open)(void* user, const char* address, std::string* error);
};
void kui_set_folder_opener(const KuiFolderOpener* opener);
// Opens a file address built by kui_file_address; false with the platform's
// error text (or "The system folder opener failed.").
bool kui_open_file_address(const std::string& address, std::string* error);
