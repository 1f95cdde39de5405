#include "lumenforge/desktop/video/gl_program.h"

#include <glad/gl.h>

#include <vector>

namespace {
// Prints the info log of a shader or a program (getters: glGetShaderiv and
// glGetShaderInfoLog, or glGetProgramiv and glGetProgramInfoLog) with the
// message's format: at most `limit` bytes of it, all of it when limit is 0.
void print_log(const GlProgramMessages* m, const char* format, GLuint object, int limit,
               void (*get_iv)(GLuint, GLenum, GLint*), void (*get)(GLuint, GLsizei, GLsizei*, GLchar*)) {
  if (!m->stream || !format) return;
  if (limit <= 0) {
    GLint length = 0;
    get_iv(object, GL_INFO_LOG_LENGTH, &length);
    limit = length > 0 ? length : 1;
  }
  std::vector<char> log(size_t(limit) + 1);
  GLsizei n = 0;
  get(object, limit, &n, log.data());
  log[n > 0 && n <= limit ? n : 0] = 0;
  fprintf(m->stream, format, log.data());
}

// A shader that does not compile prints its log when `report` is set; it is
// handed back all the same when `keep` is set (the link then refuses it),
// else deleted.
GLuint compile(GLenum type, const char* preamble, const char* source, const GlProgramMessages* m, bool report,
               bool keep) {
  GLuint s = glCreateShader(type);
  if (!s) return 0;
  const char* parts[2] = {preamble, source};
  glShaderSource(s, preamble ? 2 : 1, preamble ? parts : parts + 1, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok) return s;
  if (m && report)
    print_log(m, m->compile_failed, s, m->log_bytes > 0 ? m->log_bytes : 512, glGetShaderiv, glGetShaderInfoLog);
  if (keep) return s;
  glDeleteShader(s);
  return 0;
}
}  // namespace

unsigned gl_program_compile_shader(unsigned type, const char* preamble, const char* source,
                                   const GlProgramMessages* m) {
  return compile(GLenum(type), preamble, source, m, true, false);
}

unsigned gl_program_link(unsigned vertex_shader, unsigned fragment_shader, const GlProgramMessages* m) {
  if (!vertex_shader || !fragment_shader) {
    if (vertex_shader) glDeleteShader(vertex_shader);
    if (fragment_shader) glDeleteShader(fragment_shader);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vertex_shader);
  glAttachShader(p, fragment_shader);
  glLinkProgram(p);
  glDeleteShader(vertex_shader);
  glDeleteShader(fragment_shader);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (ok) return p;
  if (m) print_log(m, m->link_failed, p, m->link_log_bytes, glGetProgramiv, glGetProgramInfoLog);
  glDeleteProgram(p);
  return 0;
}

unsigned gl_program_build(const char* vertex_source, const char* fragment_source, const GlProgramMessages* m) {
  return gl_program_build_preamble(vertex_source, nullptr, fragment_source, m);
}

unsigned gl_program_build_preamble(const char* vertex_source, const char* fragment_preamble,
                                   const char* fragment_source, const GlProgramMessages* m) {
  const bool link_anyway = m && m->link_after_failed_compile;
  // Both stages are compiled, so a broken vertex stage does not hide what is
  // wrong with the fragment stage; either failing gives no program.
  GLuint vs = compile(GL_VERTEX_SHADER, nullptr, vertex_source, m, !link_anyway, link_anyway);
  GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_preamble, fragment_source, m, true, link_anyway);
  return gl_program_link(vs, fs, m);
}

void gl_clear_errors(void) {
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
  }
}
