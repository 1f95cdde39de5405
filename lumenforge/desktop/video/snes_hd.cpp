// The SNES HD GPU renderer: creation and the choice of precision, the field
// upload (planes, VRAM snapshots and tilemaps kept resident by digest), the
// draw, GPU timing and statistics, and the OpenGL state it leaves as found.
#include "lumenforge/desktop/video/snes_hd.h"

#include <immintrin.h>
#include <glad/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/video/gl_program.h"
#include "lumenforge/desktop/video/snes_hd_internal.h"
#include "lumenforge/desktop/video/snes_hd_programs.h"
#include "lumenforge/ppu/hd_capture.h"

namespace {

// The position in this table is the texture unit: snes_hd_render_planes points sampler u at unit
// u, and the uploads use the same numbers. Moving an entry means changing those units too.
const char* const kSamplers[9] = {"native_plane", "object_plane",  "palette_plane",   "metadata",        "picture",
                                  "tilemaps",     "affine_plane",  "overlay_plane",   "coordinate_plane"};

template <typename T>
bool grow(T** p, size_t* cap, size_t n) {
  // The capacity counts elements, not bytes, and never shrinks. If realloc fails, the old buffer
  // and its capacity stay valid.
  if (n <= *cap) return true;
  T* q = static_cast<T*>(realloc(*p, n * sizeof(T)));
  if (!q) return false;
  *p = q;
  *cap = n;
  return true;
}

// Finds the raster row, out of R, that output row j samples when each output pixel has S samples.
// The centre of the pixel is scaled to the raster and the sample's place inside the pixel is kept:
// with S 2, R 8 and O 4, row 3 is pixel 1, which maps to 3, giving 3 * 2 + 1 = 7.
uint32_t raster_row(uint32_t j, uint32_t S, uint32_t R, uint32_t O) {
  return S * (((2 * (j / S) + 1) * (R / S)) / (2 * (O / S))) + j % S;
}

// From this magnitude on a double has no fraction left, so the value is returned as it is. Below
// it, trunc rounds towards zero, and negative values with a fraction need one more step down:
// -1.25 becomes -1, then -2.
double exact_floor(double v) {
  if (std::fabs(v) >= 4503599627370496.0) return v;
  double t = std::trunc(v);
  return t > v ? t - 1 : t;
}

// Splits into a floor and a fraction of 0 to 65535, so that whole + frac / 65536 also holds for
// negative values: -1.25 gives -2 and 49152. A zero step is flagged in the bit above the fraction.
// The floor has to fit 32 bits.
void snes_hd_split_coordinate(double v, bool zero_step, int32_t* whole, int32_t* frac) {
  double w = exact_floor(v);
  double f = exact_floor((v - w) * 65536);
  *whole = int32_t(w);
  *frac = int32_t(f) | (zero_step ? 65536 : 0);
}

}  // namespace

// ---- Programs ----

namespace {
const GlProgramMessages kRegisterMessages = {stderr, "SNES HD GPU shader: %s\n", "SNES HD GPU register program link: %s\n",
                                             2048, 2048};
const GlProgramMessages kAffineMessages = {stderr, "SNES HD GPU shader: %s\n", "SNES HD GPU affine program link: %s\n",
                                           2048, 2048};
}  // namespace

// The stages go through the shared program builder's compile step, which
// every program of the presenter uses, so this file keeps no shader compile
// of its own.
GLuint snes_hd_compile_shader(GLuint type, const char* preamble, const char* source) {
  return gl_program_compile_shader(type, preamble, source, &kRegisterMessages);
}

// Preamble 0 reports link trouble as the register program, any other value as the affine one; the
// coordinate program also goes by the affine message.
GLuint snes_hd_build_program(const char* fragment, int preamble) {
  // Both stages are compiled, so a broken vertex stage does not hide what is
  // wrong with the fragment stage; either failing gives no program. The link
  // message names the program.
  GLuint vs = snes_hd_compile_shader(GL_VERTEX_SHADER, nullptr, snes_hd_vertex_source());
  GLuint fs = snes_hd_compile_shader(GL_FRAGMENT_SHADER, snes_hd_preamble(preamble), fragment);
  return gl_program_link(vs, fs, preamble == 0 ? &kRegisterMessages : &kAffineMessages);
}

// ---- OpenGL state ----

void snes_hd_gl_state_save(SnesHdGlState* s) {
  glGetIntegerv(GL_CURRENT_PROGRAM, &s->program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s->vao);
  // Read before the loop below moves the active unit, and put back after it.
  glGetIntegerv(GL_ACTIVE_TEXTURE, &s->active);
  glGetIntegerv(GL_VIEWPORT, s->viewport);
  glGetIntegerv(GL_SCISSOR_BOX, s->scissor);
  s->blend = glIsEnabled(GL_BLEND);
  s->depth = glIsEnabled(GL_DEPTH_TEST);
  s->cull = glIsEnabled(GL_CULL_FACE);
  s->scissor_test = glIsEnabled(GL_SCISSOR_TEST);
  s->srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
  glGetBooleanv(GL_COLOR_WRITEMASK, s->colour_mask);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &s->unpack_alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &s->unpack_row_length);
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s->unpack_buffer);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s->draw_fbo);
  // Each unit has its own 2D and 2D array binding, and the renderer uses units 0 to 8, so both are
  // saved for those nine.
  for (int u = 0; u < 9; u++) {
    glActiveTexture(GL_TEXTURE0 + u);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s->tex2d[u]);
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &s->tex_array[u]);
  }
  glActiveTexture(GLenum(s->active));
}

static void snes_hd_gl_set_capability(GLenum cap, GLboolean on) {
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}

