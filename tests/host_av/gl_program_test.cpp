// Building a GL program: a shader that does not compile stops the build before
// anything is linked, whichever of the two it is; a link failure prints the
// program's log; only a program that links is handed back. The GPU layers'
// builder reports only the fragment shader's compile and links all the same.
#include <SDL3/SDL.h>
#include <glad/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl_window.h"
#include "lumenforge/desktop/video/gl_program.h"
#include "lumenforge/desktop/video/gpu_layers.h"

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
  // Builds with the messages printed to a string, and returns what was printed.
  std::string build(const char* vertex, const char* fragment, GlProgramMessages m, unsigned* program) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    m.stream = f;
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
    std::string printed =
        build(c.vertex, c.fragment, {nullptr, "compile: %s\n", "link: %s\n", 0, 0, c.link_anyway}, &program);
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

// A link's log is cut where the messages say, and printed whole where they give
// no limit, as the layer programs' messages do; a shader's log keeps its own limit.
TEST_F(GlProgramTest, LinkLogIsCutOnlyToItsOwnLimit) {
  // Forty inputs the vertex stage writes with another type: a link log of
  // several thousand characters.
  std::string vertex = "#version 330 core\nlayout(location = 0) in vec2 pos;\n", fragment = "#version 330 core\n";
  std::string writes, reads;
  for (int i = 0; i < 40; i++) {
    const std::string name = "a_rather_long_varying_name_" + std::to_string(i);
    vertex += "out vec2 " + name + ";\n";
    fragment += "in vec3 " + name + ";\n";
    writes += name + " = pos; ";
    reads += " + " + name;
  }
  vertex += "void main() { " + writes + "gl_Position = vec4(pos, 0.0, 1.0); }\n";
  fragment += "out vec4 colour;\nvoid main() { colour = vec4(vec3(0.0)" + reads + ", 1.0); }\n";
  const GlProgramMessages layers = *gpu_layer_program_messages();
  unsigned program = 0;
  std::string whole = build(vertex.c_str(), fragment.c_str(), {nullptr, "%s", "%s", 0, 0}, &program);
  ASSERT_EQ(program, 0u);
  ASSERT_GT(whole.size(), 600u) << whole;
  struct Case {
    const char* name;
    GlProgramMessages messages;
    size_t printed;
  } cases[] = {
      {"no limit: the whole log", {nullptr, "%s", "%s", 0, 0}, whole.size()},
      {"a limit of 512", {nullptr, "%s", "%s", 0, 512}, 511},
      {"a limit of 2048", {nullptr, "%s", "%s", 0, 2048}, std::min<size_t>(whole.size(), 2047)},
      {"the layer programs' link", layers, whole.size() + strlen("[gpu-layers] link: \n")},
  };
  for (Case& c : cases) {
    std::string printed = build(vertex.c_str(), fragment.c_str(), c.messages, &program);
    EXPECT_EQ(program, 0u) << c.name;
    EXPECT_EQ(printed.size(), c.printed) << c.name << ": " << printed;
  }
  // The layer programs' fragment compile log stays within 512 characters.
  std::string broken = "#version 330 core\nvoid main() {";
  for (int i = 0; i < 60; i++) broken += " undeclared_" + std::to_string(i) + " = 1;";
  broken += " }\n";
  std::string printed = build(kVertex, broken.c_str(), layers, &program);
  const size_t link = printed.find("[gpu-layers] link: ");
  ASSERT_NE(link, std::string::npos) << printed;
  EXPECT_LE(link, strlen("[gpu-layers] shader: \n") + 511) << printed;
}

}  // namespace
