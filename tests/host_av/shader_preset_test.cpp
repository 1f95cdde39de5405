// Shader presets: the preset grammar and the reading of pass sources (no
// OpenGL), then chains in the OpenGL presenter's real window under Xvfb: a
// two-pass preset with a lookup texture, history and a parameter equals a
// picture computed on the CPU; FrameCount modulus, the Pass/PassPrev sets,
// float and sRGB targets; a broken preset leaves the plain presenter.
#include <SDL3/SDL.h>
#include <glad/gl.h>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../desktop/desktop_test_util.h"
#include "bmp_file.h"
#include "support/child_process.h"
#include "gl_window.h"
#include "lumenforge/desktop/capture/file_encoders.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/config/text_util.h"
#include "lumenforge/desktop/video/presenter_gl.h"
#include "lumenforge/desktop/video/screenshot.h"
#include "lumenforge/desktop/video/shader_preset.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "xvfb_display.h"

namespace {

void write_file(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

struct Read {
  ShaderPresetChain* chain;
  std::string log;
};

Read read_preset(const std::string& path) {
  testing::internal::CaptureStderr();
  ShaderPresetChain* c = shader_preset_read(path.c_str());
  return {c, testing::internal::GetCapturedStderr()};
}

// Writes head, n letters and tail to an unnamed file, bounds the process so
// that the file can be read whole once but its long text not copied again,
// and reads the file as a preset, or as a pass source.
void read_with_long_text(const char* head, size_t n, const char* tail, bool source) {
  FILE* f = tmpfile();
  if (!f) _exit(2);
  char block[4096];
  memset(block, 'a', sizeof block);
  fputs(head, f);
  for (size_t left = n; left;) {
    const size_t k = left < sizeof block ? left : sizeof block;
    fwrite(block, 1, k, f);
    left -= k;
  }
  fputs(tail, f);
  fflush(f);
  const std::string path = "/proc/self/fd/" + std::to_string(fileno(f));
  child_process::bound_process_above_now(20, n + n / 2);
  if (source) {
    ShaderPresetChain chain{};
    ByteBuffer out{};
    shader_preset_read_source(&chain, path.c_str(), &out);
  } else {
    shader_preset_read(path.c_str());
  }
}

class ShaderPresetFile : public ::testing::Test {
 protected:
  desktoptest::TempDir dir_;
  std::string put(const std::string& name, const std::string& text) {
    std::string p = dir_.file(name);
    write_file(p, text);
    return p;
  }
};

TEST_F(ShaderPresetFile, RefusedPresets) {
  for (const char* text : {"shaders = 0\n", "shaders = 21\n", "shaders = many\n", "shaders = 2x\n", "shaders = +2\n",
                           "shaders = 2 passes\n", "", "# only a comment\n\n"}) {
    std::string p = put("bad.glslp", text);
    Read r = read_preset(p);
    EXPECT_EQ(r.chain, nullptr) << text;
    EXPECT_EQ(r.log, "Unable to read file '" + p + "'\n") << text;
  }
  std::string p = put("first.glslp", "\n# note\nfilter_linear0 = true\nshaders = 1\n");
  Read r = read_preset(p);
  EXPECT_EQ(r.chain, nullptr);
  EXPECT_EQ(r.log, p + ":3: Expecting 'shaders'\nUnable to read file '" + p + "'\n");
  // A preset, a pass source or an included source that cannot be read is
  // named by that one line.
  const std::string absent = dir_.file("absent.glslp");
  Read missing = read_preset(absent);
  EXPECT_EQ(missing.chain, nullptr);
  EXPECT_EQ(missing.log, "Unable to read file '" + absent + "'\n");
  Read one = read_preset(put("one.glslp", "shaders = 1\nshader0 = x.glsl\n"));
  ASSERT_NE(one.chain, nullptr);
  const std::string includer = put("includer.glsl", "#include \"absent.inc\"\nvoid main() {}\n");
  const struct {
    std::string path, unread, source;
  } sources[] = {{dir_.file("absent.glsl"), dir_.file("absent.glsl"), ""},
                 {includer, dir_.file("absent.inc"), "void main() {}\n\n"}};
  for (const auto& c : sources) {
    ByteBuffer src{};
    testing::internal::CaptureStderr();
    shader_preset_read_source(one.chain, c.path.c_str(), &src);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to read file '" + c.unread + "'\n");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(src.data), src.length), c.source);
    byte_buffer_free(&src);
  }
  shader_preset_free_settings(one.chain);
}

// A preset and a pass source are read whole, however long they are.
TEST_F(ShaderPresetFile, LongFilesAreReadWhole) {
  const std::string pad = "// " + std::string(3u << 19, 'a') + "\n";
  Read r = read_preset(put("long.glslp", "shaders = 1\n" + pad + "shader0 = x.glsl\n"));
  ASSERT_NE(r.chain, nullptr) << r.log.substr(0, 200);
  EXPECT_STREQ(r.chain->passes[1].shader_path, "x.glsl");
  const std::string source = pad + "void main() {}\n";
  ByteBuffer src{};
  testing::internal::CaptureStderr();
  shader_preset_read_source(r.chain, put("long.glsl", source).c_str(), &src);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(src.data), src.length) == source + "\n") << src.length;
  byte_buffer_free(&src);
  shader_preset_free_settings(r.chain);
}

