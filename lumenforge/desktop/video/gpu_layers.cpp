/*
 * Composes a frame's layers on the GPU at a whole multiple of the guest picture size, into a
 * texture for the presenter. gpu_layers_begin decides whether layers can run and at what scale;
 * gpu_layers_compose uploads changed layers, resolves the index layers in a first pass and merges
 * them with the others by depth in a second. The state s keeps the OpenGL objects, caches and
 * counters between calls, so the drawing calls need the same context current. A failed set-up
 * keeps the layers off until gpu_layers_destroy resets the state.
 */
#include "lumenforge/desktop/video/gpu_layers.h"

#include <glad/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/video/gl_program.h"
#include "lumenforge/desktop/video/gpu_layer_programs.h"
#include "lumenforge/desktop/video/presenter_gl.h"
#include "lumenforge/desktop/video/present_rect.h"

namespace {

// The texture kept for one layer slot. w and h are the size last uploaded, alloc_w and alloc_h the
// storage, which may be larger. A kind of -1 means no storage yet, and key identifies the pixels
// only while key_valid is set.
struct GpuLayerTextureSlot {
  GLuint texture;
  bool created;
  int w, h, alloc_w, alloc_h;
  int kind;
  uint64_t key;
  bool key_valid;
};

// These entries index kUniformNames, so both must keep the same order; the same holds for the M_
// entries and kMode7Names.
enum { U_TEX, U_ORIGIN, U_SIZE, U_SCALE, U_COMPOSITE, U_LUT, U_TARGET, U_RECT, U_ZOOM, U_COUNT };
const char* const kUniformNames[U_COUNT] = {"tex", "origin", "size", "scale", "composite", "lut", "target", "rect", "zoom"};
enum { M_TEX, M_LUT, M_SCALE, M_LINES, M_CENTER, M_ORG, M_T, M_DEPTH, M_TARGET, M_RECT, M_COUNT };
const char* const kMode7Names[M_COUNT] = {"tex", "lut", "scale", "lines", "center", "org", "t", "depth", "target", "rect"};

// Uniform locations belong to one program, so they are looked up again when program differs from
// the one about to draw.
struct UniformCache {
  GLuint program;
  GLint loc[U_COUNT];
};

// Everything that lives as long as the OpenGL context, plus the switch, the counters and the
// pending frame. The default values mean nothing has been created, which is what
// gpu_layers_destroy returns to.
struct State {
  int base_w = 0, base_h = 0;
  bool switch_read = false, switched_off = false;
  bool attempted = false, ready = false;
  GLuint colour_program = 0, index_program = 0, rgba_program = 0, mode7_program = 0;
  UniformCache cache[3] = {};
  GLuint mode7_cache_program = 0;
  GLint mode7_loc[M_COUNT] = {};
  GLuint vao = 0;
  GLuint palette = 0;
  uint64_t palette_key = 0;
  bool palette_valid = false;
  GLuint colour_fb = 0, colour_tex = 0, index_fb = 0, index_tex = 0, depth_rb = 0;
  int fb_w = 0, fb_h = 0;
  GLuint soften_program = 0, soften_fb = 0, soften_tex = 0;
  bool soften_attempted = false;
  int soften_w = 0, soften_h = 0;
  GLuint result = 0;
  uint64_t compositions = 0, uploads = 0, bytes = 0, allocations = 0;
  double time_total = 0, time_max = 0;
  uint64_t slow = 0;
  bool stats_printed = false;
  GpuLayerTextureSlot slots[GPU_LAYER_SLOTS] = {};
  // Borrowed from the submitter, not copied: the frame must stay alive until it has been taken and
  // composed, or forgotten.
  const GpuLayerFrame* pending = nullptr;
};
State s;

// A fragment stage's compile log is cut to 512 characters, a link's log is
// printed whole.
const GlProgramMessages kMessages = {stderr, "[gpu-layers] shader: %s\n", "[gpu-layers] link: %s\n", 512, 0, true};

GLuint build(const char* fragment) { return gl_program_build(gpu_layer_vertex_source(), fragment, &kMessages); }

void nearest(GLenum target) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Every kind but RGBA holds two 16-bit words per texel; RGBA holds four bytes. Both come to 4
// bytes per texel.
bool rg16(int kind) { return kind != GPU_LAYER_RGBA; }

// Rounds up to a multiple of 64: 1 gives 64, 64 stays 64 and 65 gives 128.
int round64(int v) { return (v + 63) / 64 * 64; }

// Runs the blur from colour_tex into a texture of its own, since a texture cannot be sampled while
// it is being drawn into. On an early return s.result still names colour_tex, so the frame is
// shown unsoftened.
void soften(const GpuLayerFrame* f, int W, int H) {
  if (!s.soften_attempted) {
    // Set before the build, so a program that fails is not compiled again for each frame.
    s.soften_attempted = true;
    s.soften_program = build(gpu_layer_soften_source());
  }
  if (!s.soften_program) return;
  if (W != s.soften_w || H != s.soften_h) {
    if (!s.soften_fb) glGenFramebuffers(1, &s.soften_fb);
    if (!s.soften_tex) glGenTextures(1, &s.soften_tex);
    glBindTexture(GL_TEXTURE_2D, s.soften_tex);
    nearest(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, s.soften_fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.soften_tex, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      return;
    }
    // The size is recorded only once the framebuffer is complete; after a failure the next frame
    // tries again.
    s.soften_w = W;
    s.soften_h = H;
  }
  float amount = f->soften_amount > 1.0f ? 1.0f : f->soften_amount;
  int radius = f->soften_radius < 1 ? 1 : (f->soften_radius > 4 ? 4 : f->soften_radius);
  glBindFramebuffer(GL_FRAMEBUFFER, s.soften_fb);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glViewport(0, 0, W, H);
  GLuint p = s.soften_program;
  glUseProgram(p);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s.colour_tex);
  glUniform1i(glGetUniformLocation(p, "tex"), 0);
  glUniform1f(glGetUniformLocation(p, "amount"), amount);
  glUniform1i(glGetUniformLocation(p, "radius"), radius);
  glUniform2i(glGetUniformLocation(p, "tsize"), W, H);
  glUniform2f(glGetUniformLocation(p, "target"), (float)W, (float)H);
  glUniform4f(glGetUniformLocation(p, "rect"), 0.f, 0.f, (float)W, (float)H);
  glBindVertexArray(s.vao);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  s.result = s.soften_tex;
}