// Writes back what snes_hd_gl_state_save read. Every exit after a save must pass through here, or
// the caller goes on with this renderer's bindings.
void snes_hd_gl_state_restore(const SnesHdGlState* s) {
  glUseProgram(GLuint(s->program));
  glBindVertexArray(GLuint(s->vao));
  for (int u = 0; u < 9; u++) {
    glActiveTexture(GL_TEXTURE0 + u);
    glBindTexture(GL_TEXTURE_2D, GLuint(s->tex2d[u]));
    glBindTexture(GL_TEXTURE_2D_ARRAY, GLuint(s->tex_array[u]));
  }
  // Has to follow the loop, which leaves unit 8 active.
  glActiveTexture(GLenum(s->active));
  glViewport(s->viewport[0], s->viewport[1], s->viewport[2], s->viewport[3]);
  glScissor(s->scissor[0], s->scissor[1], s->scissor[2], s->scissor[3]);
  snes_hd_gl_set_capability(GL_BLEND, s->blend);
  snes_hd_gl_set_capability(GL_DEPTH_TEST, s->depth);
  snes_hd_gl_set_capability(GL_CULL_FACE, s->cull);
  snes_hd_gl_set_capability(GL_SCISSOR_TEST, s->scissor_test);
  snes_hd_gl_set_capability(GL_FRAMEBUFFER_SRGB, s->srgb);
  glColorMask(s->colour_mask[0], s->colour_mask[1], s->colour_mask[2], s->colour_mask[3]);
  glPixelStorei(GL_UNPACK_ALIGNMENT, s->unpack_alignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, s->unpack_row_length);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(s->unpack_buffer));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(s->draw_fbo));
}

// Scissor, blending, depth test, culling or a colour mask left on by the caller could drop or
// change pixels of the full-viewport draws, and sRGB encoding would alter the values written. The
// caller's settings must have been saved before.
void snes_hd_plain_draw_state(void) {
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// The number is both the unit and the index into r->textures. A texture keeps the target of its
// first bind, so 4 and 5 must be bound as arrays every time. The unit stays active, which the
// uploads after this call rely on.
void snes_hd_bind_unit(SnesHdRenderer* r, int unit) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(unit == 4 || unit == 5 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, r->textures[unit]);
}

// Integer textures cannot be filtered linearly, and the default minification filter expects
// mipmaps, without which the texture would be incomplete.
static void nearest(GLenum target) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// Storage is allocated again only when the size differs from the one remembered for the unit: a
// second field of 256 by 224 reuses it, one of 256 by 239 does not. The data is read tightly
// packed, so the caller sets the unpack state first.
static void snes_hd_upload_plane(SnesHdRenderer* r, int unit, GLint internal, GLenum format, GLenum type,
                                 uint32_t w, uint32_t h, const void* data) {
  snes_hd_bind_unit(r, unit);
  nearest(GL_TEXTURE_2D);
  if (r->tex_w[unit] == w && r->tex_h[unit] == h) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), format, type, data);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, internal, GLsizei(w), GLsizei(h), 0, format, type, data);
    r->tex_w[unit] = w;
    r->tex_h[unit] = h;
  }
}

// ---- Creation ----

static bool fp64_wanted(void) { return !desktop_switch_on("HD_NO_FP64"); }

namespace {
// A context too old to know these queries leaves both at 0, and snes_hd_create then refuses it.
void gl_context_version(int* major, int* minor) {
  GLint a = 0, b = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &a);
  glGetIntegerv(GL_MINOR_VERSION, &b);
  *major = a;
  *minor = b;
}
// While this is null, the version is asked of the context itself.
SnesHdVersionQuery g_version_query = nullptr;
}  // namespace

void snes_hd_set_version_query(SnesHdVersionQuery query) { g_version_query = query; }

// Needs a current context and returns null when the version, a limit, the register program or the
// texture setup falls short. A missing affine program is not fatal: the renderer then draws only
// fields without affine lines.
SnesHdRenderer* snes_hd_create(void) {
  int major = 0, minor = 0;
  (g_version_query ? g_version_query : gl_context_version)(&major, &minor);
  // glCreateShader is a loaded function pointer, null until the loader has found it. Version 3.2
  // is refused; 3.3 and 4.0 pass.
  if (!glCreateShader || major < 3 || (major == 3 && minor < 3)) return nullptr;
  // The zeroes matter: they mark buffers, slots and OpenGL names as absent for snes_hd_destroy,
  // and a remembered size of 0 makes the first upload of a plane allocate its storage.
  SnesHdRenderer* r = static_cast<SnesHdRenderer*>(calloc(1, sizeof(SnesHdRenderer)));
  if (!r) return nullptr;
  gl_clear_errors();
  GLint max_tex = 0, layers = 0, units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_tex);
  glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &layers);
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  if (max_tex < 1024 || layers < 16 || units < 9) {
    free(r);
    return nullptr;
  }
  r->max_texture = max_tex;
  r->layer_count = uint32_t(layers > 256 ? 256 : layers);
  r->register_program = snes_hd_build_program(snes_hd_main_source(), 0);
  if (!r->register_program) {
    free(r);
    return nullptr;
  }
  if (major >= 4 && fp64_wanted()) {
    // Both double-precision programs are built, so a driver that refuses
    // them logs why for each; either one missing falls back to single.
    GLuint a = snes_hd_build_program(snes_hd_main_source(), 2);
    GLuint c = snes_hd_build_program(snes_hd_coordinate_source(), 2);
    if (a && c) {
      r->affine_program = a;
      r->coordinate_program = c;
      r->fp64 = 1;
    } else {
      if (a) glDeleteProgram(a);
      if (c) glDeleteProgram(c);
    }
  }
  // Reached with no double-precision pair, either because it was not tried or because one of the
  // two failed. The single-precision program takes its coordinates from a plane computed on the
  // CPU.
  if (!r->affine_program) r->affine_program = snes_hd_build_program(snes_hd_main_source(), 1);

  SnesHdGlState saved;
  snes_hd_gl_state_save(&saved);
  // With an unpack buffer bound, the null pointers below would mean offset 0 in that buffer
  // instead of no data.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glGenTextures(9, r->textures);
  glGenVertexArrays(1, &r->vao);
  snes_hd_bind_unit(r, 4);
  nearest(GL_TEXTURE_2D_ARRAY);
  // One layer is 256 * 128 words of 16 bits, 65536 bytes, exactly one VRAM snapshot.
  glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_R16UI, 256, 128, GLsizei(r->layer_count), 0, GL_RED_INTEGER,
               GL_UNSIGNED_SHORT, nullptr);
  snes_hd_bind_unit(r, 5);
  nearest(GL_TEXTURE_2D_ARRAY);
  // The sixteen layers match the sixteen tilemap slots.
  glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_R8UI, 1024, 512, 16, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, nullptr);
  if (glad_glQueryCounter && glad_glGetQueryObjectui64v) {
    GLint bits = 0;
    glGetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &bits);
    // A driver may offer the functions and still count 0 bits, which means it has no usable
    // timestamps.
    if (bits > 0) {
      // Four sets of three stamps: start, after the upload, after the draw.
      glGenQueries(12, r->queries);
      r->stats.timers_available = 1;
    }
  }
  // The tilemap array takes 16 * 1024 * 512 bytes, which is 128 times 65536, hence the 128 added
  // to the VRAM layers.
  r->stats.resident_array_bytes = uint64_t(r->layer_count + 128) * 65536;
  // Read before the restore, so it reports this setup, including storage the driver could not
  // give.
  GLenum err = glGetError();
  snes_hd_gl_state_restore(&saved);
  if (err != GL_NO_ERROR) {
    snes_hd_destroy(r);
    return nullptr;
  }
  const GLubyte* name = glGetString(GL_RENDERER);
  fprintf(stderr, "SNES HD GPU available: %s, max texture%u, source layers%u, affine %s\n",
          name ? reinterpret_cast<const char*>(name) : "<unavailable>", unsigned(r->max_texture), r->layer_count,
          r->fp64 ? "double" : (r->affine_program ? "single + CPU plane" : "off"));
  return r;
}

