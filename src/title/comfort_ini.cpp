// The [Comfort] line rule (see comfort_ini.h).
#include "src/title/comfort_ini.h"

#include <cctype>
#include <cstring>

// Splits one line into a section header or a trimmed key and value: "  Camera = Soft " gives
// "Camera" and "Soft". Work is done in a 256-byte copy, so key and value fit their arrays. Blank
// lines, comments and lines without '=' leave all flags false.
void comfort_line_parse(const char* line, size_t length, ComfortLine* out) {
  *out = ComfortLine{};
  char buf[256];
  size_t n = length < 255 ? length : 255;
  memcpy(buf, line, n);
  buf[n] = 0;
  char* s = buf;
  while (*s && isspace(static_cast<unsigned char>(*s))) s++;
  char* e = s + strlen(s);
  while (e > s && isspace(static_cast<unsigned char>(e[-1]))) *--e = 0;
  if (*s == '[') {
    out->section = true;
    out->comfort = strcmp(s, "[Comfort]") == 0;
    return;
  }
  if (*s == ';' || *s == '#') return;
  char* eq = strchr(s, '=');
  // Only the first '=' splits the line; later ones belong to the value.
  if (!eq) return;
  *eq = 0;
  char* ke = eq;
  while (ke > s && isspace(static_cast<unsigned char>(ke[-1]))) *--ke = 0;
  char* v = eq + 1;
  while (*v && isspace(static_cast<unsigned char>(*v))) v++;
  out->setting = true;
  strcpy(out->key, s);
  strcpy(out->value, v);
}