// Draws the plane over the whole target; the program itself discards what lies outside it. Expects
// the layer's word table on texture unit 0, the palette on unit 1 and s.vao bound, as
// gpu_layers_compose leaves them.
void draw_mode7(const GpuLayerFrame* f, const GpuLayer* layer, int W, int H) {
  GLuint p = s.mode7_program;
  if (s.mode7_cache_program != p) {
    for (int i = 0; i < M_COUNT; i++) s.mode7_loc[i] = glGetUniformLocation(p, kMode7Names[i]);
    s.mode7_cache_program = p;
  }
  const GpuMode7View* v = layer->view;
  glUseProgram(p);
  glUniform1i(s.mode7_loc[M_TEX], 0);
  glUniform1i(s.mode7_loc[M_LUT], 1);
  glUniform1i(s.mode7_loc[M_SCALE], f->scale);
  glUniform1i(s.mode7_loc[M_LINES], v->lines);
  glUniform2i(s.mode7_loc[M_CENTER], v->center_x, v->center_y);
  glUniform2f(s.mode7_loc[M_ORG], v->origin_x, v->origin_y);
  glUniform1f(s.mode7_loc[M_T], v->t);
  glUniform1f(s.mode7_loc[M_DEPTH], (float)v->depth);
  glUniform2f(s.mode7_loc[M_TARGET], (float)W, (float)H);
  glUniform4f(s.mode7_loc[M_RECT], 0.f, 0.f, (float)W, (float)H);
  glDisable(GL_SCISSOR_TEST);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}
}  // namespace

