/*
 * Turns a folder path into a file address and passes it to the installed hook, or to SDL_OpenURL
 * when the hook's slot is null. The address is worked out from the text alone: the path is tidied
 * first and percent-encoded after, so the disk is not read and links are not resolved. The hook is
 * one process-wide record that is replaced whole.
 */
#include "kestrel-ui/screens/folder_open.h"

#include <SDL3/SDL.h>

#include <vector>

namespace {

KuiFolderOpener g_opener{};

bool kept_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

// The path without "." and ".." components or doubled separators; a leading
// "//" (a network path) and a trailing separator are kept.
std::string normal_form(const std::string& path) {
  std::string prefix;
  size_t at = 0;
  if (path.rfind("//", 0) == 0 && (path.size() == 2 || path[2] != '/')) {
    prefix = "//";
    at = 2;
  } else if (!path.empty() && path[0] == '/') {
    prefix = "/";
    at = 1;
  }
  std::vector<std::string> parts;
  bool trailing = false;
  // The loop also runs with at equal to path.size(), because the empty piece found there marks a
  // trailing separator: "/a/" gives "a", then "", and so keeps its last slash.
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    trailing = part.empty() && slash == std::string::npos && !parts.empty();
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (prefix.empty())
        parts.push_back(part);  // a relative path may climb above its start
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  std::string out = prefix;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  if (trailing && !parts.empty()) out += '/';
  return out;
}

}  // namespace

std::string kui_file_address(const char* path) {
  std::string p = normal_form(path ? path : "");
  std::string out = p.rfind("//", 0) == 0 ? "file:" : !p.empty() && p[0] == '/' ? "file://" : "file:///";
  static const char hex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < p.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    // A colon stays only as the second character with a slash after it, the drive form; elsewhere
    // it becomes %3A.
    if (kept_byte(c) || (c == ':' && i == 1 && i + 1 < p.size() && p[i + 1] == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void kui_set_folder_opener(const KuiFolderOpener* opener) { g_opener = opener ? *opener : KuiFolderOpener{}; }

bool kui_open_file_address(const std::string& address, std::string* error) {
  if (error) error->clear();
  std::string why;
  bool ok;
  if (g_opener.open) {
    ok = g_opener.open(g_opener.user, address.c_str(), &why);
  } else {
    ok = SDL_OpenURL(address.c_str());
    if (!ok) {
      const char* e = SDL_GetError();
      why = e ? e : "";
    }
  }
  if (!ok && error) *error = why.empty() ? "The system folder opener failed." : why;
  return ok;
}