// A line holding a NUL byte is told and skipped; the keys after it still
// apply (the text would otherwise end at the NUL with the load succeeding).
TEST_F(ShaderPresetFile, ALineWithANulByteIsToldAndTheRestIsRead) {
  const std::string path = put("nul.glslp", std::string("shaders = 1\nshader0 = x.glsl\nfilter_linear0 = tr\0ue\n"
                                                         "scale_type0 = absolute\nscale0 = 3\n", 86));
  Read r = read_preset(path);
  ASSERT_NE(r.chain, nullptr) << r.log;
  EXPECT_NE(r.log.find(path + ":3: Line holds a NUL byte, ignored: "), std::string::npos) << r.log;
  EXPECT_FLOAT_EQ(r.chain->passes[1].scale_x, 3.0f) << "the lines after it are read";
  shader_preset_free_settings(r.chain);
}

// A name or path that cannot be copied ends the program with the fatal
// message rather than leaving its record without it: a pass's shader path, a
// lookup texture's name and image path, a parameter's name, and an include
// joined to the folder of the file that names it.
TEST_F(ShaderPresetFile, TextsThatCannotBeCopiedEndTheProgram) {
  // Each case in a child started afresh, whose heap holds no large free block.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    const char* head;
    const char* tail;
    bool source;
  } cases[] = {
      {"shader path", "shaders = 1\nshader0 = ", "\n", false},
      {"texture name", "shaders = 1\ntextures = ", "\n", false},
      {"texture image path", "shaders = 1\ntextures = lut\nlut = ", "\n", false},
      {"parameter name", "shaders = 1\nparameters = ", "\n", false},
      {"include", "#include \"", "\"\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(read_with_long_text(c.head, 1000000, c.tail, c.source), testing::ExitedWithCode(1),
                "Error: memory allocation failed\n");
  }
}

