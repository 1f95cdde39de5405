/*
 * Presents frames through an OpenGL context of at least 3.3, with its state in the single
 * GlPresenter g. gl_present_begin_frame hands out a pixel buffer, the caller fills it and may set
 * an HD source, and gl_present_end_frame picks the picture: composed GPU layers first, then a Mode
 * 7 HD target, then the buffer uploaded as a texture. The picture reaches the window through the
 * shader preset chain if there is one, else through the present program. Setters and requests
 * store values in g that a later init, apply or frame reads.
 */
#include "lumenforge/desktop/video/presenter_gl.h"

#include <SDL3/SDL.h>
#include <glad/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lumenforge/desktop/capture/capture.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/video/gpu_layers.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/video/gl_program.h"
#include "lumenforge/desktop/video/screenshot.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/desktop/video/shader_preset.h"
#include "lumenforge/desktop/video/snes_hd.h"

namespace {

// GL names are 0 while nothing is allocated, which is what gl_present_destroy and the
// glGenTextures calls made on first use test. The divisor, the swap interval, the hooks and info
// outlast a destroy and serve the next init.
struct GlPresenter {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  uint32_t* pixels = nullptr;
  // Counted in pixels, whereas readback_capacity counts bytes.
  size_t capacity = 0;
  int pic_w = 0, pic_h = 0;
  GLuint texture = 0;
  // Size of the storage behind texture, not of the current picture; 0 makes the next upload
  // allocate.
  uint16_t tex_w = 0, tex_h = 0;
  GLuint vao = 0, vbo = 0;
  GLuint present_program = 0, colour_program = 0;
  int divisor = 1;
  int swap_interval = 0;
  bool interval_set = false;
  bool screenshot_requested = false;
  int capture_frame = -1;  // the frame headless capture asked for, -1 none
  double flash_start = -1;
  uint8_t* readback = nullptr;
  size_t readback_capacity = 0;
  // The frame's HD source, forgotten by begin_frame.
  const HdCaptureFrame* hd_capture = nullptr;
  const uint32_t* overlay_pixels = nullptr;
  size_t overlay_pitch = 0;
  SnesHdRenderer* hd = nullptr;
  bool hd_attempted = false;
  GLuint overlay_texture = 0;
  // The on-screen display as a transparent picture of its own, for pictures
  // composed from GPU layers (they replace the software picture it is drawn in).
  std::vector<uint32_t> display;
  ShaderPresetChain* chain = nullptr;
  char shader_path[1024] = {0};
  // Tells an empty path already dealt with from no path seen yet, since shader_path is empty in
  // both cases.
  bool path_recorded = false;
  // A texture of the presenter's own that takes a foreign source (the
  // compositor's or the HD target) before a chain that keeps history reads it.
  GLuint exchange_texture = 0;
  uint16_t exchange_w = 0, exchange_h = 0;
  GlPresentMode7Hook mode7_hook = nullptr;
  GlPresentMode7ScaleHook mode7_scale_hook = nullptr;
  GlPresentInfo info{};
};

GlPresenter g;
int g_first_major = 4, g_first_minor = 0;
const char* g_present_override = nullptr;
const char* g_colour_override = nullptr;

const char* kVertexShader =
    "#version 330 core\n"
    "layout(location = 0) in vec3 aPos;\n"
    "layout(location = 1) in vec2 aTexCoord;\n"
    "out vec2 TexCoord;\n"
    "void main() {\n"
    "  gl_Position = vec4(aPos, 1.0);\n"
    "  TexCoord = aTexCoord;\n"
    "}\n";

// exactNearest picks one texel per window pixel at the pixel's centre, in
// integer arithmetic, so that a scaled picture is exact whatever the GPU's
// interpolation precision.
const char* kPresentFragment =
    "#version 330 core\n"
    "in vec2 TexCoord;\n"
    "out vec4 FragColor;\n"
    "uniform sampler2D texture1;\n"
    "uniform bool exactNearest;\n"
    "uniform ivec4 nearestViewport;\n"
    "void main() {\n"
    "  if (!exactNearest) { FragColor = texture(texture1, TexCoord); return; }\n"
    "  ivec2 ts = textureSize(texture1, 0);\n"
    "  ivec2 p = ivec2(gl_FragCoord.xy) - nearestViewport.xy;\n"
    "  p.y = nearestViewport.w - 1 - p.y;\n"
    "  ivec2 at = ((2 * p + 1) * ts) / (2 * nearestViewport.zw);\n"
    "  at = clamp(at, ivec2(0), ts - ivec2(1));\n"
    "  FragColor = texelFetch(texture1, at, 0);\n"
    "}\n";

const char* kColourFragment =
    "#version 330 core\n"
    "out vec4 FragColor;\n"
    "uniform vec4 color;\n"
    "void main() { FragColor = color; }\n";

// Each row is x, y, z, u, v, in triangle-strip order: top left, bottom left, top right, bottom
// right. v is 0 at the top because the picture's first row is uploaded first. The 20-byte stride
// and the offset 12 in gl_present_init follow from this layout.
const float kQuad[20] = {
    -1.f, 1.f, 0.f, 0.f, 0.f,  //
    -1.f, -1.f, 0.f, 0.f, 1.f, //
    1.f, 1.f, 0.f, 1.f, 0.f,   //
    1.f, -1.f, 0.f, 1.f, 1.f,  //
};

// A program from the shared vertex shader and a fragment shader; 0 when either
// does not compile or the program does not link.
GLuint build_program(const char* fragment) {
  static const GlProgramMessages kMessages = {stdout, "OpenGL shader compile failed: %s\n",
                                              "OpenGL program link failed: %s\n", 512, 512};
  return gl_program_build(kVertexShader, fragment, &kMessages);
}

// Needs the context current. Until gl_present_set_swap_interval has been called, DisableFrameDelay
// alone decides. A driver may refuse the adaptive interval -1; plain VSync (1) is then asked for
// instead.
void apply_swap_interval() {
  if (g.interval_set) {
    if (!SDL_GL_SetSwapInterval(g.swap_interval) && g.swap_interval < 0) SDL_GL_SetSwapInterval(1);
  } else {
    SDL_GL_SetSwapInterval(g_config.DisableFrameDelay ? 0 : 1);
  }
}

// glGetString may return null, which must not reach a %s, so a placeholder text stands in.
const char* gl_text(GLenum name) {
  const GLubyte* s = glGetString(name);
  return s ? (const char*)s : "<unavailable>";
}

void log_context() {
  SDL_DisplayID display = SDL_GetDisplayForWindow(g.window);
  const char* dname = display ? SDL_GetDisplayName(display) : nullptr;
  const SDL_DisplayMode* mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr;
  host_log("video GL display: %s width=%d height=%d refresh_hz=%.3f", dname ? dname : "<unavailable>",
           mode ? mode->w : 0, mode ? mode->h : 0, mode ? (double)mode->refresh_rate : 0.0);
  host_log("video GL vendor: %s", gl_text(GL_VENDOR));
  host_log("video GL renderer: %s", gl_text(GL_RENDERER));
  host_log("video GL version: %s", gl_text(GL_VERSION));
  int interval = 0;
  bool q = SDL_GL_GetSwapInterval(&interval);
  SDL_WindowFlags f = SDL_GetWindowFlags(g.window);
  host_log("video GL window: swap_interval=%d swap_query=%s window_flags=0x%llx visible=%u minimized=%u focused=%u",
           interval, q ? "ok" : "failed", (unsigned long long)f, (f & SDL_WINDOW_HIDDEN) ? 0u : 1u,
           (f & SDL_WINDOW_MINIMIZED) ? 1u : 0u, (f & SDL_WINDOW_INPUT_FOCUS) ? 1u : 0u);
}

void sync_shader_preset() {
  const char* text = g_config.Shader ? g_config.Shader : "";
  // An unchanged path keeps the loaded chain, so applying some other setting does not compile the
  // shaders again or lose the chain's history.
  if (g.path_recorded && strcmp(g.shader_path, text) == 0) return;
  shader_preset_free(g.chain);
  g.chain = nullptr;
  snprintf(g.shader_path, sizeof g.shader_path, "%s", text);
  // Recorded before the load, so a preset that gives no chain is not tried again until the path
  // changes or the presenter is destroyed.
  g.path_recorded = true;
  if (!*text) return;
  g.chain = shader_preset_load(text);
}

// Copies a texture that another module owns into the presenter's exchange
// texture, so that a chain keeping history never holds a foreign texture.
void take_into_exchange(SizedTexture* source) {
  if (!g.exchange_texture) glGenTextures(1, &g.exchange_texture);
  // The caller's framebuffer bindings are saved here and put back after the blit, so the copy
  // leaves them as they were.
  GLint read_fbo = 0, draw_fbo = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
  GLuint fbo[2];
  glGenFramebuffers(2, fbo);
  glBindTexture(GL_TEXTURE_2D, g.exchange_texture);
  // Storage is allocated again only when the size changes; the blit below then overwrites the
  // whole texture.
  if (g.exchange_w != source->width || g.exchange_h != source->height) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, source->width, source->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g.exchange_w = source->width;
    g.exchange_h = source->height;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo[0]);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source->texture, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo[1]);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.exchange_texture, 0);
  glBlitFramebuffer(0, 0, source->width, source->height, 0, 0, source->width, source->height, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fbo));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_fbo));
  glDeleteFramebuffers(2, fbo);
  // The caller's record now names the copy. Width and height stay right, since the copy has the
  // same size.
  source->texture = g.exchange_texture;
}