// Frees only the CPU copies; the texture layers stay. A slot without a copy never matches in
// map_slots, so the next field uploads its data again, and serial 0 leaves each slot free to be
// taken.
void snes_hd_release_snapshot_caches(SnesHdRenderer* r) {
  for (auto& s : r->vram_slots) {
    free(s.copy);
    s.copy = nullptr;
    s.digest = 0;
    s.serial = 0;
  }
  for (auto& s : r->tilemap_slots) {
    free(s.copy);
    s.copy = nullptr;
    s.serial = 0;
  }
}

// Needs the context current unless the renderer is CPU only. Accepts null, and the half-built
// renderer of a failed creation.
void snes_hd_destroy(SnesHdRenderer* r) {
  if (!r) return;
  snes_hd_release_snapshot_caches(r);
  // A renderer from snes_hd_create_cpu_side owns no OpenGL objects and may live without a context,
  // so it must leave before the first OpenGL call.
  if (r->cpu_only) {
    free(r->cpu_plane), free(r->float_rows), free(r->native), free(r->overlay), free(r->object), free(r->palette);
    free(r->meta), free(r->affine), free(r);
    return;
  }
  glDeleteTextures(9, r->textures);
  if (r->vao) glDeleteVertexArrays(1, &r->vao);
  GLuint programs[4] = {r->register_program, r->affine_program, r->coordinate_program, r->resolve_program};
  for (GLuint p : programs)
    if (p) glDeleteProgram(p);
  GLuint fbos[3] = {r->coordinate_fbo, r->supersample_fbo, r->target_fbo};
  for (GLuint f : fbos)
    if (f) glDeleteFramebuffers(1, &f);
  GLuint texes[2] = {r->supersample_texture, r->target_texture};
  for (GLuint t : texes)
    if (t) glDeleteTextures(1, &t);
  // The query names exist only when creation found working timers.
  if (r->stats.timers_available) glDeleteQueries(12, r->queries);
  free(r->cpu_plane);
  free(r->float_rows);
  free(r->native);
  free(r->overlay);
  free(r->object);
  free(r->palette);
  free(r->meta);
  free(r->affine);
  free(r);
}

// Ready means that affine fields can be drawn too; a renderer that is not ready may still draw
// register fields.
bool snes_hd_ready(const SnesHdRenderer* r) { return r && r->affine_program; }
bool snes_hd_uses_fp64(const SnesHdRenderer* r) { return r && r->fp64; }
void snes_hd_set_max_texture_override(SnesHdRenderer* r, int size) {
  if (r) r->max_texture_override = size;
}
// An override of 0 or less gives back the limit of the driver. The renderer must not be null here.
int snes_hd_max_texture(const SnesHdRenderer* r) { return r->max_texture_override > 0 ? r->max_texture_override : r->max_texture; }

// ---- Statistics ----

bool snes_hd_get_stats(SnesHdRenderer* r, bool wait, SnesHdStats* out) {
  if (!r || !out) return false;
  // pending_slot is one more than the query set in flight, so 0 means that nothing is waiting.
  if (r->stats.timers_available && r->pending_slot) {
    uint32_t q = r->pending_slot - 1;
    GLuint available = 0;
    // Only the third stamp is asked for: it was issued last, so once it is available the two
    // before it are as well.
    glGetQueryObjectuiv(r->queries[q * 3 + 2], GL_QUERY_RESULT_AVAILABLE, &available);
    if (available || wait) {
      GLuint64 t[3] = {0, 0, 0};
      // With wait set, reading the result blocks until the GPU gets there. Without it an
      // unfinished set is left for a later call, and the caller gets the previous times.
      for (int k = 0; k < 3; k++) glGetQueryObjectui64v(r->queries[q * 3 + k], GL_QUERY_RESULT, &t[k]);
      // Times are differences of neighbouring stamps in nanoseconds: 1000, 4000 and 9000 give 3000
      // for the upload and 5000 for the draw.
      r->stats.upload_ns = t[1] - t[0];
      r->stats.draw_ns = t[2] - t[1];
      r->stats.timed_frame = r->slot_frame[q];
      r->pending_slot = 0;
    }
  }
  *out = r->stats;
  return true;
}