// Returns the scale to compose at, or 0 when layers are not to be used. The base size is set only
// on success, so 0 by 0 from gpu_layers_base_size means the layers are off.
int gpu_layers_begin(int w, int h) {
  int ww = 0, wh = 0;
  // Without the presenter's context (OpenGL never came up, or the host fell
  // back to SDL's renderer) nothing here may touch OpenGL.
  if (w <= 0 || h <= 0 || !gl_present_has_context() || !gl_present_output_size(&ww, &wh) || ww <= 0 || wh <= 0) {
    s.base_w = s.base_h = 0;
    return 0;
  }
  if (!s.switch_read) {
    // The environment is read once, and gpu_layers_destroy keeps the answer. Only a value starting
    // with 0 switches the layers off.
    s.switch_read = true;
    const char* v = desktop_getenv("GPU_LAYERS");
    s.switched_off = v && v[0] == '0';
  }
  if (s.switched_off || (s.attempted && !s.ready)) {
    s.base_w = s.base_h = 0;
    return 0;
  }
  PresentRect r = gl_present_rectangle(w, h, ww, wh);
  int kx = r.width / w, ky = r.height / h;
  // The smaller whole factor keeps the picture inside the rectangle: 256 x 224 in 1400 x 1000
  // gives 5 and 4, so 4. Factors above 8 are cut to 8, and at 1 the layers are not used.
  int scale = kx < ky ? kx : ky;
  if (scale > 8) scale = 8;
  if (scale <= 1 || !gpu_layers_init() || !gpu_layers_ensure_framebuffers(w * scale, h * scale)) {
    s.base_w = s.base_h = 0;
    return 0;
  }
  // The framebuffer set-up moved the binding: the presenter's picture goes on
  // being uploaded into its own texture.
  glBindTexture(GL_TEXTURE_2D, gl_present_picture_texture());
  s.base_w = w;
  s.base_h = h;
  return scale;
}

bool gpu_layers_mode7_ready(void) { return s.ready && s.mode7_program != 0; }
void gpu_layers_submit_frame(const GpuLayerFrame* frame) { s.pending = frame; }
void gpu_layers_end(void) { s.base_w = s.base_h = 0; }

void gpu_layers_stats(uint64_t* c, uint64_t* u, uint64_t* b) {
  if (c) *c = s.compositions;
  if (u) *u = s.uploads;
  if (b) *b = s.bytes;
  // The timing line is printed once, on the first call after a composition; the counters are
  // handed out on every call.
  if (s.compositions > 0 && !s.stats_printed) {
    s.stats_printed = true;
    fprintf(stderr, "[gpu-layers] compose avg %.3f ms max %.2f ms, composes over 2 ms %llu, texture allocations %llu\n",
            s.time_total / (double)s.compositions, s.time_max, (unsigned long long)s.slow,
            (unsigned long long)s.allocations);
  }
}

bool gpu_layers_init(void) {
  // One attempt per state: a failure is remembered as attempted without ready, so later calls
  // return at once.
  if (s.attempted) return s.ready;
  s.attempted = true;
  s.colour_program = build(gpu_layer_colour_index_source());
  s.index_program = build(gpu_layer_index_source());
  s.rgba_program = build(gpu_layer_rgba_source());
  if (!s.colour_program || !s.index_program || !s.rgba_program) return false;
  // Mode 7 is optional. If its program fails, the other layers still work and
  // gpu_layers_mode7_ready returns false.
  s.mode7_program = build(gpu_layer_mode7_source());
  // The vertex program makes its corners from the vertex number, but a core profile still needs a
  // vertex array object bound to draw.
  glGenVertexArrays(1, &s.vao);
  glGenTextures(1, &s.palette);
  glBindTexture(GL_TEXTURE_2D, s.palette);
  nearest(GL_TEXTURE_2D);
  // One texel for each of the 32768 15-bit colours: colour 0x7FFF sits at column 255, row 127.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 128, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  s.palette_valid = false;
  s.ready = true;
  fprintf(stderr, "[gpu-layers] ready%s\n", s.mode7_program ? " (mode 7 at output resolution)" : "");
  return true;
}