// Draws the source through the chain; the record the chain hands back takes
// the place of the presenter's texture that went into its history.
void draw_through_chain(SizedTexture source, bool own_picture, const PresentRect& r) {
  // A chain with history may keep the texture it is given and hand back another from its ring. A
  // texture owned by the compositor or the HD renderer must not be kept that way, so it is copied
  // first.
  bool history = shader_preset_history_count(g.chain) > 0;
  if (history && !own_picture) take_into_exchange(&source);
  GLuint given = source.texture;
  glBindVertexArray(g.vao);
  shader_preset_render(g.chain, &source, r.x, r.y, r.width, r.height);
  if (source.texture == given) return;
  // The texture passed in now belongs to the ring; the one handed back is ours.
  if (given == g.texture) {
    // The size is taken over with the name: the next upload compares tex_w and tex_h with the
    // picture to choose between overwriting and allocating, and would go wrong with the size of
    // the texture given away.
    g.texture = source.texture;
    g.tex_w = source.width;
    g.tex_h = source.height;
  } else {
    g.exchange_texture = source.texture;
    g.exchange_w = source.width;
    g.exchange_h = source.height;
  }
}

// Lays a picture of premultiplied colours (w x h, rows pitch bytes apart) over
// the rectangle.
void draw_overlay(const PresentRect& r, const uint32_t* pixels, int w, int h, size_t pitch) {
  if (!pixels || w <= 0 || h <= 0) return;
  if (!g.overlay_texture) glGenTextures(1, &g.overlay_texture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g.overlay_texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // GL counts the row length in pixels, so a pitch of 1024 bytes is 256. It is set back to 0 after
  // the upload because it is context state and would skew later uploads with tightly packed rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / 4));
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glViewport(r.x, r.y, r.width, r.height);
  glUseProgram(g.present_program);
  glUniform1i(glGetUniformLocation(g.present_program, "texture1"), 0);
  glUniform1i(glGetUniformLocation(g.present_program, "exactNearest"), 0);
  glEnable(GL_BLEND);
  // The colours already carry their alpha, so the source is added unscaled. Half-transparent
  // white, 0x80808080, over white gives 128 + 255 * 127/255 = 255, where GL_SRC_ALPHA would darken
  // it.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glBindVertexArray(g.vao);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisable(GL_BLEND);
}

// The frame rate, the toasts and the volume bar over a picture composed from
// GPU layers, at the layers' base size (sw x sh), as the software picture
// carries them. Not while frames are captured (the software picture has no
// display then either).
void draw_display_over_layers(const PresentRect& r, int sw, int sh) {
  if (!osd_active() || capture_active() || sw <= 0 || sh <= 0) return;
  // Cleared each time, since a zero pixel adds nothing and keeps what is beneath it under the
  // blend in draw_overlay.
  g.display.assign((size_t)sw * (size_t)sh, 0);
  osd_set_overlay_layer(g.display.data(), sw * 4, sw, sh);
  osd_compose(nullptr, sw * 4, sw, sh, 2);
  // The pointer is withdrawn at once: the next assign may move the storage of g.display, and
  // gl_present_destroy frees it.
  osd_set_overlay_layer(nullptr, 0, 0, 0);
  draw_overlay(r, g.display.data(), sw, sh, (size_t)sw * 4);
}

// The context is detached before it is destroyed. GL objects must be deleted earlier, while it is
// still current.
void destroy_context() {
  if (g.context) {
    SDL_GL_MakeCurrent(g.window, nullptr);
    SDL_GL_DestroyContext(g.context);
  }
  g.context = nullptr;
}

// Draws whatever texture is bound to unit 0, so the caller binds it first; the filters set here
// also go to that texture.
void draw_picture(const PresentRect& r, bool gpu_rendered) {
  glViewport(r.x, r.y, r.width, r.height);
  glUseProgram(g.present_program);
  glUniform1i(glGetUniformLocation(g.present_program, "texture1"), 0);
  // Integer texel picking is for pictures rendered on the GPU with linear filtering off. For 256
  // texels across 1024 pixels, pixel 5 gives (11 * 256) / 2048 = 1. The presenter's own picture
  // goes through the sampler and its filter.
  glUniform1i(glGetUniformLocation(g.present_program, "exactNearest"), gpu_rendered && !g_config.LinearFiltering);
  glUniform4i(glGetUniformLocation(g.present_program, "nearestViewport"), r.x, r.y, r.width, r.height);
  // Whole-pixel scaling overrides LinearFiltering, as blending would soften the edges it is meant
  // to keep sharp.
  bool linear = g_config.LinearFiltering && !gl_present_whole_pixels();
  GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  g.info.linear = linear;
  glBindVertexArray(g.vao);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}
}  // namespace