// ---- CPU side of a field ----

// The scalar rule for one texel.
static inline void coordinate_texel(const double* a, double x, int32_t* o) {
  // A row holds origin x, origin y, step x, step y in 1/256 texel: origin 512 and step 256 at
  // column 3 give (768 + 512) / 256 = 5. The output order is whole x, whole y, fraction x,
  // fraction y.
  double tx = snes_hd_canonical((x * a[2] + a[0]) * (1.0 / 256));
  double ty = snes_hd_canonical((x * a[3] + a[1]) * (1.0 / 256));
  snes_hd_split_coordinate(tx, a[2] == 0, &o[0], &o[2]);
  snes_hd_split_coordinate(ty, a[3] == 0, &o[1], &o[3]);
}

// Two texels per step with AVX (both axes of both in one register); the same
// operations in the same order as the scalar rule, so the same bits.
__attribute__((target("avx"))) static void coordinate_rows_avx(const double* rows, const int32_t* xoff, uint32_t W,
                                                               uint32_t n, int32_t* out) {
  const __m256d inv256 = _mm256_set1_pd(1.0 / 256), half = _mm256_set1_pd(0.5), frac_scale = _mm256_set1_pd(65536.0);
  // Values this close to a whole number are snapped to it. The tolerance is the larger of 1048576
  // and the magnitude, times eps, so about 1.9e-9 for small values: 5.000000001 becomes 5.
  const __m256d min_lim = _mm256_set1_pd(1048576.0), eps = _mm256_set1_pd(1.7763568394002505e-15);
  // Clears the sign bit, which gives the absolute value.
  const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m256d range = _mm256_set1_pd(1073741824.0);
  for (uint32_t j = 0; j < n; j++) {
    const double* a = rows + 4 * size_t(j);
    // A row has W + 1 texels of four integers: 1028 integers for a width of 256.
    int32_t* o = out + size_t(j) * (W + 1) * 4;
    // The arguments run from the highest lane to the lowest, so the lanes hold x and y of the
    // first texel, then x and y of the second.
    const __m256d d = _mm256_set_pd(a[3], a[2], a[3], a[2]), org = _mm256_set_pd(a[1], a[0], a[1], a[0]);
    // Lanes 0 and 1 stay 0 because they carry the whole parts; the flags go to the two fractions,
    // as in the scalar rule.
    const __m128i zero_steps = _mm_set_epi32(a[3] == 0 ? 65536 : 0, a[2] == 0 ? 65536 : 0, 0, 0);
    uint32_t c = 0;
    const __m256d two = _mm256_set1_pd(2.0);
    __m256d x = _mm256_set_pd(double(xoff[j] + 1), double(xoff[j] + 1), double(xoff[j]), double(xoff[j]));
    // Takes pairs as long as both columns lie in 0 to W. For W 256 that covers columns 0 to 255
    // and leaves column 256 to the scalar loop below; an odd W leaves none.
    for (; c + 1 <= W; c += 2, x = _mm256_add_pd(x, two)) {  // whole numbers: the steps are exact
      double x0 = double(xoff[j] + int32_t(c)), x1 = x0 + 1;
      __m256d v = _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(x, d), org), inv256);
      __m256d av = _mm256_and_pd(v, abs_mask);
      // All four lanes must be below the limit, where the conversion to 32 bits cannot overflow. A
      // NaN fails the comparison too. One lane out sends both texels to the scalar rule, and the
      // loop step still advances x.
      if (_mm256_movemask_pd(_mm256_cmp_pd(av, range, _CMP_LT_OQ)) != 15) {
        coordinate_texel(a, x0, o + 4 * c);
        coordinate_texel(a, x1, o + 4 * (c + 1));
        continue;
      }
      __m256d nearest = _mm256_floor_pd(_mm256_add_pd(v, half));
      __m256d dist = _mm256_and_pd(_mm256_sub_pd(v, nearest), abs_mask);
      __m256d lim = _mm256_mul_pd(_mm256_max_pd(min_lim, av), eps);
      // Snapping comes before the split; otherwise a value a hair below 5 would become 4 with a
      // fraction of 65535.
      v = _mm256_blendv_pd(v, nearest, _mm256_cmp_pd(dist, lim, _CMP_LE_OQ));
      __m256d whole = _mm256_floor_pd(v);
      __m256d frac = _mm256_floor_pd(_mm256_mul_pd(_mm256_sub_pd(v, whole), frac_scale));
      // Both values are already floored, so truncating loses nothing, also for negative ones.
      __m128i wi = _mm256_cvttpd_epi32(whole), fi = _mm256_cvttpd_epi32(frac);
      // Joins the two whole parts of a texel with its two fractions, the order in which
      // coordinate_texel writes them.
      __m128i t0 = _mm_or_si128(_mm_unpacklo_epi64(wi, fi), zero_steps);
      __m128i t1 = _mm_or_si128(_mm_unpackhi_epi64(wi, fi), zero_steps);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * c), t0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * c + 4), t1);
    }
    for (; c <= W; c++) coordinate_texel(a, double(xoff[j] + int32_t(c)), o + 4 * c);
  }
}

// The CPU is asked once and the answer kept. Both ways give the same result; out must hold n * (W
// + 1) * 4 integers.
void snes_hd_cpu_coordinate_plane(const double* rows, const int32_t* xoff, uint32_t W, uint32_t n, int32_t* out) {
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) {
    coordinate_rows_avx(rows, xoff, W, n, out);
    return;
  }
  for (uint32_t j = 0; j < n; j++)
    for (uint32_t c = 0; c <= W; c++)
      coordinate_texel(rows + 4 * size_t(j), double(xoff[j] + int32_t(c)), out + (size_t(j) * (W + 1) + c) * 4);
}