// Sizes the two render targets, reusing their objects when the size changes. It leaves framebuffer
// 0 bound and changes the texture binding, so callers must bind again what they need.
bool gpu_layers_ensure_framebuffers(int w, int h) {
  if (w == s.fb_w && h == s.fb_h) return true;
  if (!s.colour_fb) {
    glGenFramebuffers(1, &s.colour_fb);
    glGenFramebuffers(1, &s.index_fb);
    glGenTextures(1, &s.colour_tex);
    glGenTextures(1, &s.index_tex);
    glGenRenderbuffers(1, &s.depth_rb);
  }
  glBindTexture(GL_TEXTURE_2D, s.colour_tex);
  nearest(GL_TEXTURE_2D);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, s.index_tex);
  nearest(GL_TEXTURE_2D);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RG16UI, w, h, 0, GL_RG_INTEGER, GL_UNSIGNED_SHORT, nullptr);
  glBindRenderbuffer(GL_RENDERBUFFER, s.depth_rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, s.colour_fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.colour_tex, 0);
  // Both framebuffers share this depth buffer, so the index pass must be finished before the
  // colour pass clears it.
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, s.depth_rb);
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, s.index_fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.index_tex, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, s.depth_rb);
  if (ok) ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!ok) {
    fprintf(stderr, "[gpu-layers] framebuffer %dx%d incomplete; layers off\n", w, h);
    s.ready = false;
    return false;
  }
  s.fb_w = w;
  s.fb_h = h;
  return true;
}

bool gpu_layers_upload_layer(const GpuLayer* l) {
  if (!l || l->slot >= GPU_LAYER_SLOTS || l->width < 1 || l->height < 1 || !l->pixels) return false;
  GpuLayerTextureSlot& sl = s.slots[l->slot];
  if (!sl.created) {
    glGenTextures(1, &sl.texture);
    sl.created = true;
    sl.w = sl.h = sl.alloc_w = sl.alloc_h = 0;
    sl.kind = -1;
    sl.key_valid = false;
  }
  glBindTexture(GL_TEXTURE_2D, sl.texture);
  // The texture is already bound here, so a match needs no upload and can be drawn at once. The
  // key alone tells whether the pixels changed: new pixels under an old key and size would not be
  // shown.
  if (sl.key_valid && sl.key == l->key && sl.w == l->width && sl.h == l->height && sl.kind == l->kind) return true;
  bool same_format = sl.kind != -1 && rg16(sl.kind) == rg16(l->kind);
  bool fits = l->width <= sl.alloc_w && l->height <= sl.alloc_h;
  GLenum format = rg16(l->kind) ? GL_RG_INTEGER : GL_BGRA;
  GLenum type = rg16(l->kind) ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT_8_8_8_8_REV;
  if (!(fits && same_format)) {
    int nw = l->width, nh = l->height;
    // Storage of the same format never shrinks, so a slot alternating between shapes settles on
    // one allocation. From 256 x 64, a 64 x 200 layer gives 256 x 256. A change of format starts
    // from the layer's own size.
    if (same_format) {
      if (sl.alloc_w > nw) nw = sl.alloc_w;
      if (sl.alloc_h > nh) nh = sl.alloc_h;
    }
    nw = round64(nw);
    nh = round64(nh);
    nearest(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, rg16(l->kind) ? GL_RG16UI : GL_RGBA8, nw, nh, 0, format, type, nullptr);
    sl.alloc_w = nw;
    sl.alloc_h = nh;
    s.allocations++;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, l->row_length);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, l->width, l->height, format, type, l->pixels);
  // Row length is context-wide state; left set, it would skew later uploads that expect packed
  // rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  sl.w = l->width;
  sl.h = l->height;
  sl.kind = l->kind;
  sl.key = l->key;
  sl.key_valid = true;
  s.uploads++;
  s.bytes += (uint64_t)l->width * (uint64_t)l->height * 4;
  return true;
}