TEST_F(ShaderPresetFile, KeysAndValues) {
  std::string p = put("p.glslp",
                      "# header\n"
                      "\n"
                      "no equals sign\n"
                      "shaders = 2\n"
                      "shader0 = shaders/a.glsl # a comment\n"
                      "shader1 = \"my dir/b.glsl\" ignored\n"
                      "shader2 = c.glsl\n"
                      "scale_type0 = Viewport\n"
                      "scale_type_y1 = absolute\n"
                      "scale_y1 = 320.7\n"
                      "wrap_mode0 = mirrored_repeat\n"
                      "wrap_mode1 = Clamp_To_Edge\n"
                      "filter_linear0 = 2\n"
                      "filter_linear1 = ON\n"
                      "mipmap_input1 = yes\n"
                      "frame_count_mod0 = 2\n"
                      "float_framebuffer0 = true\n"
                      "srgb_framebuffer1 = 1\n"
                      "alias0 = anything\n"
                      "WARP = 0.5\n"
                      "textures = lut ; noise;\n"
                      "lut  = lut.png\n"
                      "lut _linear = true\n"
                      "noise_mipmap = yes\n"
                      "noise_wrap_mode = repeat\n"
                      "textures = again\n"
                      "parameters = WARP;GAIN\n"
                      "WARP = 0.5\n"
                      "GAIN = 7\n");
  Read r = read_preset(p);
  ASSERT_NE(r.chain, nullptr) << r.log;
  ShaderPresetChain* c = r.chain;
  // "lut" is not the name "lut " (keys lose their trailing blanks; names keep them).
  EXPECT_EQ(r.log, p + ":3: Expecting key=value\n" + p + ":7: Unknown key 'shader2'\n" + p +
                       ":20: Unknown key 'WARP'\n" + p + ":22: Unknown key 'lut'\n" + p +
                       ":26: Unknown key 'textures'\n");
  ASSERT_EQ(c->pass_count, 2u);
  const ShaderPresetPass& a = c->passes[1];
  const ShaderPresetPass& b = c->passes[2];
  EXPECT_STREQ(a.shader_path, "shaders/a.glsl");
  EXPECT_STREQ(b.shader_path, "my dir/b.glsl");
  EXPECT_EQ(a.scale_type_x, 2);
  EXPECT_EQ(a.scale_type_y, 2);
  EXPECT_EQ(b.scale_type_x, 0);
  EXPECT_EQ(b.scale_type_y, 3);
  EXPECT_EQ(uint16_t(b.scale_y), 320);
  EXPECT_FLOAT_EQ(b.scale_x, 1.0f);
  EXPECT_EQ(a.wrap, 0x812Du);
  EXPECT_EQ(b.wrap, 0x812Fu);
  EXPECT_EQ(a.filter, 0x2600u) << "2 is not a true boolean";
  EXPECT_EQ(b.filter, 0x2601u);
  EXPECT_EQ(b.mipmap_input, 1);
  EXPECT_EQ(a.frame_count_mod, 2);
  EXPECT_EQ(a.float_framebuffer, 1);
  EXPECT_EQ(b.srgb_framebuffer, 1);
  // "lut ; noise;": the first name keeps its trailing blank, the list ends in an empty name.
  std::vector<std::string> names;
  for (ShaderPresetTexture* t = c->textures; t; t = t->next) names.push_back(t->name);
  ASSERT_EQ(names, (std::vector<std::string>{"lut ", "noise", ""}));
  EXPECT_EQ(c->textures->path, nullptr);
  EXPECT_EQ(c->textures->filter, 0x2601u);
  EXPECT_EQ(c->textures->next->mipmap, 1);
  EXPECT_EQ(c->textures->next->wrap, 0x2901u);
  ASSERT_NE(c->parameters, nullptr);
  EXPECT_STREQ(c->parameters->name, "WARP");
  EXPECT_TRUE(c->parameters->set_by_preset);
  EXPECT_FLOAT_EQ(c->parameters->value, 0.5f);
  shader_preset_free_settings(c);

  std::string glsl = put("one.glsl", "void main() {}\n");
  Read single = read_preset(glsl);
  ASSERT_NE(single.chain, nullptr);
  EXPECT_EQ(single.chain->pass_count, 1u);
  EXPECT_STREQ(single.chain->passes[1].shader_path, glsl.c_str());
  EXPECT_EQ(single.chain->passes[1].scale_type_x, 0);
  shader_preset_free_settings(single.chain);
  Read upper = read_preset(put("ONE.GLSL", "void main() {}\n"));
  EXPECT_EQ(upper.chain, nullptr) << "capital letters read as preset text";
}