// Initialised by position, so the order must follow the fields of RendererOps.
const RendererOps kGlRendererOps = {gl_present_init,        gl_present_destroy,   gl_present_output_size,
                                    gl_present_begin_frame, gl_present_end_frame, gl_present_apply_settings};

// SDL applies these attributes to windows and contexts created afterwards, so they have to be set
// before the window is made. gl_present_init later puts its own version request over them. ops may
// be null when just the attributes are wanted.
void gl_present_fill_ops(RendererOps* ops) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  if (ops) *ops = kGlRendererOps;
}

bool gl_present_init(SDL_Window* window) {
  // A second init starts from nothing: the objects of the old context go first, while g.window
  // still names the window they belong to.
  if (g.context) gl_present_destroy();
  g.window = window;
  if (!window) return false;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  int major = g_first_major, minor = g_first_minor;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
  g.context = SDL_GL_CreateContext(window);
  // The second try asks for 3.3, the least that the version 330 shaders need. If it fails too,
  // init returns before any GL object exists.
  if (!g.context) {
    major = 3, minor = 3;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    g.context = SDL_GL_CreateContext(window);
  }
  if (!g.context) return false;  // the host says that it falls back
  SDL_GL_MakeCurrent(window, g.context);
  apply_swap_interval();
  // Function pointers can be loaded only with a context current, and no other GL function may be
  // called before this succeeds.
  int version = gladLoadGL((GLADloadfunc)SDL_GL_GetProcAddress);
  int vmaj = GLAD_VERSION_MAJOR(version), vmin = GLAD_VERSION_MINOR(version);
  if (!version || vmaj < 3 || (vmaj == 3 && vmin < 3)) {
    destroy_context();
    return false;
  }
  // The version asked for, not the one received: a driver may give a later one, which the log
  // shows.
  g.info.context_major = major;
  g.info.context_minor = minor;
  log_context();
  gl_clear_errors();
  glGenTextures(1, &g.texture);
  g.tex_w = g.tex_h = 0;
  glGenBuffers(1, &g.vbo);
  glGenVertexArrays(1, &g.vao);
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, (void*)0);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, (void*)12);
  glEnableVertexAttribArray(1);
  g.present_program = build_program(g_present_override ? g_present_override : kPresentFragment);
  g.colour_program = build_program(g_colour_override ? g_colour_override : kColourFragment);
  if (!g.present_program) {
    // A presenter without its present program would show a black window:
    // refuse, so that the host falls back to SDL's renderer. Without the
    // colour program only the screenshot flash is missing.
    host_log("video GL: present program did not build; OpenGL presenter unavailable");
    gl_present_destroy();
    return false;
  }
  sync_shader_preset();
  return true;
}