static void affine_rows(const HdCaptureFrame* f, const HdCaptureView& v, uint32_t K, uint32_t Ho, uint32_t S,
                        double* rows, int32_t* xoff) {
  for (uint32_t j = 0; j < Ho; j++) {
    double* a = rows + 4 * size_t(j);
    a[0] = a[1] = a[2] = a[3] = 0;
    uint32_t r = raster_row(j, S, K * v.lines, Ho);
    hd_capture_line_mode7(f, r / K, a, double(r % K) / double(K));
    // A row past the last captured line has no record to read, so its first column is 0.
    if (xoff) xoff[j] = r / K < v.lines ? v.records[r / K].first_column : 0;
  }
}

// Computes the rows without a renderer. rows needs room for 4 * Ho doubles; the plane is written
// only when single is set and plane is not null, and then needs Ho * (width + 1) * 4 integers.
bool snes_hd_prepare_rows(const HdCaptureFrame* f, uint32_t K, uint32_t Ho, uint32_t S, bool single, double* rows,
                          int32_t* plane) {
  HdCaptureView v;
  if (!hd_capture_export(f, &v) || !rows || K < 1 || Ho < 1 || S < 1) return false;
  int32_t* xoff = static_cast<int32_t*>(malloc(size_t(Ho) * 4));
  if (!xoff) return false;
  affine_rows(f, v, K, Ho, S, rows, xoff);
  if (single && plane) snes_hd_cpu_coordinate_plane(rows, xoff, v.width, Ho, plane);
  free(xoff);
  return true;
}

// ---- One field ----

static bool map_slots(SnesHdRenderer* r, const HdCaptureView& v, int* vram_slot, int* tile_slot) {
  // The number of this field: a slot carrying it is taken for the field and may not be given away
  // again. It is raised before use, so slots still at 0 count as free.
  uint64_t serial = ++r->serial;
  uint32_t L = r->layer_count;
  for (uint32_t i = 0; i < v.snapshots; i++) {
    vram_slot[i] = -1;
    uint64_t digest;
    // A block starts with its 8-byte digest, and the 65536 bytes of VRAM follow.
    memcpy(&digest, v.snapshot_blocks[i], 8);
    for (uint32_t s = 0; s < L; s++) {
      SnesHdVramSlot& slot = r->vram_slots[s];
      // The digest makes the search cheap and the full comparison settles it, so two snapshots
      // with equal digests are never confused.
      if (slot.copy && slot.digest == digest && memcmp(slot.copy, v.snapshot_blocks[i] + 8, 65536) == 0) {
        vram_slot[i] = int(s);
        slot.serial = serial;
        break;
      }
    }
  }
  // A second pass on purpose: content that is already resident has claimed its slot by now. Giving
  // out slots during the first search could overwrite one that a later snapshot of the same field
  // still needs.
  for (uint32_t i = 0; i < v.snapshots; i++) {
    if (vram_slot[i] >= 0) continue;
    for (uint32_t s = 0; s < L && vram_slot[i] < 0; s++) {
      // Takes the first slot this field does not use, whatever its age. The slot's copy still
      // describes the old content, and that is how the draw knows it has to upload.
      if (r->vram_slots[s].serial != serial) {
        vram_slot[i] = int(s);
        r->vram_slots[s].serial = serial;
      }
    }
    // The field needs more different slots than there are layers, so it cannot be drawn.
    if (vram_slot[i] < 0) return false;
  }
  for (uint32_t i = 0; i < v.tilemaps; i++) {
    tile_slot[i] = -1;
    const HdCaptureTilemap* t = v.tilemap_blocks[i];
    for (uint32_t s = 0; s < 16; s++) {
      const HdCaptureTilemap* c = r->tilemap_slots[s].copy;
      // Width and height are compared before the tiles, since together they give the number of
      // bytes to compare.
      if (c && c->hash == t->hash && c->width == t->width && c->height == t->height &&
          memcmp(c->tiles, t->tiles, size_t(t->width) * t->height) == 0) {
        tile_slot[i] = int(s);
        r->tilemap_slots[s].serial = serial;
        break;
      }
    }
  }
  for (uint32_t i = 0; i < v.tilemaps; i++) {
    if (tile_slot[i] >= 0) continue;
    for (uint32_t s = 0; s < 16 && tile_slot[i] < 0; s++)
      if (r->tilemap_slots[s].serial != serial) {
        tile_slot[i] = int(s);
        r->tilemap_slots[s].serial = serial;
      }
    if (tile_slot[i] < 0) return false;
  }
  return true;
}

// Sizes the per-field buffers. A new width or line count replaces all six, a new output height
// only the affine rows, and equal sizes keep what is there.
static bool size_buffers(SnesHdRenderer* r, uint32_t W, uint32_t L, uint32_t Ho) {
  if (W != r->plane_w || L != r->plane_l) {
    size_t n = size_t(W) * L;
    uint32_t* native = static_cast<uint32_t*>(malloc(n * 4));
    uint32_t* overlay = static_cast<uint32_t*>(malloc(n * 4));
    uint16_t* object = static_cast<uint16_t*>(calloc(n * 4, 2));
    uint16_t* palette = static_cast<uint16_t*>(malloc(size_t(L) * 512));
    int32_t* meta = static_cast<int32_t*>(calloc(size_t(L) * 24, 4));
    double* affine = static_cast<double*>(malloc(size_t(Ho) * 32));
    // Everything new is allocated before anything old is freed, so a failure leaves the renderer
    // with its former buffers and matching sizes.
    if (!native || !overlay || !object || !palette || !meta || !affine) {
      free(native), free(overlay), free(object), free(palette), free(meta), free(affine);
      return false;
    }
    free(r->native), free(r->overlay), free(r->object), free(r->palette), free(r->meta), free(r->affine);
    r->native = native, r->overlay = overlay, r->object = object, r->palette = palette, r->meta = meta;
    r->affine = affine;
    r->plane_w = W;
    r->plane_l = L;
    r->affine_count = Ho;
  } else if (Ho != r->affine_count) {
    double* a = static_cast<double*>(realloc(r->affine, size_t(Ho) * 32));
    if (!a) return false;
    r->affine = a;
    r->affine_count = Ho;
  }
  return true;
}