TEST_F(ShaderPresetFile, SourcesIncludesAndParameters) {
  ASSERT_EQ(0, system(("mkdir -p '" + dir_.file("shaders/crt") + "'").c_str()));
  put("shaders/crt/common.inc", "  float common_value;\n#pragma parameter GAIN \"Gain\" 2.0 1.0 3.0 0.5\n");
  std::string pass = put("shaders/crt/pass0.glsl",
                         "#version 330\n"
                         "\t#include \"common.inc\"\n"
                         "#pragma parameter WARP \"Warp amount\" 0.1 0.0 0.5 0.01\n"
                         "#pragma parameter KEPT \"\" 0.2 0.0 1.0\n"
                         "#pragma parameter LOOSE\n"
                         "void main() {}\n");
  std::string preset = put("crt.glslp", "shaders = 1\nshader0 = shaders/crt/pass0.glsl\nparameters = KEPT;GAIN;NONE\nKEPT = 0.5\nGAIN = 7\nNONE = 4\n");
  Read r = read_preset(preset);
  ASSERT_NE(r.chain, nullptr);
  char* resolved = path_sibling(r.chain->base, r.chain->passes[1].shader_path);
  EXPECT_EQ(std::string(resolved), pass);
  ByteBuffer src{};
  shader_preset_read_source(r.chain, resolved, &src);
  free(resolved);
  std::string text(reinterpret_cast<const char*>(src.data), src.length);
  byte_buffer_free(&src);
  EXPECT_EQ(text, "#version 330\nfloat common_value;\n\nvoid main() {}\n\n");
  shader_preset_clamp_parameters(r.chain);
  struct Want {
    const char* name;
    float value, minimum, maximum;
  } const want[] = {{"KEPT", 0.5f, 0, 1}, {"GAIN", 3, 1, 3}, {"NONE", 0, 0, 0}, {"WARP", 0.1f, 0, 0.5f}, {"LOOSE", 0, 0, 0}};
  ShaderPresetParameter* p = r.chain->parameters;
  for (const Want& w : want) {
    ASSERT_NE(p, nullptr) << w.name;
    EXPECT_STREQ(p->name, w.name);
    EXPECT_FLOAT_EQ(p->value, w.value) << w.name;
    EXPECT_FLOAT_EQ(p->minimum, w.minimum) << w.name;
    EXPECT_FLOAT_EQ(p->maximum, w.maximum) << w.name;
    p = p->next;
  }
  EXPECT_EQ(p, nullptr);
  // A file that includes itself is cut off at the depth limit with a message.
  std::string self = put("self.glsl", "line\n#include \"self.glsl\"\n");
  ByteBuffer loop{};
  testing::internal::CaptureStderr();
  shader_preset_read_source(r.chain, self.c_str(), &loop);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(loop.length, size_t(SHADER_PRESET_INCLUDE_DEPTH + 1) * 6);  // "line\n" and the empty line after the last LF
  EXPECT_EQ(log, self + ": #include nested deeper than 16 files; 'self.glsl' not read\n");
  byte_buffer_free(&loop);
  shader_preset_free_settings(r.chain);
}

TEST_F(ShaderPresetFile, AssetPathsPreferTheExecutableDirectory) {
  std::string base = SDL_GetBasePath();
  std::string rel = "assets/shaders/starward-test-" + std::to_string(getpid()) + ".glslp";
  ASSERT_EQ(0, system(("mkdir -p '" + base + "assets/shaders'").c_str()));
  write_file(base + rel, "shaders = 2\nshader0 = x.glsl\nshader1 = y.glsl\n");
  Read r = read_preset(rel);
  ASSERT_NE(r.chain, nullptr);
  EXPECT_EQ(std::string(r.chain->base), base + rel);
  shader_preset_free_settings(r.chain);
  remove((base + rel).c_str());
  ASSERT_EQ(0, chdir(dir_.path().c_str()));
  ASSERT_EQ(0, system("mkdir -p assets/shaders"));
  write_file(rel, "shaders = 1\nshader0 = x.glsl\n");
  Read local = read_preset(rel);
  ASSERT_NE(local.chain, nullptr);
  EXPECT_EQ(local.chain->pass_count, 1u) << "read from the current directory";
  shader_preset_free_settings(local.chain);
  ASSERT_EQ(0, chdir("/"));
}

