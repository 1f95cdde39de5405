// Shader preset files: where a preset is looked up, the key=value grammar of
// ".glslp" presets, single ".glsl" shaders, and the reading of a pass's GLSL
// source with its "#include" and "#pragma parameter" lines.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/decimal_text.h"
#include "lumenforge/desktop/config/line_messages.h"
#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/video/shader_preset.h"

namespace {

constexpr uint32_t kClampToBorder = 0x812D, kClampToEdge = 0x812F, kClamp = 0x2900, kRepeat = 0x2901;
constexpr uint32_t kNearest = 0x2600, kLinear = 0x2601;

bool truthy(const char* v) {
  bool b = false;
  return parse_bool(v, &b) && b;
}

bool set_pass_key(ShaderPresetChain* c, const char* key, const char* value) {
  ShaderPresetPass* p;
  if ((p = shader_preset_pass_key(c, key, "shader"))) {
    string_replace_owned(&p->shader_path, value);
  } else if ((p = shader_preset_pass_key(c, key, "filter_linear"))) {
    p->filter = truthy(value) ? kLinear : kNearest;
  } else if ((p = shader_preset_pass_key(c, key, "scale_type"))) {
    p->scale_type_x = p->scale_type_y = shader_preset_scale_type(value);
  } else if ((p = shader_preset_pass_key(c, key, "scale_type_x"))) {
    p->scale_type_x = shader_preset_scale_type(value);
  } else if ((p = shader_preset_pass_key(c, key, "scale_type_y"))) {
    p->scale_type_y = shader_preset_scale_type(value);
  } else if ((p = shader_preset_pass_key(c, key, "scale"))) {
    p->scale_x = p->scale_y = float(strtod(value, nullptr));
  } else if ((p = shader_preset_pass_key(c, key, "scale_x"))) {
    p->scale_x = float(strtod(value, nullptr));
  } else if ((p = shader_preset_pass_key(c, key, "scale_y"))) {
    p->scale_y = float(strtod(value, nullptr));
  } else if ((p = shader_preset_pass_key(c, key, "wrap_mode"))) {
    p->wrap = shader_preset_wrap_mode(value);
  } else if ((p = shader_preset_pass_key(c, key, "mipmap_input"))) {
    p->mipmap_input = truthy(value) ? 1 : 0;
  } else if ((p = shader_preset_pass_key(c, key, "frame_count_mod"))) {
    p->frame_count_mod = int32_t(strtol(value, nullptr, 10));
  } else if ((p = shader_preset_pass_key(c, key, "float_framebuffer"))) {
    p->float_framebuffer = truthy(value) ? 1 : 0;
  } else if ((p = shader_preset_pass_key(c, key, "srgb_framebuffer"))) {
    p->srgb_framebuffer = truthy(value) ? 1 : 0;
  } else if (!shader_preset_pass_key(c, key, "alias")) {
    return false;
  }
  return true;
}

void add_textures(ShaderPresetChain* c, char* list) {
  ShaderPresetTexture** tail = &c->textures;
  int n = 0;
  while (*tail) tail = &(*tail)->next, n++;
  char* cursor = list;
  while (cursor) {
    char* name = next_token(&cursor, ';');
    if (!name) break;
    if (n >= 10) continue;
    ShaderPresetTexture* t = static_cast<ShaderPresetTexture*>(calloc(1, sizeof(ShaderPresetTexture)));
    if (!t) return;
    string_replace_owned(&t->name, name);
    t->filter = kNearest;
    t->wrap = kClampToBorder;
    *tail = t;
    tail = &t->next;
    n++;
  }
}

bool set_texture_key(ShaderPresetChain* c, const char* key, const char* value) {
  for (ShaderPresetTexture* t = c->textures; t; t = t->next) {
    size_t n = strlen(t->name);
    if (strncmp(key, t->name, n) != 0) continue;
    const char* rest = key + n;
    if (!*rest) {
      string_replace_owned(&t->path, value);
    } else if (strcmp(rest, "_wrap_mode") == 0) {
      t->wrap = shader_preset_wrap_mode(value);
    } else if (strcmp(rest, "_mipmap") == 0) {
      t->mipmap = truthy(value) ? 1 : 0;
    } else if (strcmp(rest, "_linear") == 0) {
      t->filter = truthy(value) ? kLinear : kNearest;
    } else {
      continue;
    }
    return true;
  }
  return false;
}

bool set_parameter_value(ShaderPresetChain* c, const char* key, const char* value) {
  for (ShaderPresetParameter* p = c->parameters; p; p = p->next) {
    if (strcmp(p->name, key) != 0) continue;
    p->value = float(strtod(value, nullptr));
    p->set_by_preset = 1;
    return true;
  }
  return false;
}

// Reads the preset text; false when it ends without a pass count.
bool read_preset_text(ShaderPresetChain* c, const char* path) {
  size_t length = 0;
  // Read whole, whatever its size (a FIFO or a device is still refused).
  char* text = reinterpret_cast<char*>(read_whole_file(path, UINT64_MAX, &length));
  if (!text) {
    fprintf(stderr, "Unable to read file '%s'\n", path);
    return false;
  }
  // A NUL byte would end the text there and every later key would go
  // unapplied while the load succeeds: its line is told and skipped instead.
  text_blank_nul_lines(text, length,
                       [](void* user, int line_no, const char* line, size_t n) {
                         fprintf(stderr, "%s:%d: Line holds a NUL byte, ignored: '%s'\n",
                                 static_cast<const char*>(user), line_no, quoted_bytes(line, n).text);
                       },
                       const_cast<char*>(path));
  char* cursor = text;
  int number = 0;
  bool stop = false;
  while (cursor && !stop) {
    number++;
    char* line = next_config_line(&cursor);
    if (!line || !*line) continue;
    char* value = split_key_value(line);
    if (!value) {
      fprintf(stderr, "%s:%d: Expecting key=value\n", path, number);
      continue;
    }
    if (*value == '"') {
      value++;
      if (char* q = strchr(value, '"')) *q = 0;
    }
    const char* key = line;
    if (!c->pass_count) {
      if (strcmp(key, "shaders") != 0) {
        fprintf(stderr, "%s:%d: Expecting 'shaders'\n", path, number);
        break;
      }
      // The whole value is the count: "2x" or "+2" ends the reading.
      long long n = 0;
      if (!parse_decimal(value, &n) || n < 1 || n > 20) break;
      shader_preset_set_pass_count(c, uint32_t(n));
      continue;
    }
    if (set_pass_key(c, key, value)) continue;
    if (!c->textures && strcmp(key, "textures") == 0) {
      add_textures(c, value);
      continue;
    }
    if (strcmp(key, "parameters") == 0) {
      char* pc = value;
      while (pc) {
        char* name = next_token(&pc, ';');
        if (!name) break;
        shader_preset_parameter_get(c, name);
      }
      continue;
    }
    if (set_texture_key(c, key, value)) continue;
    if (set_parameter_value(c, key, value)) continue;
    fprintf(stderr, "%s:%d: Unknown key '%s'\n", path, number, key);
  }
  free(text);
  if (!c->pass_count) {
    fprintf(stderr, "Unable to read file '%s'\n", path);
    return false;
  }
  return true;
}

void read_source(ShaderPresetChain* c, const char* path, ByteBuffer* out, int depth) {
  size_t length = 0;
  char* text = reinterpret_cast<char*>(read_whole_file(path, UINT64_MAX, &length));
  if (!text) {
    fprintf(stderr, "Unable to read file '%s'\n", path);
    return;
  }
  char* cursor = text;
  while (cursor) {
    char* line = next_token(&cursor, '\n');
    if (!line) break;
    size_t n = strlen(line);
    if (n >= 8 && strncmp(line, "#include", 8) == 0) {
      char* rest = line + 8;
      char* name = next_field(&rest);
      if (depth >= SHADER_PRESET_INCLUDE_DEPTH) {
        fprintf(stderr, "%s: #include nested deeper than %d files; '%s' not read\n", path, SHADER_PRESET_INCLUDE_DEPTH,
                name ? name : "");
        continue;
      }
      char* resolved = path_sibling(path, name ? name : "");
      read_source(c, resolved, out, depth + 1);
      free(resolved);
      continue;
    }
    if (n >= 17 && strncmp(line, "#pragma parameter", 17) == 0) {
      char* rest = line + 17;
      char* tokens[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
      for (int k = 0; k < 5; k++) {
        tokens[k] = rest && *rest ? next_field(&rest) : nullptr;
      }
      if (tokens[0]) {
        ShaderPresetParameter* p = shader_preset_parameter_get(c, tokens[0]);
        if (p) {
          float init = tokens[2] ? float(strtod(tokens[2], nullptr)) : 0.f;
          p->minimum = tokens[3] ? float(strtod(tokens[3], nullptr)) : 0.f;
          p->maximum = tokens[4] ? float(strtod(tokens[4], nullptr)) : 0.f;
          if (!p->set_by_preset) p->value = init;
        }
      }
      continue;
    }
    byte_buffer_append(out, line, n);
    byte_buffer_append(out, "\n", 1);
  }
  free(text);
}

}  // namespace

uint8_t shader_preset_scale_type(const char* t) {
  if (text_equal_ascii_nocase(t, "source")) return 1;
  if (text_equal_ascii_nocase(t, "viewport")) return 2;
  if (text_equal_ascii_nocase(t, "absolute")) return 3;
  return 0;
}

uint32_t shader_preset_wrap_mode(const char* t) {
  if (text_equal_ascii_nocase(t, "repeat")) return kRepeat;
  if (text_equal_ascii_nocase(t, "clamp_to_edge")) return kClampToEdge;
  if (text_equal_ascii_nocase(t, "clamp")) return kClamp;
  return kClampToBorder;
}

void shader_preset_set_pass_count(ShaderPresetChain* c, uint32_t n) {
  c->passes = static_cast<ShaderPresetPass*>(calloc(n + 1, sizeof(ShaderPresetPass)));
  if (!c->passes) return;
  c->pass_count = n;
  for (uint32_t i = 1; i <= n; i++) {
    c->passes[i].scale_x = c->passes[i].scale_y = 1.0f;
    c->passes[i].wrap = kClampToBorder;
  }
}

ShaderPresetParameter* shader_preset_parameter_get(ShaderPresetChain* c, const char* name) {
  ShaderPresetParameter** tail = &c->parameters;
  for (; *tail; tail = &(*tail)->next)
    if (strcmp((*tail)->name, name) == 0) return *tail;
  ShaderPresetParameter* p = static_cast<ShaderPresetParameter*>(calloc(1, sizeof(ShaderPresetParameter)));
  if (!p) return nullptr;
  string_replace_owned(&p->name, name);
  *tail = p;
  return p;
}

ShaderPresetPass* shader_preset_pass_key(ShaderPresetChain* c, const char* key, const char* name) {
  size_t n = strlen(name);
  if (strncmp(key, name, n) != 0) return nullptr;
  const char* d = key + n;
  if (*d < '0' || *d > '9') return nullptr;
  unsigned long idx = 0;
  for (; *d; d++) {
    if (*d < '0' || *d > '9') return nullptr;
    idx = idx * 10 + unsigned(*d - '0');
    if (idx > 1000) return nullptr;
  }
  return idx < c->pass_count ? &c->passes[idx + 1] : nullptr;
}

void shader_preset_read_source(ShaderPresetChain* c, const char* path, ByteBuffer* source) {
  read_source(c, path, source, 0);
}

void shader_preset_clamp_parameters(ShaderPresetChain* c) {
  for (ShaderPresetParameter* p = c->parameters; p; p = p->next) {
    if (p->value < p->minimum)
      p->value = p->minimum;
    else if (p->value > p->maximum)
      p->value = p->maximum;
  }
}

ShaderPresetChain* shader_preset_read(const char* path_in) {
  if (!path_in) return nullptr;
  ShaderPresetChain* c = static_cast<ShaderPresetChain*>(calloc(1, sizeof(ShaderPresetChain)));
  if (!c) return nullptr;
  char* path = nullptr;
  string_replace_owned(&path, path_in);
  if (strncmp(path_in, "assets/shaders/", 15) == 0) {
    const char* base = SDL_GetBasePath();
    if (base) {
      size_t n = strlen(base) + strlen(path_in) + 1;
      char* full = static_cast<char*>(malloc(n));
      if (full) {
        snprintf(full, n, "%s%s", base, path_in);
        // A regular file only: opening a FIFO there would wait for a writer.
        if (file_is_readable_regular(full)) {
          free(path);
          path = full;
        } else {
          free(full);
        }
      }
    }
  }
  size_t n = strlen(path);
  if (n > 4 && strcmp(path + n - 5, ".glsl") == 0) {
    shader_preset_set_pass_count(c, 1);
    c->passes[1].shader_path = path;
    string_replace_owned(&c->base, "");
    return c;
  }
  c->base = path;
  if (!read_preset_text(c, path)) {
    shader_preset_free_settings(c);
    return nullptr;
  }
  return c;
}

void shader_preset_free_settings(ShaderPresetChain* c) {
  if (!c) return;
  for (uint32_t i = 1; c->passes && i <= c->pass_count; i++) free(c->passes[i].shader_path);
  free(c->passes);
  for (ShaderPresetTexture* t = c->textures; t;) {
    ShaderPresetTexture* next = t->next;
    free(t->name);
    free(t->path);
    free(t);
    t = next;
  }
  for (ShaderPresetParameter* p = c->parameters; p;) {
    ShaderPresetParameter* next = p->next;
    free(p->name);
    free(p);
    p = next;
  }
  free(c->base);
  free(c);
}