// Draws the texture bound to unit 0 as a rectangle in target pixels. Clears obey the scissor this
// may leave enabled, so callers disable it before clearing.
void gpu_layers_draw_layer(unsigned program, const GpuLayer* l, int scale, int W, int H, int composite) {
  int ci = program == s.colour_program ? 0 : (program == s.index_program ? 1 : 2);
  UniformCache& c = s.cache[ci];
  if (c.program != program) {
    for (int i = 0; i < U_COUNT; i++) c.loc[i] = glGetUniformLocation(program, kUniformNames[i]);
    c.program = program;
  }
  glUseProgram(program);
  glUniform1i(c.loc[U_TEX], 0);
  glUniform2i(c.loc[U_ORIGIN], l->origin_x, l->origin_y);
  glUniform2i(c.loc[U_SIZE], l->width, l->height);
  glUniform1i(c.loc[U_SCALE], scale);
  if (c.loc[U_COMPOSITE] >= 0) glUniform1i(c.loc[U_COMPOSITE], composite);
  if (c.loc[U_LUT] >= 0) glUniform1i(c.loc[U_LUT], 1);
  glUniform2f(c.loc[U_TARGET], (float)W, (float)H);
  float z = 1.0f;
  if (program == s.index_program && l->zoom > 0.0f) {
    z = l->zoom;
    // A zoom of 1 is passed as 0, which selects the program's integer path instead of the
    // floating-point one.
    glUniform1f(c.loc[U_ZOOM], l->zoom == 1.0f ? 0.0f : l->zoom);
  } else if (c.loc[U_ZOOM] >= 0) {
    glUniform1f(c.loc[U_ZOOM], 0.0f);
  }
  // An origin of 16, width of 256, scale of 3 and zoom of 0.5 end the rectangle at 16 + 384 = 400.
  glUniform4f(c.loc[U_RECT], (float)l->origin_x, (float)l->origin_y, (float)l->origin_x + (float)l->width * scale * z,
              (float)l->origin_y + (float)l->height * scale * z);
  // An empty clip rectangle means no clipping, not an invisible layer.
  if (l->clip_x0 < l->clip_x1 && l->clip_y0 < l->clip_y1) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(l->clip_x0, l->clip_y0, l->clip_x1 - l->clip_x0, l->clip_y1 - l->clip_y0);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

bool gpu_layers_compose(const GpuLayerFrame* f, unsigned* texture, int* width, int* height) {
  if (!f) return false;
  double start = gl_present_now();
  bool ok = false;
  // The loop runs once; break leaves it early, so failed attempts still reach the timing code
  // below.
  do {
    if (!gpu_layers_init()) break;
    if (f->scale < 1 || f->scale > 8 || !f->palette) break;
    int W = f->width * f->scale, H = f->height * f->scale;
    if (W <= 0 || H <= 0 || !gpu_layers_ensure_framebuffers(W, H)) break;
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, s.palette);
    if (!s.palette_valid || s.palette_key != f->palette_key) {
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 128, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, f->palette);
      s.palette_key = f->palette_key;
      s.palette_valid = true;
      s.uploads++;
      s.bytes += 131072;
    }
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(s.vao);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    // Clears obey the colour and depth masks too, so both are opened before the first clear.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glViewport(0, 0, W, H);
    bool any_index = false;
    for (uint32_t i = 0; i < f->layer_count; i++)
      if (f->layers[i].kind == GPU_LAYER_INDEX) any_index = true;
    if (any_index) {
      glDisable(GL_SCISSOR_TEST);
      glBindFramebuffer(GL_FRAMEBUFFER, s.index_fb);
      const GLuint zero[4] = {0, 0, 0, 0};
      // An integer target needs this call, as glClear is undefined for it. Zero words have bit 15
      // clear, so the composite draw skips pixels no index layer covered.
      glClearBufferuiv(GL_COLOR, 0, zero);
      glClearDepth(1.0);
      glClear(GL_DEPTH_BUFFER_BIT);
      // The smallest order key wins, and on a tie the earlier layer stays.
      glDepthFunc(GL_LESS);
      for (uint32_t i = 0; i < f->layer_count; i++) {
        const GpuLayer* l = &f->layers[i];
        if (l->kind == GPU_LAYER_INDEX && gpu_layers_upload_layer(l))
          gpu_layers_draw_layer(s.index_program, l, f->scale, W, H, 0);
      }
    }
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, s.colour_fb);
    glClearColor(0.f, 0.f, 0.f, 1.f);
    glClearDepth(0.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The order is reversed here: depth starts at 0, the larger word wins, and on a tie the later
    // draw wins.
    glDepthFunc(GL_GEQUAL);
    for (uint32_t i = 0; i < f->layer_count; i++) {
      const GpuLayer* l = &f->layers[i];
      if (l->kind == GPU_LAYER_COLOUR) {
        if (gpu_layers_upload_layer(l)) gpu_layers_draw_layer(s.colour_program, l, f->scale, W, H, 0);
      } else if (l->kind == GPU_LAYER_MODE7) {
        if (gpu_layers_upload_layer(l) && s.mode7_program && l->view) draw_mode7(f, l, W, H);
      }
    }
    // Merges the index result as one full-size layer at scale 1. Only the top four bits of its
    // depth word count: 0x2005 becomes 0x2FFE, which covers colour words up to 0x2FFE but stays
    // behind 0x2FFF.
    if (any_index) {
      glBindTexture(GL_TEXTURE_2D, s.index_tex);
      GpuLayer whole{};
      whole.width = W;
      whole.height = H;
      gpu_layers_draw_layer(s.colour_program, &whole, 1, W, H, 1);
    }
    // RGBA layers write depth 1.0, so they cover everything before them, and a later one covers an
    // earlier one.
    for (uint32_t i = 0; i < f->layer_count; i++) {
      const GpuLayer* l = &f->layers[i];
      if (l->kind == GPU_LAYER_RGBA && gpu_layers_upload_layer(l))
        gpu_layers_draw_layer(s.rgba_program, l, f->scale, W, H, 0);
    }
    // Puts the depth state back to OpenGL's defaults; the presenter's framebuffer and vertex array
    // follow below.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glClearDepth(1.0);
    s.result = s.colour_tex;
    if (f->soften_amount > 0.004f) soften(f, W, H);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindVertexArray(gl_present_quad_vao());
    s.compositions++;
    // The texture stays owned here, and the next composition draws over it.
    if (texture) *texture = s.result;
    if (width) *width = W;
    if (height) *height = H;
    ok = true;
  } while (false);
  double ms = (gl_present_now() - start) * 1000.0;
  s.time_total += ms;
  if (ms > s.time_max) s.time_max = ms;
  if (ms > 2.0) s.slow++;
  return ok;
}

