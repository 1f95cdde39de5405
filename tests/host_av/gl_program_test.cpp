// Building a GL program: a shader that does not compile stops the build before
// anything is linked, whichever of the two it is; a link failure prints the
// program's log; only a program that links is handed back. The GPU layers'
// builder reports only the fragment shader's compile and links all the same.
#include <SDL3/SDL.h>
#include <glad/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gl_window.h"
#include "lumenforge/desktop/video/gl_program.h"

namespace {

const char* const kVertex =
    "#version 330 core\nlayout(location = 0) in vec2 pos;\nout vec2 uv;\n"
    "void main() { uv = pos; gl_Position = vec4(pos, 0.0, 1.0); }\n";
const char* const kFragment =
    "#version 330 core\nin vec2 uv;\nout vec4 colour;\nvoid main() { colour = vec4(uv, 0.0, 1.0); }\n";
const char* const kBroken = "#version 330 core\nthis does not compile\n";
// Compiles on its own but reads uv with another type than the vertex shader writes.
const char* const kMismatchedFragment =
    "#version 330 core\nin vec3 uv;\nout vec4 colour;\nvoid main() { colour = vec4(uv, 1.0); }\n";

class GlProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    window_ = hostav::gl_window_open("gl program", 64, 64, &why);
    ASSERT_NE(window_, nullptr) << why;
  }
  void TearDown() override { hostav::gl_window_close(window_); }
  // Builds and returns what was printed.
  std::string build(const char* vertex, const char* fragment, bool link_anyway, unsigned* program) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    GlProgramMessages m = {f, "compile: %s\n", "link: %s\n", 0, link_anyway};
    *program = gl_program_build(vertex, fragment, &m);
    fclose(f);
    std::string out(text, size);
    free(text);
    return out;
  }
  SDL_Window* window_ = nullptr;
};

TEST_F(GlProgramTest, BuildsOnlyWhenBothShadersCompileAndTheProgramLinks) {
  struct Case {
    const char* name;
    const char* vertex;
    const char* fragment;
    bool link_anyway, built;
    int compile_lines, link_lines;
  } cases[] = {
      {"both good", kVertex, kFragment, false, true, 0, 0},
      {"vertex broken", kBroken, kFragment, false, false, 1, 0},
      {"fragment broken", kVertex, kBroken, false, false, 1, 0},
      {"both broken: each stage says so", kBroken, kBroken, false, false, 2, 0},
      {"link fails", kVertex, kMismatchedFragment, false, false, 0, 1},
      {"layers: both good", kVertex, kFragment, true, true, 0, 0},
      {"layers: fragment broken, then the link says so too", kVertex, kBroken, true, false, 1, 1},
      {"layers: vertex broken shows only as the link", kBroken, kFragment, true, false, 0, 1},
      {"layers: link fails", kVertex, kMismatchedFragment, true, false, 0, 1},
  };
  for (const Case& c : cases) {
    unsigned program = 0;
    std::string printed = build(c.vertex, c.fragment, c.link_anyway, &program);
    int compiles = 0, links = 0;
    for (size_t at = 0; (at = printed.find("compile: ", at)) != std::string::npos; at++) compiles++;
    for (size_t at = 0; (at = printed.find("link: ", at)) != std::string::npos; at++) links++;
    EXPECT_EQ(program != 0, c.built) << c.name;
    EXPECT_EQ(compiles, c.compile_lines) << c.name << ": " << printed;
    EXPECT_EQ(links, c.link_lines) << c.name << ": " << printed;
    if (program) {
      EXPECT_TRUE(glIsProgram(program)) << c.name;
      glDeleteProgram(program);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.name;
  }
}

}  // namespace