// Also works without a context: the GL deletions are skipped, and the memory and the fields are
// still reset. With one, it is made current first, because deletions act on the current context,
// and it is destroyed after all objects that live in it.
void gl_present_destroy(void) {
  if (g.context) {
    SDL_GL_MakeCurrent(g.window, g.context);
    gpu_layers_destroy();
    snes_hd_destroy(g.hd);
    if (g.overlay_texture) glDeleteTextures(1, &g.overlay_texture);
    shader_preset_free(g.chain);
    if (g.exchange_texture) glDeleteTextures(1, &g.exchange_texture);
    if (g.texture) glDeleteTextures(1, &g.texture);
    if (g.present_program) glDeleteProgram(g.present_program);
    if (g.colour_program) glDeleteProgram(g.colour_program);
    if (g.vao) glDeleteVertexArrays(1, &g.vao);
    if (g.vbo) glDeleteBuffers(1, &g.vbo);
  }
  g.hd = nullptr;
  // Lets the next context try once more to create the HD renderer.
  g.hd_attempted = false;
  g.overlay_texture = 0;
  g.chain = nullptr;
  g.path_recorded = false;
  g.shader_path[0] = 0;
  g.exchange_texture = 0;
  g.exchange_w = g.exchange_h = 0;
  g.texture = g.present_program = g.colour_program = g.vao = g.vbo = 0;
  g.tex_w = g.tex_h = 0;
  free(g.pixels);
  g.pixels = nullptr;
  g.capacity = 0;
  free(g.readback);
  g.readback = nullptr;
  g.readback_capacity = 0;
  // Swapping with an empty vector frees the storage, which clear() would keep.
  std::vector<uint32_t>().swap(g.display);
  destroy_context();
  g.screenshot_requested = false;
  g.capture_frame = -1;
  g.flash_start = -1;
}

