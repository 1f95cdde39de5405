// Building an OpenGL program from a vertex and a fragment shader: by default
// both shaders must compile before anything is linked; each failure prints its
// info log.
#pragma once
#include <cstdio>

// Where the failures go and how they read: `compile_failed` and `link_failed`
// are printf formats with one %s for the info log: a shader's log of at most
// `log_bytes` characters (0: 512), the program's of at most `link_log_bytes`
// (0: the whole log). With `link_after_failed_compile` only the fragment
// shader's compile is reported, and the program is linked whatever the
// compiles gave: a broken shader then shows as the link's failure too.
struct GlProgramMessages {
  FILE* stream;
  const char* compile_failed;
  const char* link_failed;
  int log_bytes;
  int link_log_bytes;
  bool link_after_failed_compile = false;
};

// The program, or 0 when a shader does not compile or the program does not link
// (everything made on the way is deleted). Needs a current context.
unsigned gl_program_build(const char* vertex_source, const char* fragment_source, const GlProgramMessages* messages);
// The same with a preamble string compiled ahead of the fragment source (its
// version line and defines); null for none.
unsigned gl_program_build_preamble(const char* vertex_source, const char* fragment_preamble,
                                   const char* fragment_source, const GlProgramMessages* messages);

// The two steps of a build, for callers that name them: one shader stage
// (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER, its preamble compiled ahead of the
// source, null for none), 0 with its log printed when it does not compile;
// and the link of two compiled shaders, which deletes both, 0 with its log
// printed when it does not link (0 with nothing linked when either stage is
// 0, the other deleted).
unsigned gl_program_compile_shader(unsigned type, const char* preamble, const char* source,
                                   const GlProgramMessages* messages);
unsigned gl_program_link(unsigned vertex_shader, unsigned fragment_shader, const GlProgramMessages* messages);

// Drops the errors other OpenGL code left pending, so that the next check
// sees only the errors of the calls made after it.
void gl_clear_errors(void);