// The CPU side of one field: buffers, affine rows, snapshot and tilemap
// slots, the 2D planes and, in single precision, the float rows and the
// coordinate plane.
static bool prepare_field(SnesHdRenderer* r, const HdCaptureFrame* frame, const HdCaptureView& v, uint32_t K,
                          uint32_t Ho, uint32_t S, const uint32_t* picture, size_t picture_pitch,
                          const uint32_t* overlay, size_t overlay_pitch, bool affine_field, int* vram_slot,
                          int* tile_slot) {
  // On failure no temporary memory is left behind, and the renderer keeps its buffers for the next
  // field. Slots are only assigned here; the draw uploads them.
  uint32_t W = v.width, L = v.lines;
  if (!size_buffers(r, W, L, Ho)) return false;

  int32_t* xoff = static_cast<int32_t*>(malloc(size_t(Ho) * 4));
  if (!xoff) return false;
  affine_rows(frame, v, K, Ho, S, r->affine, xoff);
  if (!map_slots(r, v, vram_slot, tile_slot)) {
    free(xoff);
    return false;
  }

  // The CPU planes.
  for (uint32_t n = 0; n < L; n++) {
    const HdCaptureLine& rec = v.records[n];
    // A picture passed by the caller replaces the captured one. The pitch is in bytes, hence the
    // step through a byte pointer.
    const uint32_t* src = picture ? reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(picture) + n * picture_pitch)
                                  : rec.picture;
    memcpy(r->native + size_t(n) * W, src, size_t(W) * 4);
    const uint32_t* ov = overlay ? reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(overlay) + n * overlay_pitch)
                                 : rec.overlay;
    memcpy(r->overlay + size_t(n) * W, ov, size_t(W) * 4);
    memcpy(r->palette + size_t(n) * 256, rec.palette, 512);
    uint16_t* o = r->object + size_t(n) * W * 4;
    for (uint32_t j = 0; j < W; j++) {
      o[4 * j] = rec.sprite_entry[j];
      o[4 * j + 1] = rec.sprite_colour[j];
      o[4 * j + 2] = rec.layer_mask[j];
      o[4 * j + 3] = rec.keep[j];
    }
    // The 24 integers of a line become six texels of four channels in the metadata texture, so
    // their order is a contract with the shaders.
    int32_t* m = r->meta + size_t(n) * 24;
    bool affine_line = rec.kind == HD_KIND_EXPLICIT || rec.kind == HD_KIND_MODE7;
    int coord_flags = 0;
    // Mode 7 lines get the flag for K up to 64. Explicit lines also need both sums below 65536:
    // 40000 + 20000 passes, 40000 + 30000 does not.
    if ((r->affine_program || r->cpu_only) && K <= 64) {
      if (rec.kind == HD_KIND_MODE7) coord_flags = 1;
      if (rec.kind == HD_KIND_EXPLICIT) {
        const double* e = rec.explicit_transform;
        if (std::fabs(e[4]) + std::fabs(e[5]) < 65536 && std::fabs(e[6]) + std::fabs(e[7]) < 65536) coord_flags = 1;
      }
    }
    // Tilemap numbers start at 1. Zero, or a number beyond the captured tilemaps, means none.
    const HdCaptureTilemap* tm = rec.tilemap && rec.tilemap <= v.tilemaps ? v.tilemap_blocks[rec.tilemap - 1] : nullptr;
    // The tilemap slot is stored plus one, so that 0 can mean none: slot 5 is written as 6. A
    // picture line does not look up its snapshot number and gets 0. The last value fills the sixth
    // texel.
    int32_t vals[24] = {rec.kind,
                        rec.kind == HD_KIND_PICTURE ? 0 : vram_slot[rec.snapshot],
                        rec.m7sel,
                        rec.brightness,
                        rec.fixed[0],
                        rec.fixed[1],
                        rec.fixed[2],
                        rec.fixed[3],
                        rec.fixed[4],
                        rec.fixed[5],
                        rec.first_column,
                        rec.left_limit,
                        rec.right_limit,
                        rec.fixed_colour,
                        rec.cgwsel,
                        rec.cgadsub,
                        tm ? tile_slot[rec.tilemap - 1] + 1 : 0,
                        tm ? int32_t(tm->width) : 0,
                        tm ? int32_t(tm->height) : 0,
                        affine_line ? coord_flags : 0,
                        int32_t(rec.tilemap_x),
                        int32_t(rec.tilemap_y),
                        rec.flags,
                        0};
    memcpy(m, vals, sizeof vals);
  }
  bool single_plane = affine_field && !r->fp64;
  if (single_plane) {
    // One column more than the width, as the coordinate routines write W + 1 texels per row.
    if (!grow(&r->cpu_plane, &r->cpu_plane_capacity, size_t(W + 1) * Ho * 4) ||
        !grow(&r->float_rows, &r->float_capacity, size_t(Ho) * 8)) {
      free(xoff);
      return false;
    }
    for (uint32_t j = 0; j < Ho; j++) {
      // The affine texture takes 32 bytes per row in either precision: four doubles, or as here
      // the bit patterns of four floats followed by four zero words.
      uint32_t* fr = r->float_rows + size_t(j) * 8;
      for (int k = 0; k < 4; k++) {
        float f = float(r->affine[4 * j + k]);
        memcpy(&fr[k], &f, 4);
        fr[4 + k] = 0;
      }
    }
    // Computed from the doubles, not from the floats just stored, so the plane does not inherit
    // their rounding.
    snes_hd_cpu_coordinate_plane(r->affine, xoff, W, Ho, r->cpu_plane);
  }
  free(xoff);

  return true;
}