bool gl_present_has_context(void) { return g.context != nullptr; }

bool gl_present_output_size(int* w, int* h) {
  if (!g.window) return false;
  return SDL_GetWindowSizeInPixels(g.window, w, h);
}

void gl_present_begin_frame(int w, int h, void** pixels, int* pitch) {
  if (pixels) *pixels = nullptr;
  if (pitch) *pitch = 0;
  gpu_layers_forget_frame();
  // Sources set before this call are dropped, so gl_present_set_hd_source belongs between
  // begin_frame and end_frame.
  g.hd_capture = nullptr;
  g.overlay_pixels = nullptr;
  g.overlay_pitch = 0;
  // The size is this picture's even when there is nothing to fill: end_frame
  // then shows black, never the last picture again.
  g.pic_w = w > 0 && h > 0 ? w : 0;
  g.pic_h = w > 0 && h > 0 ? h : 0;
  if (!g.pic_w) return;
  size_t need = (size_t)w * (size_t)h;
  // The buffer grows but does not shrink: after 512x448 (229376 pixels) a 256x224 frame reuses it.
  // Old pixels stay in it, so the caller has to fill the whole picture. If the allocation fails,
  // *pixels stays null and end_frame has nothing to upload.
  if (need > g.capacity) {
    free(g.pixels);
    g.pixels = (uint32_t*)malloc(need * 4);
    g.capacity = g.pixels ? need : 0;
    if (!g.pixels) return;
  }
  if (pixels) *pixels = g.pixels;
  // Rows are tightly packed whatever the capacity; the upload in end_frame relies on it with a row
  // length of 0.
  if (pitch) *pitch = w * 4;
}