// A FIFO at the program's assets/shaders path and one named as a lookup image
// are never opened in a way that waits for a writer; a lookup image must be a
// PNG. The reads run in a bounded child, so a wait ends it.
TEST_F(ShaderPresetFile, SpecialFilesAreNotWaitedForAndLookupImagesArePngs) {
  std::string base = SDL_GetBasePath();
  std::string rel = "assets/shaders/starward-fifo-" + std::to_string(getpid()) + ".glslp";
  ASSERT_EQ(0, system(("mkdir -p '" + base + "assets/shaders'").c_str()));
  remove((base + rel).c_str());
  ASSERT_EQ(0, mkfifo((base + rel).c_str(), 0644));
  ASSERT_EQ(0, mkfifo(dir_.file("fifo.png").c_str(), 0644));
  const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(stbi_write_png(dir_.file("ok.png").c_str(), 2, 1, 3, rgb, 6));
  ASSERT_TRUE(stbi_write_bmp(dir_.file("picture.bmp").c_str(), 2, 1, 3, rgb));
  const std::string folder = dir_.path();
  std::vector<std::string> got = child_process::run([&] {
    child_process::bound_process_above_now(20, 1ull << 30);
    std::vector<std::string> out;
    if (chdir(folder.c_str()) != 0) return out;
    Read r = read_preset(rel);
    out.push_back(r.chain ? "chain" : "none");
    out.push_back(r.log);
    for (const char* name : {"ok.png", "picture.bmp", "fifo.png"}) {
      int w = 0, h = 0, n = 0;
      unsigned char* px = shader_preset_read_png((folder + "/" + name).c_str(), &w, &h, &n);
      out.push_back(px ? std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(n) : "none");
      stbi_image_free(px);
    }
    return out;
  });
  remove((base + rel).c_str());
  ASSERT_EQ(got.size(), 5u) << "a read waited for a writer";
  EXPECT_EQ(got[0], "none") << "the FIFO is not the preset; nothing is at the path in the current directory";
  EXPECT_EQ(got[1].rfind("Unable to read file '" + rel + "'\n", 0), 0u) << got[1];
  EXPECT_EQ(got[2], "2x1x3");
  EXPECT_EQ(got[3], "none") << "a BMP is not a lookup image";
  EXPECT_EQ(got[4], "none");
}

// ---- Chains in the presenter's window ----

const char* kVertex =
    "#if defined(VERTEX)\n"
    "in vec2 VertexCoord;\n"
    "in vec2 TexCoord;\n"
    "out vec2 uv;\n"
    "uniform mat4 MVPMatrix;\n"
    "void main() { gl_Position = MVPMatrix * vec4(VertexCoord, 0.0, 1.0); uv = TexCoord; }\n"
    "#elif defined(FRAGMENT)\n"
    "in vec2 uv;\n"
    "out vec4 FragColor;\n";

std::string shader(const std::string& fragment) { return std::string("#version 330\n") + kVertex + fragment + "#endif\n"; }

uint32_t source_pixel(int frame, int x, int y) {
  return uint32_t(((x * 9 + frame * 40) & 127) << 16 | ((y * 13 + frame * 7) & 127) << 8 | ((x + y + frame) & 127));
}

class ShaderPresetGl : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(hostav::presenter_video_start(&why)) << why;
    ASSERT_EQ(0, chdir(dir_.path().c_str()));
    g_config.IgnoreAspectRatio = 1;
    g_config.Mode7Enabled = 0;
    string_replace_owned(&g_config.Shader, nullptr);
    RendererOps ops{};
    gl_present_fill_ops(&ops);
    window_ = SDL_CreateWindow("preset test", 32, 16, SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(gl_present_init(window_));
  }
  void TearDown() override {
    gl_present_destroy();
    if (window_) SDL_DestroyWindow(window_);
    string_replace_owned(&g_config.Shader, nullptr);
    g_config.IgnoreAspectRatio = 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (chdir("/") != 0) {
    }
  }
  void use(const std::string& path) {
    string_replace_owned(&g_config.Shader, path.c_str());
    gl_present_apply_settings();
  }
  // Presents a 16 x 8 picture of frame `f`; with `shot` the window as a BMP.
  void present(int f, hostav::Bmp* shot = nullptr) {
    void* pixels = nullptr;
    int pitch = 0;
    gl_present_begin_frame(16, 8, &pixels, &pitch);
    ASSERT_NE(pixels, nullptr);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 16; x++) static_cast<uint32_t*>(pixels)[y * 16 + x] = source_pixel(f, x, y);
    if (shot) gl_present_request_screenshot();
    gl_present_end_frame();
    if (!shot) return;
    std::string why;
    ASSERT_TRUE(hostav::read_bmp(screenshot_last_path(), shot, &why)) << why;
    remove(screenshot_last_path());
  }
  std::string put(const std::string& name, const std::string& text) {
    std::string p = dir_.file(name);
    write_file(p, text);
    return p;
  }
  desktoptest::TempDir dir_;
  SDL_Window* window_ = nullptr;
};

