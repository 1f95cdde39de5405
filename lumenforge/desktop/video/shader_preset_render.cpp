// Shader preset passes: programs, lookup textures (PNG through stb_image),
// uniform locations, the per-frame draw of every pass with its history ring,
// and freeing a chain.
#include <glad/gl.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/checked_file_read.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/video/gl_program.h"
#include "lumenforge/desktop/video/shader_preset.h"

namespace {

// Two quads of four corners each, every corner two floats. The first 32 bytes hold (0,0) (1,0)
// (0,1) (1,1) and serve as positions and as texture coordinates between passes. The second 32
// bytes hold the same corners with v turned over, for the last pass.
const float kVertices[16] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};
// Column-major, so the last four numbers are the translation: x becomes 2x - 1, which takes 0 to
// -1 and 1 to 1, and y goes the same way. The unit square of kVertices thus fills the viewport.
const float kProjection[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};

// Core profiles refuse GL_CLAMP: the edge clamp gives the same picture.
constexpr uint32_t kClamp = 0x2900;  // GL_CLAMP of compatibility profiles
GLint core_wrap(uint32_t wrap) { return wrap == kClamp ? GL_CLAMP_TO_EDGE : GLint(wrap); }

// Compiles one source as either stage by putting a VERTEX or FRAGMENT define ahead of it. On
// success the shader is attached to pass->program, so that program must exist already; on failure
// the log is printed and false returned.
bool shader_preset_compile_stage(ShaderPresetPass* pass, GLenum stage, const char* source, size_t length) {
  const char* version = "#version 330\n";
  size_t vlen = strlen(version);
  const char* body = source;
  size_t blen = length;
  // GLSL wants #version ahead of everything else, so the source's own first line is split off and
  // the defines go in after it. For "#version 130\nvoid" vlen is 13 and the body starts at "void".
  // Only a directive at the very first byte is found.
  if (length >= 8 && strncmp(source, "#version", 8) == 0) {
    const char* nl = static_cast<const char*>(memchr(source, '\n', length));
    vlen = nl ? size_t(nl - source) + 1 : length;
    version = source;
    body = source + vlen;
    blen = length - vlen;
  }
  const char* defines = stage == GL_VERTEX_SHADER ? "#define VERTEX\n#define PARAMETER_UNIFORM\n"
                                                  : "#define FRAGMENT\n#define PARAMETER_UNIFORM\n";
  const char* parts[3] = {version, defines, body};
  // With explicit lengths the source needs no terminating zero; it comes straight from a byte
  // buffer.
  GLint lengths[3] = {GLint(vlen), GLint(strlen(defines)), GLint(blen)};
  GLuint s = glCreateShader(stage);
  glShaderSource(s, 3, parts, lengths);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  char log[257];
  GLsizei n = 0;
  glGetShaderInfoLog(s, 256, &n, log);
  // A length outside 1 to 256 leaves an empty string, so a driver that writes no log prints
  // nothing below.
  log[n > 0 && n <= 256 ? n : 0] = 0;
  const char* kind = stage == GL_VERTEX_SHADER ? "vertex" : "fragment";
  if (log[0] || !ok)
    fprintf(stderr, "%s compiling %s shader in file '%s':\n%s\n", ok ? "While" : "Error", kind, pass->shader_path, log);
  if (ok) glAttachShader(pass->program, s);
  // An attached shader is only marked here and lives until its program goes; one that failed to
  // compile is freed at once. Neither path leaves a shader to clean up.
  glDeleteShader(s);
  return ok != 0;
}

// Builds the four names from prefix and number: "Prev" with 2 asks for "Prev2Texture", with a
// negative index for "PrevTexture". A name the program does not use comes back as -1, which the
// bind helpers skip.
void shader_preset_lookup_set(GLuint program, const char* prefix, int index, TextureUniformSet* set) {
  char p[24];
  if (index < 0)
    snprintf(p, sizeof p, "%s", prefix);
  else
    snprintf(p, sizeof p, "%s%d", prefix, index);
  char name[40];
  snprintf(name, sizeof name, "%sTexture", p);
  set->texture = glGetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sInputSize", p);
  set->input_size = glGetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sTextureSize", p);
  set->texture_size = glGetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sTexCoord", p);
  set->tex_coord = glGetAttribLocation(program, name);
}

// Bookkeeping for the draw of one pass. It starts zeroed, hands out texture units upwards from 0
// and remembers the enabled attributes so that they can be disabled after the draw.
struct BindContext {
  int unit;
  int coord_offset;
  int enabled[64];
  int enabled_count;
};