void gl_present_end_frame(void) {
  if (!g.context) return;
  SDL_GL_MakeCurrent(g.window, g.context);
  int ww = 0, wh = 0;
  SDL_GetWindowSizeInPixels(g.window, &ww, &wh);
  const GpuLayerFrame* layers = gpu_layers_take_frame();
  // With divisor 2 a 512-wide picture is laid out as 256 wide and so keeps the same shape in the
  // window.
  int sw = g.pic_w / g.divisor, sh = g.pic_h;
  int lw = 0, lh = 0;
  gpu_layers_base_size(&lw, &lh);
  // When the picture is the same whole multiple of the layers' base size both ways, the base size
  // is used: 1024x896 over 256x224 is 4 and 4, so 256x224. 512x224 is 2 and 1 and keeps the size
  // from the divisor. An empty 0x0 picture passes too, so layers alone still get a rectangle.
  if (lw > 0 && lh > 0 && g.pic_w % lw == 0 && g.pic_h % lh == 0 && g.pic_w / lw == g.pic_h / lh) sw = lw, sh = lh;
  PresentRect r = gl_present_rectangle(sw, sh, ww, wh);
  unsigned composed = 0;
  int cw = 0, ch = 0;
  SizedTexture source{g.texture, g.tex_w, g.tex_h};
  // If composing fails, the frame falls through to the HD path or the software picture.
  bool gpu_rendered = layers && gpu_layers_compose(layers, &composed, &cw, &ch);
  if (gpu_rendered) source = SizedTexture{composed, (uint16_t)cw, (uint16_t)ch};
  bool hd_shown = false, hook_picture = false;
  SnesHdTarget target{};
  if (!gpu_rendered && g_config.Mode7Enabled && (g.mode7_hook || g.hd_capture)) {
    // Creation is tried once per context; without this flag a failure would be repeated on every
    // frame.
    if (!g.hd_attempted) {
      g.hd_attempted = true;
      g.hd = snes_hd_create();
    }
    bool visible = !g_config.LinearFiltering && !g.chain;
    int rw = r.width > 0 ? r.width : 1, rh = r.height > 0 ? r.height : 1;
    // The hook goes first; when it declines, the captured frame gets its turn, and if that fails
    // too the software picture is shown.
    if (g.hd && g.mode7_hook && g.mode7_hook(g.hd, g_config.Mode7Scale, rw, rh, visible, &target)) {
      hd_shown = hook_picture = true;
    } else if (g.hd_capture && g.hd) {
      hd_shown = snes_hd_render_to_texture(g.hd, g.hd_capture, g_config.Mode7Scale, (uint32_t)rw, (uint32_t)rh, visible,
                                           134217728ull, g.pixels, (size_t)g.pic_w * 4, g.overlay_pixels,
                                           g.overlay_pitch, &target);
    }
    if (hd_shown) source = SizedTexture{target.texture, (uint16_t)target.width, (uint16_t)target.height};
  }
  if (g.mode7_scale_hook && !gpu_rendered) {
    int effective = 0;
    // The scale really reached: the configured one for visible samples, else target width over
    // picture width, such as 1024 / 256 = 4. It stays 0 when no HD picture is shown.
    if (hd_shown) effective = target.visible_samples ? (int)g_config.Mode7Scale : (g.pic_w > 0 ? (int)target.width / g.pic_w : 0);
    g.mode7_scale_hook(g_config.Mode7Scale, effective);
  }
  bool foreign = gpu_rendered || hd_shown;
  glActiveTexture(GL_TEXTURE0);
  if (foreign) {
    glBindTexture(GL_TEXTURE_2D, source.texture);
  } else if (g.pixels && g.pic_w > 0 && g.pic_h > 0) {
    glBindTexture(GL_TEXTURE_2D, g.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // At an unchanged size the pixels are overwritten in place, which spares a new allocation per
    // frame. GL_BGRA with the reversed packed type matches 32-bit ARGB words on either byte order.
    if (g.tex_w == g.pic_w && g.tex_h == g.pic_h) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g.pic_w, g.pic_h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, g.pixels);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g.pic_w, g.pic_h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, g.pixels);
      // Clamped at the edges: with the default repeat, linear filtering would
      // blend the opposite edge's pixels into the picture's border rows and
      // columns (a stripe of the bottom line along the top, and so on).
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      g.tex_w = (uint16_t)g.pic_w;
      g.tex_h = (uint16_t)g.pic_h;
    }
    source = SizedTexture{g.texture, g.tex_w, g.tex_h};
  } else {
    glBindTexture(GL_TEXTURE_2D, g.texture);
    // A zero size skips the drawing below, so the window shows just the black clear.
    source.width = source.height = 0;  // no picture this frame
  }
  // The compositor, the HD renderer and the chain share this context and may leave state behind. A
  // scissor test left on, for instance, would limit the clear and keep old pixels in the bars.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, ww, wh);
  glClearColor(0.f, 0.f, 0.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (source.width > 0 && source.height > 0 && r.width > 0 && r.height > 0) {
    if (g.chain)
      draw_through_chain(source, !foreign, r);
    else
      draw_picture(r, foreign);
  }
  // The captured path passes the overlay to snes_hd_render_to_texture; the hook is not given it,
  // so it is laid on top here. With no overlay set, draw_overlay returns at once.
  if (hook_picture) draw_overlay(r, g.overlay_pixels, g.pic_w, g.pic_h, g.overlay_pitch);
  if (gpu_rendered && r.width > 0 && r.height > 0) draw_display_over_layers(r, sw, sh);
  // True for an HD target as well as for composed layers.
  g.info.gpu_rendered = foreign;
  g.info.hd_rendered = hd_shown;
  g.info.rect = r;
  g.info.window_w = ww;
  g.info.window_h = wh;
  g.info.logical_w = sw;
  g.info.logical_h = sh;
  g.info.frames++;
  // Before the swap, because the back buffer's contents are undefined after it.
  gl_present_readback_step(ww, wh);
  SDL_GL_SwapWindow(g.window);
}