// Pass 0 (source size) swaps red and blue when SWAP is set and adds a 2 x 1
// lookup texture; pass 1 (viewport size) takes red and blue from pass 0 and
// green from the previous frame's source picture.
TEST_F(ShaderPresetGl, TwoPassesWithLookupHistoryAndParameterEqualTheCpuPicture) {
  const uint8_t lut[6] = {10, 20, 30, 40, 50, 60};
  ASSERT_TRUE(png_write_rgb(dir_.file("lut.png").c_str(), lut, 2, 1));
  put("pass0.glsl", shader("#pragma parameter SWAP \"Swap\" 0.0 0.0 1.0 1.0\n"
                           "uniform sampler2D Texture;\nuniform sampler2D lut;\nuniform float SWAP;\n"
                           "void main() {\n"
                           "  ivec2 p = ivec2(gl_FragCoord.xy);\n"
                           "  vec3 c = texelFetch(Texture, p, 0).rgb;\n"
                           "  if (SWAP > 0.5) c = c.bgr;\n"
                           "  FragColor = vec4(c + texelFetch(lut, ivec2(p.x & 1, 0), 0).rgb, 1.0);\n"
                           "}\n"));
  put("pass1.glsl", shader("uniform sampler2D PassPrev1Texture;\nuniform sampler2D PrevTexture;\n"
                           "uniform vec2 PassPrev1InputSize;\n"
                           "void main() {\n"
                           "  ivec2 t = ivec2(uv * PassPrev1InputSize);\n"
                           "  vec3 a = texelFetch(PassPrev1Texture, t, 0).rgb;\n"
                           "  vec3 h = texelFetch(PrevTexture, t, 0).rgb;\n"
                           "  FragColor = vec4(a.r, h.g, a.b, 1.0);\n"
                           "}\n"));
  std::string preset = put("two.glslp",
                           "shaders = 2\nshader0 = pass0.glsl\nscale_type0 = source\nshader1 = pass1.glsl\n"
                           "textures = lut\nlut = lut.png\nparameters = SWAP\nSWAP = 1\n");
  use(preset);
  ASSERT_TRUE(gl_present_shader_active());
  present(0);
  present(1);
  hostav::Bmp shot;
  present(2, &shot);
  ASSERT_EQ(shot.w, 32);
  ASSERT_EQ(shot.h, 16);
  for (int wy = 0; wy < 16; wy++)
    for (int x = 0; x < 32; x++) {
      int sx = x / 2, sy = 7 - wy / 2;  // the window's bottom row shows the picture's last line
      uint32_t s = source_pixel(2, sx, sy), prev = source_pixel(1, sx, sy);
      const uint8_t* l = lut + 3 * (sx & 1);
      uint32_t r = (s & 255) + l[0], b = ((s >> 16) & 255) + l[2], g = (prev >> 8) & 255;
      ASSERT_EQ(shot.at(x, wy), r << 16 | g << 8 | b) << x << "," << wy;
    }
}