// Taking a frame clears it, so one submission is handed out at most once.
const GpuLayerFrame* gpu_layers_take_frame(void) {
  const GpuLayerFrame* f = s.pending;
  s.pending = nullptr;
  return f;
}
void gpu_layers_forget_frame(void) { s.pending = nullptr; }
void gpu_layers_base_size(int* w, int* h) {
  if (w) *w = s.base_w;
  if (h) *h = s.base_h;
}

// Needs the context that created the objects. Clearing the state also drops the pending frame and
// the cached uniform locations, and allows another set-up attempt.
void gpu_layers_destroy(void) {
  for (GpuLayerTextureSlot& sl : s.slots)
    if (sl.created) glDeleteTextures(1, &sl.texture);
  GLuint programs[] = {s.colour_program, s.index_program, s.rgba_program, s.mode7_program, s.soften_program};
  for (GLuint p : programs)
    if (p) glDeleteProgram(p);
  if (s.vao) glDeleteVertexArrays(1, &s.vao);
  GLuint textures[] = {s.palette, s.colour_tex, s.index_tex, s.soften_tex};
  for (GLuint t : textures)
    if (t) glDeleteTextures(1, &t);
  GLuint fbs[] = {s.colour_fb, s.index_fb, s.soften_fb};
  for (GLuint fb : fbs)
    if (fb) glDeleteFramebuffers(1, &fb);
  if (s.depth_rb) glDeleteRenderbuffers(1, &s.depth_rb);
  bool read = s.switch_read, off = s.switched_off;
  s = State{};
  s.switch_read = read;
  s.switched_off = off;
}

// Reports the allocated size, not the layer's; an unknown or unused slot gives 0 by 0.
void gpu_layers_slot_storage(uint32_t slot, int* w, int* h) {
  const GpuLayerTextureSlot* sl = slot < GPU_LAYER_SLOTS ? &s.slots[slot] : nullptr;
  if (w) *w = sl ? sl->alloc_w : 0;
  if (h) *h = sl ? sl->alloc_h : 0;
}
uint64_t gpu_layers_allocations(void) { return s.allocations; }
const GlProgramMessages* gpu_layer_program_messages(void) { return &kMessages; }