// Does nothing without a context; the settings are then picked up by gl_present_init, which runs
// the same two steps.
void gl_present_apply_settings(void) {
  if (!g.context) return;
  SDL_GL_MakeCurrent(g.window, g.context);
  apply_swap_interval();
  sync_shader_preset();
}

void gl_present_set_horizontal_divisor(int n) { g.divisor = n == 2 ? 2 : 1; }
// Stores the interval without touching GL, so it may be called before a context exists. It takes
// effect at the next init or gl_present_apply_settings.
void gl_present_set_swap_interval(int interval) {
  g.swap_interval = interval;
  g.interval_set = true;
}
void gl_present_request_screenshot(void) {
  g.screenshot_requested = true;
}
void gl_present_request_capture(int frame) { g.capture_frame = frame; }
bool gl_present_shader_active(void) { return g.chain != nullptr; }

// The pointers are kept, not the data, so both buffers must stay valid until gl_present_end_frame
// has run.
void gl_present_set_hd_source(const HdCaptureFrame* capture, const uint32_t* overlay, size_t overlay_pitch) {
  g.hd_capture = capture;
  g.overlay_pixels = overlay;
  g.overlay_pitch = overlay_pitch;
}
void gl_present_set_mode7_hook(GlPresentMode7Hook hook) { g.mode7_hook = hook; }
void gl_present_set_mode7_scale_hook(GlPresentMode7ScaleHook hook) { g.mode7_scale_hook = hook; }
bool gl_present_hd_stats(SnesHdStats* out) { return g.hd && snes_hd_get_stats(g.hd, false, out); }