TEST_F(ShaderPresetGl, FrameCountPassSetsAndTargetFormats) {
  // Pass 1 writes red 2 + 10/255 into a float target and FrameCount (mod 2) as
  // blue; pass 2 writes linear green 0.5 into an sRGB target; pass 3 reads
  // them back through Pass1, PassPrev1 and PassPrev2.
  put("p1.glsl", shader("uniform int FrameCount;\n"
                        "void main() { FragColor = vec4(2.0 + 10.0 / 255.0, 0.0, float(FrameCount) / 255.0, 1.0); }\n"));
  put("p2.glsl", shader("void main() { FragColor = vec4(0.0, 0.5, 0.0, 1.0); }\n"));
  put("p3.glsl", shader("uniform sampler2D Pass1Texture;\nuniform sampler2D PassPrev1Texture;\n"
                        "uniform sampler2D PassPrev2Texture;\nuniform sampler2D Pass0Texture;\n"
                        "void main() {\n"
                        "  float r = texelFetch(PassPrev2Texture, ivec2(0), 0).r - 2.0;\n"
                        "  float g = texelFetch(PassPrev1Texture, ivec2(0), 0).g;\n"
                        "  float b = texelFetch(Pass1Texture, ivec2(0), 0).b;\n"
                        "  FragColor = vec4(r, g, b, 1.0);\n"
                        "}\n"));
  use(put("three.glslp",
          "shaders = 3\nshader0 = p1.glsl\nshader1 = p2.glsl\nshader2 = p3.glsl\n"
          "scale_type0 = absolute\nscale0 = 4\nscale_type1 = absolute\nscale1 = 4\n"
          "float_framebuffer0 = true\nframe_count_mod0 = 2\nsrgb_framebuffer1 = true\n"));
  ASSERT_TRUE(gl_present_shader_active());
  for (int f = 0; f < 4; f++) {
    hostav::Bmp shot;
    present(f, &shot);
    uint32_t px = shot.at(5, 5);
    EXPECT_EQ((px >> 16) & 255, 10u) << "the float target keeps values above 1";
    EXPECT_NEAR(double((px >> 8) & 255), 127.5, 0.6) << "the sRGB target decodes back to linear";
    EXPECT_EQ(px & 255, uint32_t(f % 2)) << "FrameCount modulo 2";
  }
}

// One- and two-channel PNGs read as luminance (and alpha) through a swizzle,
// and the "clamp" wrap maps to the edge clamp, with no OpenGL error left.
TEST_F(ShaderPresetGl, LuminanceImagesAndClampOnACoreContext) {
  const uint8_t grey[1] = {77}, grey_alpha[2] = {90, 200};
  ASSERT_TRUE(stbi_write_png(dir_.file("grey.png").c_str(), 1, 1, 1, grey, 1));
  ASSERT_TRUE(stbi_write_png(dir_.file("grey_alpha.png").c_str(), 1, 1, 2, grey_alpha, 2));
  put("lum.glsl", shader("uniform sampler2D one;\nuniform sampler2D two;\n"
                         "void main() {\n"
                         "  vec4 a = texelFetch(one, ivec2(0), 0), b = texelFetch(two, ivec2(0), 0);\n"
                         "  FragColor = vec4(a.g, a.a, b.a, 1.0);\n"
                         "}\n"));
  std::string preset = put("lum.glslp",
                           "shaders = 1\nshader0 = lum.glsl\nwrap_mode0 = clamp\ntextures = one;two\n"
                           "one = grey.png\none_wrap_mode = clamp\ntwo = grey_alpha.png\n");
  testing::internal::CaptureStderr();
  use(preset);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "");
  ASSERT_TRUE(gl_present_shader_active());
  hostav::Bmp shot;
  present(0, &shot);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(shot.at(3, 3), uint32_t(77) << 16 | uint32_t(255) << 8 | 200);
}