// The offset is in bytes into the buffer bound to GL_ARRAY_BUFFER, so the chain's vertex buffer
// must be bound first. A stride of 0 means tightly packed pairs of floats.
void shader_preset_bind_coords(BindContext* b, int attribute, int offset) {
  if (attribute < 0) return;
  glEnableVertexAttribArray(GLuint(attribute));
  glVertexAttribPointer(GLuint(attribute), 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(intptr_t(offset)));
  if (b->enabled_count < 64) b->enabled[b->enabled_count++] = attribute;
}

// A unit is used up only when the program has the sampler, so absent textures cost nothing. The
// last unit stays active afterwards, and the caller has to go back to unit 0.
void shader_preset_bind_sampler(BindContext* b, int location, GLuint texture) {
  if (location < 0) return;
  glActiveTexture(GL_TEXTURE0 + b->unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  glUniform1i(location, b->unit);
  b->unit++;
}

// Input size and texture size get the same numbers, so a shader that divides one by the other gets
// 1. The program must be in use, since glUniform writes to the current one.
void shader_preset_bind_set(BindContext* b, const TextureUniformSet& set, uint16_t w, uint16_t h, GLuint texture) {
  shader_preset_bind_sampler(b, set.texture, texture);
  if (set.input_size >= 0) glUniform2f(set.input_size, float(w), float(h));
  if (set.texture_size >= 0) glUniform2f(set.texture_size, float(w), float(h));
  shader_preset_bind_coords(b, set.tex_coord, b->coord_offset);
}

// Only minification can use mipmaps, hence a rule apart from the magnification filter. With
// mipmaps, GL_LINEAR also blends between levels and any other filter takes the nearest texel of
// the nearest level.
GLint min_filter(uint32_t filter, bool mipmap) {
  if (!mipmap) return GLint(filter);
  return filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

// Creates the texture and sets its sampling before any image is read. A PNG that cannot be read is
// reported but does not fail the chain; the texture name then stays without an image.
void load_lookup(ShaderPresetChain* c, ShaderPresetTexture* t) {
  glGenTextures(1, &t->texture);
  glBindTexture(GL_TEXTURE_2D, t->texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, core_wrap(t->wrap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, core_wrap(t->wrap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(t->filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter(t->filter, t->mipmap));
  if (t->path) {
    char* resolved = path_sibling(c->base, t->path);
    int w = 0, h = 0, n = 0;
    stbi_uc* px = shader_preset_read_png(resolved, &w, &h, &n);
    if (!px) {
      fprintf(stderr, "Unable to read PNG '%s'\n", resolved);
    } else {
      // One or two channels: red (and green) with a swizzle that reads as the
      // luminance (and alpha) image that a compatibility profile would take.
      GLenum format = n == 4 ? GL_RGBA : n == 3 ? GL_RGB : n == 2 ? GL_RG : GL_RED;
      // The decoded rows are packed without padding: three RGB pixels take 9 bytes, which the
      // default alignment of 4 would read as 12 and so skew the image.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, format, GL_UNSIGNED_BYTE, px);
      if (n <= 2) {
        GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, n == 2 ? GL_GREEN : GL_ONE};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
      }
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      stbi_image_free(px);
    }
    free(resolved);
  }
  // Comes after the upload because the smaller levels are computed from level 0.
  if (t->mipmap) glGenerateMipmap(GL_TEXTURE_2D);
}

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Type 1 scales the previous pass, 2 the viewport, 3 is a size in pixels; any other type fills the
// viewport in the last pass and scales the previous size elsewhere. Fractions are cut off: 239 at
// 1.5 is 358.5 and gives 358.
uint16_t axis_size(uint8_t type, float scale, uint16_t previous, int viewport, bool last) {
  float v;
  switch (type) {
    case 1: v = float(previous) * scale; break;
    case 2: v = float(viewport) * scale; break;
    case 3: v = scale; break;
    default: v = last ? float(viewport) : float(previous) * scale; break;
  }
  // A size beyond what 16 bits hold saturates: wrapping it would give the
  // pass a texture of some unrelated size (and a float outside the range has
  // no defined conversion).
  if (v < 0) v = 0;
  // For example, 256 scaled by 300 would be 76800 and ends up as 65535.
  if (v > 65535) v = 65535;
  return uint16_t(v);
}

}  // namespace

// Returns null on any failure, otherwise pixels that the caller releases with stbi_image_free. The
// signature check keeps out other formats that stb_image could decode, and the rewind lets the
// decoder start from the first byte. Asking for 0 components keeps the file's own channel count.
unsigned char* shader_preset_read_png(const char* path, int* width, int* height, int* channels) {
  FILE* f = file_open_checked_stream(path, UINT64_MAX, nullptr);
  if (!f) return nullptr;
  unsigned char head[8];
  stbi_uc* px = nullptr;
  if (fread(head, 1, 8, f) == 8 && memcmp(head, kPngSignature, 8) == 0 && fseek(f, 0, SEEK_SET) == 0)
    px = stbi_load_from_file(f, width, height, channels, 0);
  fclose(f);
  return px;
}

// Needs a current OpenGL context. Each failure after the preset is read goes through
// shader_preset_free, which copes with a half-built chain, so the caller gets a complete chain or
// null.
ShaderPresetChain* shader_preset_load(const char* path) {
  ShaderPresetChain* c = shader_preset_read(path);
  if (!c) return nullptr;
  gl_clear_errors();
  // Passes count from 1 because slot 0 takes the source picture when drawing. Messages and
  // parameter locations use i - 1.
  for (uint32_t i = 1; i <= c->pass_count; i++) {
    ShaderPresetPass* p = &c->passes[i];
    if (!p->shader_path) {
      fprintf(stderr, "shader%d attribute missing\n", int(i - 1));
      shader_preset_free(c);
      return nullptr;
    }
    char* resolved = path_sibling(c->base, p->shader_path);
    ByteBuffer src{};
    shader_preset_read_source(c, resolved, &src);
    free(resolved);
    if (!src.length) {
      fprintf(stderr, "Couldn't read shader in file '%s'\n", p->shader_path);
      byte_buffer_free(&src);
      shader_preset_free(c);
      return nullptr;
    }
    p->program = glCreateProgram();
    // Both stages come from the same text, so the buffer is freed only after the second compile. A
    // failed vertex stage skips the fragment stage.
    bool ok = shader_preset_compile_stage(p, GL_VERTEX_SHADER, reinterpret_cast<const char*>(src.data), src.length) &&
              shader_preset_compile_stage(p, GL_FRAGMENT_SHADER, reinterpret_cast<const char*>(src.data), src.length);
    byte_buffer_free(&src);
    if (!ok) {
      shader_preset_free(c);
      return nullptr;
    }
    glLinkProgram(p->program);
    GLint linked = 0;
    glGetProgramiv(p->program, GL_LINK_STATUS, &linked);
    char log[257];
    GLsizei n = 0;
    glGetProgramInfoLog(p->program, 256, &n, log);
    log[n > 0 && n <= 256 ? n : 0] = 0;
    if (log[0] || !linked)
      fprintf(stderr, "%s linking shader in file '%s':\n%s\n", linked ? "While" : "Error", p->shader_path, log);
    if (!linked) {
      shader_preset_free(c);
      return nullptr;
    }
    // Only names are made here. The textures get their storage in shader_preset_render, where the
    // viewport and so the sizes are known.
    glGenFramebuffers(1, &p->framebuffer);
    glGenTextures(1, &p->texture);
  }
  for (ShaderPresetTexture* t = c->textures; t; t = t->next) load_lookup(c, t);
  shader_preset_clamp_parameters(c);
  c->history_count = 0;
  for (uint32_t i = 1; i <= c->pass_count; i++) {
    ShaderPresetPass* p = &c->passes[i];
    glUseProgram(p->program);
    GLint mvp = glGetUniformLocation(p->program, "MVPMatrix");
    // The matrix never changes and a program keeps its uniform values, so setting it once at load
    // is enough.
    if (mvp >= 0) glUniformMatrix4fv(mvp, 1, GL_FALSE, kProjection);
    shader_preset_lookup_set(p->program, "", -1, &p->input);
    p->output_size = glGetUniformLocation(p->program, "OutputSize");
    p->frame_count = glGetUniformLocation(p->program, "FrameCount");
    p->frame_direction = glGetUniformLocation(p->program, "FrameDirection");
    p->lut_tex_coord = glGetAttribLocation(p->program, "LUTTexCoord");
    p->vertex_coord = glGetAttribLocation(p->program, "VertexCoord");
    shader_preset_lookup_set(p->program, "Orig", -1, &p->orig);
    for (int k = 0; k < 7; k++) {
      shader_preset_lookup_set(p->program, "Prev", k == 0 ? -1 : k, &p->prev[k]);
      // The count follows the highest history sampler in use: a shader that reads only
      // Prev3Texture (k = 3) makes it 4. Size or coordinate names alone do not raise it.
      if (p->prev[k].texture >= 0 && uint32_t(k + 1) > c->history_count) c->history_count = uint32_t(k + 1);
    }
    for (uint32_t k = 0; k < c->pass_count; k++) {
      shader_preset_lookup_set(p->program, "Pass", int(k), &p->pass[k]);
      shader_preset_lookup_set(p->program, "PassPrev", int(k), &p->pass_prev[k]);
    }
    int li = 0;
    // Slot li pairs with the li-th texture in the list, and the draw walks the list in the same
    // order with the same limit of ten. Reordering the list after loading would mix up the
    // textures.
    for (ShaderPresetTexture* t = c->textures; t && li < 10; t = t->next) p->lut[li++] = glGetUniformLocation(p->program, t->name);
    for (ShaderPresetParameter* q = c->parameters; q; q = q->next) q->location[i - 1] = glGetUniformLocation(p->program, q->name);
  }
  glUseProgram(0);
  // With a counter starting at 0, the first draws take their spare textures from these slots. For
  // a count of 2 they are 7 and 6: frame 0 hands out slot 6 and frame 1 slot 7, then frame 2 gets
  // back what frame 0 left in slot 0.
  for (uint32_t j = 0; j < c->history_count; j++) glGenTextures(1, &c->history[7 - j].texture);
  glGenVertexArrays(1, &c->vertex_array);
  glGenBuffers(1, &c->vertex_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, c->vertex_buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // No preset leaves an error behind for the code that checks its own.
  gl_clear_errors();
  return c;
}

uint32_t shader_preset_history_count(const ShaderPresetChain* c) { return c ? c->history_count : 0; }

// Draws source through the passes into the framebuffer bound on entry, inside the given rectangle.
// When the chain keeps history, *source holds a different texture on return, and the caller must
// go on with that one.
void shader_preset_render(ShaderPresetChain* c, SizedTexture* source, int x, int y, int width, int height) {
  if (!c || !source) return;
  ShaderPresetPass* P = c->passes;
  // With the source in slot 0, the first pass reads its input as P[L - 1] like the others.
  P[0].texture = source->texture;
  P[0].width = source->width;
  P[0].height = source->height;
  GLint final_fbo = 0, caller_vao = 0;
  // Read before the passes bind framebuffers of their own, since the last pass draws into this
  // one.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &final_fbo);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &caller_vao);
  glBindVertexArray(c->vertex_array);
  glBindBuffer(GL_ARRAY_BUFFER, c->vertex_buffer);
  uint32_t N = c->pass_count;
  for (uint32_t L = 1; L <= N; L++) {
    ShaderPresetPass* p = &P[L];
    bool last = L == N;
    p->width = axis_size(p->scale_type_x, p->scale_x, P[L - 1].width, width, last);
    p->height = axis_size(p->scale_type_y, p->scale_y, P[L - 1].height, height, last);
    uint32_t filter;
    if (last) {
      glBindFramebuffer(GL_FRAMEBUFFER, GLuint(final_fbo));
      glViewport(x, y, width, height);
      // A filter set by the preset wins. Without one the last pass follows the user's setting,
      // while earlier passes use nearest.
      filter = p->filter ? p->filter : (g_config.LinearFiltering ? GL_LINEAR : GL_NEAREST);
    } else {
      glBindTexture(GL_TEXTURE_2D, p->texture);
      if (p->srgb_framebuffer) {
        glEnable(GL_FRAMEBUFFER_SRGB);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, p->width, p->height, 0, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, nullptr);
      } else if (p->float_framebuffer) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, p->width, p->height, 0, GL_RGBA, GL_FLOAT, nullptr);
      } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, p->width, p->height, 0, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, nullptr);
      }
      glViewport(0, 0, p->width, p->height);
      glBindFramebuffer(GL_FRAMEBUFFER, p->framebuffer);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p->texture, 0);
      filter = p->filter ? p->filter : GL_NEAREST;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, P[L - 1].texture);
    // Filter and wrap belong to the texture object, so the pass that reads a picture sets them on
    // its input, whatever the pass that drew it used.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter(filter, p->mipmap_input));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, core_wrap(p->wrap));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, core_wrap(p->wrap));
    // The input has new content each frame, so its smaller levels must be built again before the
    // draw.
    if (p->mipmap_input) glGenerateMipmap(GL_TEXTURE_2D);
    glUseProgram(p->program);
    BindContext b{};
    // Only texture coordinates move to the turned-over quad; positions stay at offset 0. The last
    // pass therefore flips the picture vertically.
    b.coord_offset = last ? 32 : 0;
    shader_preset_bind_set(&b, p->input, P[L - 1].width, P[L - 1].height, P[L - 1].texture);
    if (p->output_size >= 0) glUniform2f(p->output_size, float(p->width), float(p->height));
    // A modulus of 0 passes the plain counter; with 60, frame 130 is seen as 10.
    if (p->frame_count >= 0)
      glUniform1i(p->frame_count,
                  GLint(p->frame_count_mod ? c->frame_counter % uint32_t(p->frame_count_mod) : c->frame_counter));
    if (p->frame_direction >= 0) glUniform1i(p->frame_direction, 1);
    shader_preset_bind_coords(&b, p->lut_tex_coord, b.coord_offset);
    shader_preset_bind_coords(&b, p->vertex_coord, 0);
    shader_preset_bind_set(&b, p->orig, P[0].width, P[0].height, P[0].texture);
    for (uint32_t i = 0; i < c->history_count; i++) {
      // Index 0 is the frame before this one: at counter 10 it reads slot 1, where frame 9 put its
      // texture. Eight divides the unsigned range, so the subtraction may wrap below 0 and still
      // land on the right slot.
      const SizedTexture& h = c->history[(c->frame_counter - 1 - i) % 8];
      // A width of 0 marks a slot that holds no drawn frame yet.
      if (h.width) shader_preset_bind_set(&b, p->prev[i], h.width, h.height, h.texture);
    }
    int li = 0;
    for (ShaderPresetTexture* t = c->textures; t && li < 10; t = t->next, li++) shader_preset_bind_sampler(&b, p->lut[li], t->texture);
    if (L >= 2) {
      for (uint32_t K = 1; K <= L - 1; K++) shader_preset_bind_set(&b, p->pass[K], P[K].width, P[K].height, P[K].texture);
      // PassPrev counts back from the current pass: in pass 4, number 1 is pass 3 and number 3 is
      // pass 1. Pass counts from the start of the chain instead.
      for (uint32_t K = L - 1; K >= 1; K--) shader_preset_bind_set(&b, p->pass_prev[K], P[L - K].width, P[L - K].height, P[L - K].texture);
    }
    for (ShaderPresetParameter* q = c->parameters; q; q = q->next)
      if (q->location[L - 1] >= 0) glUniform1f(q->location[L - 1], q->value);
    glActiveTexture(GL_TEXTURE0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The next pass may use other attribute locations, and all passes share one vertex array.
    for (int i = 0; i < b.enabled_count; i++) glDisableVertexAttribArray(GLuint(b.enabled[i]));
    if (p->srgb_framebuffer) glDisable(GL_FRAMEBUFFER_SRGB);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(final_fbo));
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(GLuint(caller_vao));
  uint32_t H = c->history_count;
  if (H) {
    // The oldest texture goes to the caller and the one just drawn takes its place in the ring.
    // With a count of 2 at frame 10, slot 0 is handed out and slot 2 filled; frame 11 then needs
    // only frames 10 and 9. The count is at most 7, so the two slots never coincide.
    SizedTexture given = *source;
    *source = c->history[(c->frame_counter - H) % 8];
    // The caller owns that texture now; leaving its name here would make shader_preset_free delete
    // it as well.
    c->history[(c->frame_counter - H) % 8] = SizedTexture{0, 0, 0};
    c->history[c->frame_counter % 8] = given;
  }
  c->frame_counter++;
}

// Works on a chain that stopped loading halfway, as names still 0 are skipped. A context must be
// current if there is anything to delete.
void shader_preset_free(ShaderPresetChain* c) {
  if (!c) return;
  // Slot 0 is left out because its texture name belongs to the caller.
  for (uint32_t i = 1; c->passes && i <= c->pass_count; i++) {
    ShaderPresetPass* p = &c->passes[i];
    if (p->program) glDeleteProgram(p->program);
    if (p->texture) glDeleteTextures(1, &p->texture);
    if (p->framebuffer) glDeleteFramebuffers(1, &p->framebuffer);
  }
  for (ShaderPresetTexture* t = c->textures; t; t = t->next)
    if (t->texture) glDeleteTextures(1, &t->texture);
  for (auto& h : c->history)
    if (h.texture) glDeleteTextures(1, &h.texture);
  if (c->vertex_buffer) glDeleteBuffers(1, &c->vertex_buffer);
  if (c->vertex_array) glDeleteVertexArrays(1, &c->vertex_array);
  shader_preset_free_settings(c);
}