// Does the CPU work of a field with no OpenGL call, so it also serves a renderer made by
// snes_hd_create_cpu_side. The captured pictures and overlays are used, as none are passed in.
bool snes_hd_prepare_field(SnesHdRenderer* r, const HdCaptureFrame* frame, uint32_t K, uint32_t Ho, uint32_t S) {
  HdCaptureView v;
  if (!r || !hd_capture_export(frame, &v) || K < 1 || K > 256 || Ho == 0 || S < 1 || S > 4) return false;
  bool affine_field = false;
  for (uint32_t i = 0; i < v.lines; i++)
    if (v.records[i].kind == HD_KIND_EXPLICIT || v.records[i].kind == HD_KIND_MODE7) affine_field = true;
  int vram_slot[HD_CAPTURE_MAX_SNAPSHOTS];
  int tile_slot[HD_CAPTURE_MAX_TILEMAPS];
  return prepare_field(r, frame, v, K, Ho, S, nullptr, 0, nullptr, 0, affine_field, vram_slot, tile_slot);
}

// Needs no context. The layer count lets map_slots give out slots as usual, and cpu_only tells
// snes_hd_destroy to keep away from OpenGL.
SnesHdRenderer* snes_hd_create_cpu_side(void) {
  SnesHdRenderer* r = static_cast<SnesHdRenderer*>(calloc(1, sizeof(SnesHdRenderer)));
  if (!r) return nullptr;
  r->cpu_only = 1;
  r->layer_count = 256;
  r->max_texture = 16384;
  return r;
}