void gl_present_gl_info(const char** renderer, const char** vendor, const char** version, int* interval) {
  bool ok = g.context != nullptr;
  if (renderer) *renderer = ok ? gl_text(GL_RENDERER) : "<unavailable>";
  if (vendor) *vendor = ok ? gl_text(GL_VENDOR) : "<unavailable>";
  if (version) *version = ok ? gl_text(GL_VERSION) : "<unavailable>";
  if (interval) {
    *interval = 0;
    if (ok) SDL_GL_GetSwapInterval(interval);
  }
}

// Seconds from an arbitrary start, fit for differences only.
double gl_present_now(void) {
  uint64_t c = (uint64_t)SDL_GetPerformanceCounter();
  uint64_t f = (uint64_t)SDL_GetPerformanceFrequency();
  return f ? (double)c / (double)f : 0.0;
}


void gl_present_info(GlPresentInfo* out) {
  if (out) *out = g.info;
}

// Stays true after a destroy, because info and its frame count are not reset.
bool gl_present_has_frame_info(void) { return g.info.frames > 0; }

// Read by the next gl_present_init; a running context is not changed. The 3.3 retry remains
// whatever is asked for here.
void gl_present_set_context_request(int major, int minor) {
  g_first_major = major;
  g_first_minor = minor;
}
// The strings are not copied and are read at the next init, so they must live until then. Null
// brings back the built-in shader.
void gl_present_set_fragment_overrides(const char* present, const char* colour) {
  g_present_override = present;
  g_colour_override = colour;
}

// Reading clears the request, so one request gives one screenshot, and several made before it is
// taken count as one.
bool gl_present_take_screenshot_request(void) {
  bool r = g.screenshot_requested;
  g.screenshot_requested = false;
  return r;
}
// Returns -1 when nothing was asked for; of several requests before a frame, the last one wins.
int gl_present_take_capture_request(void) {
  int f = g.capture_frame;
  g.capture_frame = -1;
  return f;
}
double gl_present_flash_start(void) { return g.flash_start; }
void gl_present_set_flash_start(double t) { g.flash_start = t; }
unsigned gl_present_colour_program(void) { return g.colour_program; }
unsigned gl_present_quad_vao(void) { return g.vao; }
unsigned gl_present_picture_texture(void) { return g.texture; }

// Grows the buffer when needed and otherwise returns the same one. On failure realloc leaves the
// old block alone, so buffer and capacity still agree and null is returned. A pointer from an
// earlier call may be stale after a larger request or a destroy.
uint8_t* gl_present_readback_buffer(size_t bytes) {
  if (bytes > g.readback_capacity) {
    uint8_t* grown = (uint8_t*)realloc(g.readback, bytes);
    if (!grown) return nullptr;
    g.readback = grown;
    g.readback_capacity = bytes;
  }
  return g.readback;
}