// A pass's output size is truncated toward zero; one that 16 bits cannot hold
// saturates at 0 or 65535 rather than wrapping to an unrelated size. The pass
// shows its OutputSize width as red (low byte) and green (high byte).
TEST_F(ShaderPresetGl, OutputSizesTruncateAndSaturate) {
  put("size.glsl", shader("uniform vec2 OutputSize;\n"
                          "void main() {\n"
                          "  float w = OutputSize.x;\n"
                          "  FragColor = vec4(mod(w, 256.0) / 255.0, floor(w / 256.0) / 255.0, 0.0, 1.0);\n"
                          "}\n"));
  struct Case {
    const char* keys;
    uint32_t width;
  } const cases[] = {
      {"scale_type0 = absolute\nscale0 = 320.7\n", 320},
      {"scale_type0 = source\nscale0 = 2\n", 32},  // the 16-pixel picture
      {"scale_type0 = source\nscale0 = 5000\n", 65535},
      {"scale_type0 = absolute\nscale0 = 1e9\n", 65535},
      {"scale_type0 = source\nscale0 = -1\n", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    use(put("size" + std::to_string(n++) + ".glslp", std::string("shaders = 1\nshader0 = size.glsl\n") + c.keys));
    ASSERT_TRUE(gl_present_shader_active()) << c.keys;
    hostav::Bmp shot;
    present(0, &shot);
    EXPECT_EQ(shot.at(3, 3), (c.width & 255) << 16 | (c.width >> 8) << 8) << c.keys;
  }
}

// An OpenGL error raised while a chain is built (here a matrix given to a
// vec4 MVPMatrix) is cleared without a message and the chain is used.
TEST_F(ShaderPresetGl, ErrorsWhileBuildingAreClearedQuietly) {
  put("mvp.glsl",
      "#version 330\n"
      "#if defined(VERTEX)\n"
      "in vec2 VertexCoord;\n"
      "void main() { gl_Position = vec4(VertexCoord * 2.0 - 1.0, 0.0, 1.0); }\n"
      "#elif defined(FRAGMENT)\n"
      "out vec4 FragColor;\n"
      "uniform vec4 MVPMatrix;\n"
      "void main() { FragColor = MVPMatrix.x > 1e30 ? MVPMatrix : vec4(0.2, 0.4, 0.6, 1.0); }\n"
      "#endif\n");
  testing::internal::CaptureStderr();
  use(put("mvp.glslp", "shaders = 1\nshader0 = mvp.glsl\n"));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(gl_present_shader_active());
  hostav::Bmp shot;
  present(0, &shot);
  EXPECT_EQ(shot.at(3, 3), uint32_t(51) << 16 | uint32_t(102) << 8 | 153);
}

// The Shader text is remembered cut to 1,023 characters for the comparison,
// but the preset is loaded from the whole text.
TEST_F(ShaderPresetGl, LongShaderTextLoadsThePresetItNames) {
  put("flat.glsl", shader("void main() { FragColor = vec4(0.2, 0.4, 0.6, 1.0); }\n"));
  std::string path;
  while (path.size() < 1100) path += "./";
  use(path + "flat.glsl");
  ASSERT_TRUE(gl_present_shader_active());
  hostav::Bmp shot;
  present(0, &shot);
  EXPECT_EQ(shot.at(3, 3), uint32_t(51) << 16 | uint32_t(102) << 8 | 153);
}

TEST_F(ShaderPresetGl, BrokenPresetsLeaveThePlainPresenter) {
  put("broken.glsl", shader("void main() { FragColor = vec4(undefined_name); }\n"));
  put("empty.glsl", "");
  struct Case {
    std::string text;
    std::string message;
  } const cases[] = {
      {"shaders = 1\nshader0 = broken.glsl\n", "Error compiling fragment shader in file 'broken.glsl':"},
      {"shaders = 2\nshader1 = broken.glsl\n", "shader0 attribute missing\n"},
      {"shaders = 1\nshader0 = missing.glsl\n", "Couldn't read shader in file 'missing.glsl'\n"},
      // An empty file is one empty line: its source compiles to nothing and
      // the stage that fails first says so.
      {"shaders = 1\nshader0 = empty.glsl\n", "Error compiling vertex shader in file 'empty.glsl':"},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string path = put("broken" + std::to_string(n++) + ".glslp", c.text);
    testing::internal::CaptureStderr();
    use(path);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_FALSE(gl_present_shader_active());
    hostav::Bmp shot;
    present(3, &shot);
    EXPECT_EQ(shot.at(0, 15), source_pixel(3, 0, 0)) << "the plain picture";
    // The same text is not tried again.
    testing::internal::CaptureStderr();
    gl_present_apply_settings();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  use("");
  EXPECT_FALSE(gl_present_shader_active());
}

}  // namespace