// Draws one field into the draw framebuffer bound on entry, from its corner 0,0 over Wo by Ho
// pixels, and puts the saved state back. False means the field was not drawn successfully and the
// caller needs another way to show it.
bool snes_hd_render_planes(SnesHdRenderer* r, const HdCaptureFrame* frame, uint32_t K, uint32_t Wo, uint32_t Ho,
                           const uint32_t* picture, size_t picture_pitch, const uint32_t* overlay, size_t overlay_pitch,
                           uint32_t S) {
  HdCaptureView v;
  // The failed flag is never cleared here: after one OpenGL error each later field is refused at
  // once.
  if (!r || r->failed || !hd_capture_export(frame, &v)) return false;
  uint32_t W = v.width, L = v.lines;
  if (K < 1 || K > 256 || Wo == 0 || Ho == 0 || S < 1 || S > 4) return false;
  if ((Wo > Ho ? Wo : Ho) > uint32_t(snes_hd_max_texture(r))) return false;
  if (v.snapshots > r->layer_count) return false;
  // The pitch is in bytes and must cover a full line: at least 1024 for a width of 256.
  if (picture && picture_pitch < size_t(W) * 4) return false;
  if (overlay && overlay_pitch < size_t(W) * 4) return false;
  bool affine_field = false;
  for (uint32_t i = 0; i < L; i++)
    if (v.records[i].kind == HD_KIND_EXPLICIT || v.records[i].kind == HD_KIND_MODE7) affine_field = true;
  // One affine line is enough to need the affine program for the whole field.
  if (affine_field && !r->affine_program) return false;
  SnesHdStats scratch;
  // Picks up the last timing if it is ready, because this field replaces pending_slot and the set
  // would then never be read. The copy itself is not used.
  snes_hd_get_stats(r, false, &scratch);
  int vram_slot[HD_CAPTURE_MAX_SNAPSHOTS];
  int tile_slot[HD_CAPTURE_MAX_TILEMAPS];
  if (!prepare_field(r, frame, v, K, Ho, S, picture, picture_pitch, overlay, overlay_pitch, affine_field, vram_slot,
                     tile_slot))
    return false;
  bool single_plane = affine_field && !r->fp64;

  SnesHdGlState saved;
  snes_hd_gl_state_save(&saved);
  // Old errors of the caller must not count against this field, since an error found at the end
  // disables the renderer.
  gl_clear_errors();
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // The four query sets take turns: after five drawn fields set 1 is next, with queries 3, 4 and
  // 5.
  uint32_t q = uint32_t(r->stats.frames_rendered % 4);
  bool timers = r->stats.timers_available;
  if (timers) glQueryCounter(r->queries[q * 3], GL_TIMESTAMP);
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < v.snapshots; i++) {
    SnesHdVramSlot& slot = r->vram_slots[vram_slot[i]];
    if (!slot.copy) slot.copy = static_cast<uint8_t*>(malloc(65536));
    if (!slot.copy) {
      snes_hd_gl_state_restore(&saved);
      return false;
    }
    uint64_t digest;
    memcpy(&digest, v.snapshot_blocks[i], 8);
    if (slot.digest == digest && memcmp(slot.copy, v.snapshot_blocks[i] + 8, 65536) == 0) continue;
    // Copy, digest and texture layer change together, because map_slots judges by the copy alone
    // what the layer holds.
    memcpy(slot.copy, v.snapshot_blocks[i] + 8, 65536);
    slot.digest = digest;
    snes_hd_bind_unit(r, 4);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, vram_slot[i], 256, 128, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                    slot.copy);
    bytes += 65536;
  }
  for (uint32_t i = 0; i < v.tilemaps; i++) {
    SnesHdTilemapSlot& slot = r->tilemap_slots[tile_slot[i]];
    const HdCaptureTilemap* t = v.tilemap_blocks[i];
    if (!slot.copy) slot.copy = static_cast<HdCaptureTilemap*>(malloc(sizeof(HdCaptureTilemap)));
    if (!slot.copy) {
      snes_hd_gl_state_restore(&saved);
      return false;
    }
    size_t n = size_t(t->width) * t->height;
    if (slot.copy->hash == t->hash && slot.copy->width == t->width && slot.copy->height == t->height &&
        memcmp(slot.copy->tiles, t->tiles, n) == 0)
      continue;
    slot.copy->hash = t->hash;
    slot.copy->width = t->width;
    slot.copy->height = t->height;
    memcpy(slot.copy->tiles, t->tiles, n);
    snes_hd_bind_unit(r, 5);
    // Only the tilemap's own width and height are written; the rest of the layer keeps older data.
    // The metadata carries the size for the shader.
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, tile_slot[i], GLsizei(t->width), GLsizei(t->height), 1,
                    GL_RED_INTEGER, GL_UNSIGNED_BYTE, slot.copy->tiles);
    bytes += n;
  }
  snes_hd_upload_plane(r, 0, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, W, L, r->native);
  snes_hd_upload_plane(r, 1, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, W, L, r->object);
  snes_hd_upload_plane(r, 2, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 256, L, r->palette);
  snes_hd_upload_plane(r, 3, GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 6, L, r->meta);
  // Two texels of four 32-bit words make the 32 bytes of a row, so one texture format carries
  // floats or doubles.
  snes_hd_upload_plane(r, 6, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 2, Ho,
               single_plane ? static_cast<const void*>(r->float_rows) : static_cast<const void*>(r->affine));
  snes_hd_upload_plane(r, 7, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, W, L, r->overlay);
  bytes += 16ull * W * L + 608ull * L + 32ull * Ho;
  if (timers) glQueryCounter(r->queries[q * 3 + 1], GL_TIMESTAMP);
  glBindVertexArray(r->vao);
  snes_hd_plain_draw_state();
  // In double precision the GPU computes the coordinate plane itself, drawing it into texture 8,
  // which the main draw then samples.
  if (affine_field && r->fp64) {
    snes_hd_bind_unit(r, 8);
    nearest(GL_TEXTURE_2D);
    if (r->tex_w[8] != W + 1 || r->tex_h[8] != Ho) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32I, GLsizei(W + 1), GLsizei(Ho), 0, GL_RGBA_INTEGER, GL_INT, nullptr);
      r->tex_w[8] = W + 1;
      r->tex_h[8] = Ho;
    }
    if (!r->coordinate_fbo) glGenFramebuffers(1, &r->coordinate_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r->coordinate_fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r->textures[8], 0);
    // Unlike an error at the end, this does not set the failed flag, so the next field tries
    // again.
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      snes_hd_gl_state_restore(&saved);
      return false;
    }
    GLuint p = r->coordinate_program;
    glUseProgram(p);
    snes_hd_bind_unit(r, 3);
    snes_hd_bind_unit(r, 6);
    glUniform1i(glGetUniformLocation(p, "metadata"), 3);
    glUniform1i(glGetUniformLocation(p, "affine_plane"), 6);
    glUniform1i(glGetUniformLocation(p, "requested_height"), GLint(K * L));
    glUniform1i(glGetUniformLocation(p, "output_height"), GLint(Ho));
    glUniform1i(glGetUniformLocation(p, "scale"), GLint(K));
    glUniform1i(glGetUniformLocation(p, "sampling"), GLint(S));
    // One fragment for each texel of the plane, with the same extra column as the CPU version.
    glViewport(0, 0, GLsizei(W + 1), GLsizei(Ho));
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Back to the caller's target for the main draw. Texture 8 must also stop being the render
    // target before it is sampled.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(saved.draw_fbo));
  } else if (single_plane) {
    // Same size and format as the plane drawn on the GPU, so the two share unit 8 and its
    // remembered size.
    snes_hd_upload_plane(r, 8, GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, W + 1, Ho, r->cpu_plane);
    bytes += 16ull * (W + 1) * Ho;
  }
  GLuint prog = affine_field ? r->affine_program : r->register_program;
  glUseProgram(prog);
  glBindVertexArray(r->vao);
  for (int u = 0; u < 9; u++) {
    snes_hd_bind_unit(r, u);
    // A sampler the program does not use has location -1, which glUniform1i ignores, so one loop
    // serves both programs.
    glUniform1i(glGetUniformLocation(prog, kSamplers[u]), u);
  }
  glUniform2i(glGetUniformLocation(prog, "requested"), GLint(K * W), GLint(K * L));
  glUniform2i(glGetUniformLocation(prog, "output_size"), GLint(Wo), GLint(Ho));
  glUniform1i(glGetUniformLocation(prog, "scale"), GLint(K));
  glUniform1i(glGetUniformLocation(prog, "sampling"), GLint(S));
  glViewport(0, 0, GLsizei(Wo), GLsizei(Ho));
  snes_hd_plain_draw_state();
  glDrawArrays(GL_TRIANGLES, 0, 3);
  if (timers) {
    glQueryCounter(r->queries[q * 3 + 2], GL_TIMESTAMP);
    // Stored plus one, as 0 means none. The frame number is the one this field gets when the
    // counter rises below.
    r->pending_slot = q + 1;
    r->slot_frame[q] = r->stats.frames_rendered + 1;
  }
  // Must be read before the restore, so that the result covers only this field's own calls.
  GLenum err = glGetError();
  snes_hd_gl_state_restore(&saved);
  if (err != GL_NO_ERROR) {
    r->failed = 1;
    fprintf(stderr, "SNES HD GPU error0x%x; native fallback\n", unsigned(err));
    return false;
  }
  // Statistics change only for a field that was drawn; a refused or failed one leaves the counter,
  // and with it the choice of query set, as it was.
  r->stats.frames_rendered++;
  r->stats.bytes_uploaded = bytes;
  r->stats.raster_width = K * W;
  r->stats.raster_height = K * L;
  r->stats.output_width = Wo;
  r->stats.output_height = Ho;
  // Four bytes for each output pixel; a target of 1920 by 1080 counts 8294400.
  r->stats.target_bytes = 4ull * Wo * Ho;
  return true;
}
