#include "lumenforge/desktop/video/gl_program.h"

#include <glad/gl.h>

namespace {
// Prints the info log of a shader or a program (getter: glGetShaderInfoLog or
// glGetProgramInfoLog) with the message's format.
void print_log(const char* format, FILE* stream, GLuint object, void (*get)(GLuint, GLsizei, GLsizei*, GLchar*)) {
  char log[513];
  GLsizei n = 0;
  get(object, 512, &n, log);
  log[n > 0 && n <= 512 ? n : 0] = 0;
  if (stream && format) fprintf(stream, format, log);
}

GLuint compile(GLenum type, const char* source, const GlProgramMessages* m) {
  GLuint s = glCreateShader(type);
  if (!s) return 0;
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok) return s;
  if (m) print_log(m->compile_failed, m->stream, s, glGetShaderInfoLog);
  glDeleteShader(s);
  return 0;
}
}  // namespace

unsigned gl_program_build(const char* vertex_source, const char* fragment_source, const GlProgramMessages* m) {
  GLuint vs = compile(GL_VERTEX_SHADER, vertex_source, m);
  if (!vs) return 0;
  GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_source, m);
  if (!fs) {
    glDeleteShader(vs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (ok) return p;
  if (m) print_log(m->link_failed, m->stream, p, glGetProgramInfoLog);
  glDeleteProgram(p);
  return 0;
}

void gl_clear_errors(void) {
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
  }
}
