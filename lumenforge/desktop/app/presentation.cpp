// The pictures of the host: frame blending, the presentation of a field's picture
// (hi-res compositions, the title's present hook, blending, the on-screen
// display, dumps and screenshots), the picture hand-off to the title, and the
// picture geometry given to the PPU.
#include <SDL3/SDL.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumenforge/audio/audio_stats.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/base/machine_mutex.h"
#include "lumenforge/desktop/app/desktop_host.h"
#include "lumenforge/desktop/app/second_core.h"
#include "lumenforge/desktop/capture/file_encoders.h"
#include "lumenforge/desktop/capture/capture.h"
#include "lumenforge/desktop/capture/frame_dump.h"
#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/config/host_config.h"
#include "lumenforge/desktop/config/host_settings.h"
#include "lumenforge/desktop/diag/host_log.h"
#include "lumenforge/desktop/osd/osd.h"
#include "lumenforge/desktop/pacing/picture_stats.h"
#include "lumenforge/desktop/pacing/stage_timers.h"
#include "lumenforge/desktop/session/desktop_descriptor.h"
#include "lumenforge/desktop/session/desktop_session.h"
#include "lumenforge/desktop/video/enhanced_picture.h"
#include "lumenforge/desktop/video/frame_blend.h"
#include "lumenforge/desktop/video/picture_blend.h"
#include "lumenforge/desktop/video/picture_geometry.h"
#include "lumenforge/desktop/video/player_views.h"
#include "lumenforge/desktop/video/presenter_choice.h"
#include "lumenforge/desktop/video/sdl_presenter.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/ppu/hd_capture.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/desktop/video/presenter_gl.h"

namespace {
// SCREENSHOT_DIR / PRESENT_LOG: one line per presentation in the frame window,
// and with SCREENSHOT_DIR a PPM of each presented picture.
struct PresentLog {
  int state = -1;  // -1 unread, 0 off, 1 on
  const char* dir = nullptr;
  FILE* log = nullptr;
  std::string log_path;
  // The frame window, whole decimal numbers (else their defaults).
  long long from = 0, to = LLONG_MAX;
  unsigned count = 0;
  bool opened = false;  // the log is made at the first presentation in the window
};
PresentLog g_present_log;

// True when the present log runs (its switches read on the first call).
bool present_log_on() {
  PresentLog& l = g_present_log;
  int& state = l.state;
  const char*& dir = l.dir;
  if (state == -1) {
    dir = desktop_getenv("SCREENSHOT_DIR");
    const char* path = desktop_getenv("PRESENT_LOG");
    state = dir || path ? 1 : 0;
    if (state) {
      l.from = env_value_integer(desktop_getenv("SCREENSHOT_FROM"), 0);
      l.to = env_value_integer(desktop_getenv("SCREENSHOT_TO"), LLONG_MAX);
      l.log_path = path ? std::string(path) : std::string(dir) + "/presents.csv";
    }
  }
  return state == 1;
}

// SCREENSHOT (a path): the picture of frame SCREENSHOT_FRAME (default 1) is
// written there once. Both are read on the first presented frame.
struct ScreenshotSetting {
  bool read = false;
  const char* path = nullptr;
  long long at = 1;  // a whole decimal number, else 1
  bool done = false;
};
ScreenshotSetting g_screenshot;

const ScreenshotSetting& screenshot_setting() {
  ScreenshotSetting& s = g_screenshot;
  if (!s.read) {
    s.read = true;
    s.path = desktop_getenv("SCREENSHOT");
    if (s.path)
      s.at = env_value_integer(desktop_getenv("SCREENSHOT_FRAME"), 1);
  }
  return s;
}

void present_log(const uint32_t* pixels, int pitch, int width, int height, double alpha) {
  PresentLog& l = g_present_log;
  const long long frame = g_desktop.frames;
  if (!present_log_on() || frame < l.from || frame > l.to) return;
  if (!l.opened) {
    l.opened = true;
    l.log = output_file_open(l.log_path.c_str());
    if (l.log) fprintf(l.log, "present,frame,alpha,crc32,luma\n");
  }
  const char* dir = l.dir;
  FILE* log = l.log;
  unsigned& count = l.count;
  uint32_t crc = 0xFFFFFFFFu;
  double luma = 0;
  for (int y = 0; y < height; y++) {
    const uint8_t* row = (const uint8_t*)pixels + (size_t)y * (size_t)pitch;
    crc = crc32_update(crc, row, (size_t)width * 4);
    for (int x = 0; x < width; x++) {
      uint32_t p = ((const uint32_t*)row)[x];
      luma += (double)((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255);
    }
  }
  if (log) {
    fprintf(log, "%u,%u,%.4f,%08x,%.3f\n", count, g_desktop.frames, alpha, ~crc, luma / ((double)width * 3 * height));
    // A failed write ends the log there.
    output_file_flush(&l.log);
  }
  if (dir) {
    char name[32];
    snprintf(name, sizeof name, "/present_%06u.ppm", count);
    ppm_write((std::string(dir) + name).c_str(), pixels, pitch, width, height, g_desktop.frames, false);
  }
  count++;
}

// A headless run's SDL presenter drops the frames it does not capture (its
// drawable is never shown, and a captured frame gets the whole picture again):
// the composed picture need not reach the presenter then.
bool presenter_drops_picture() {
  return capture_active() && presenter_current() == &kSdlRendererOps && !capture_frame_due(g_desktop.frames);
}

// The field's capture that the picture-blend buffer was fed from: the host's
// own (handed to the presenter with the buffer), or none.
const HdCaptureFrame* g_blend_capture = nullptr;

// Before the on-screen display: the picture-blend buffer from the title's
// capture, or from the host's when the picture is the PPU's own. While it is
// valid the on-screen display is also blended into it, so that it stays above
// a redrawn picture.
void feed_picture_blend(bool title_composed, int width, int height, bool title_source_only) {
  const DesktopDescriptor* d = g_desktop.d;
  PictureBlendFeed feed{};
  feed.width = width;
  feed.height = height;
  feed.hd_mode7 = g_config.Mode7Enabled && presenter_current() == &kGlRendererOps;
  feed.frame_blending = frame_blend_enabled();
  feed.title_blends = d && d->blend_hook;
  HdCaptureView host_view{};
  g_blend_capture = nullptr;
  if (feed.hd_mode7 && !feed.frame_blending) {
    if (d && d->hd_capture_source) {
      feed.view = d->hd_capture_source();
    } else if (!title_composed && !title_source_only && g_desktop.hd_capture) {
      if (const HdCaptureFrame* hd = hd_capture_completed(g_desktop.hd_capture)) {
        if (hd_capture_export(hd, &host_view)) g_blend_capture = hd;
        feed.view = &host_view;  // a failed export leaves a view that fits no picture
      }
    }
  }
  PictureBlendBuffer& b = g_desktop.picture_blend;
  if (!picture_blend_feed(&b, feed)) {
    g_blend_capture = nullptr;
    return;
  }
  osd_set_overlay_layer(b.pixels, b.width * 4, b.width, b.height);
}

// After the on-screen display: a valid buffer goes to the OpenGL presenter
// with the host's capture.
void hand_over_picture_blend(int width, int height) {
  osd_set_overlay_layer(nullptr, 0, 0, 0);
  const PictureBlendBuffer& b = g_desktop.picture_blend;
  if (!b.valid || b.width != width || b.height != height) return;
  gl_present_set_hd_source(g_blend_capture, b.pixels, (size_t)b.width * 4);
}
// After each picture shown in the window: the title's player views, drawn
// from the PPU's picture.
void present_player_views(void) {
  const DesktopDescriptor* d = g_desktop.d;
  if (!d || !d->player_view_drawer) return;
  const int w = d->wide_picture ? g_desktop.pic_w : 256;
  if (!player_views_present(desktop_window(), g_desktop.frame_buffer.data(), w, g_desktop.pic_h,
                            reinterpret_cast<PlayerViewDrawer>(d->player_view_drawer)))
    desktop_fatal("Unable to present a player view");
}

// The title's picture provider: a surface of its own size replaces the
// composition; true when it gave one (and it was shown).
bool present_provided_picture(void) {
  const DesktopDescriptor* d = g_desktop.d;
  if (!d || !d->picture_provider) return false;
  int out_w = 0, out_h = 0;
  const RendererOps* ops = presenter_current();
  if (!ops->output_size || !ops->output_size(&out_w, &out_h)) out_w = out_h = 0;
  DesktopPresentSurface s{};
  const int w = d->wide_picture ? g_desktop.pic_w : 256;
  if (!d->picture_provider(g_desktop.frame_buffer.data(), w, g_desktop.pic_h, out_w, out_h, &s)) return false;
  if (!s.pixels || s.width < 1 || s.width > 16384 || s.height < 1 || s.height > 16384 ||
      s.pitch < (int64_t)s.width * 4)
    desktop_fatal("Invalid game presentation surface");
  presenter_set_hires_factor(1);
  void* pixels = nullptr;
  int pitch = 0;
  stage_timed(STAGE_SURFACE_ACQUIRE, [&] { ops->begin_frame(s.width, s.height, &pixels, &pitch); });
  if (pixels) {
    for (int y = 0; y < s.height; y++)
      memcpy((uint8_t*)pixels + (size_t)y * (size_t)pitch, (const uint8_t*)s.pixels + (size_t)y * (size_t)s.pitch,
             (size_t)s.width * 4);
    g_desktop.outputs.external_compositions++;
    if (d->provider_blend) feed_picture_blend(true, s.width, s.height, true);
    osd_compose((uint32_t*)pixels, pitch, s.width, s.height, 1);
    hand_over_picture_blend(s.width, s.height);
    unsigned dump_frame = g_desktop.frames ? g_desktop.frames - 1 : 0;
    framedump_write_bmp(dump_frame, (const uint32_t*)pixels, pitch, s.width, s.height);
    framedump_write_video(dump_frame, g_snes ? g_snes->ppu : nullptr);
  }
  if (pixels) present_debug_capture((const uint32_t*)pixels, pitch, s.width, s.height);
  stage_timed(STAGE_UPLOAD_PRESENT, [&] { ops->end_frame(); });
  g_desktop.presentations++;
  picture_record(g_desktop.frames);
  present_player_views();
  return true;
}
}  // namespace

bool frame_blend_enabled(void) { return g_config.FrameBlend && !(g_desktop.d && g_desktop.d->frame_blend_unsupported); }

void frame_blend_setup(void) {
  if (frame_blend_enabled()) {
    if (!g_desktop.blend) g_desktop.blend = frame_blend_create();
    if (!g_desktop.blend) {
      fprintf(stderr, "[video] frame blending unavailable (out of memory)\n");
      g_config.FrameBlend = 0;
    } else {
      frame_blend_reset(g_desktop.blend);
    }
  } else if (g_desktop.blend) {
    frame_blend_reset(g_desktop.blend);
  }
  g_desktop.last_blended_frame = 0xFFFFFFFFu;
  if (frame_blend_enabled()) host_log("frame blending on ([Graphics] FrameBlend)");
}

void frame_blend_set(bool on) {
  if (g_desktop.d && g_desktop.d->frame_blend_unsupported) return;
  g_config.FrameBlend = on ? 1 : 0;
  desktop_mark_settings_changed();
  frame_blend_setup();
}

bool hires_available(void) {
  Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  return ppu && !g_desktop.hires_sub.empty() && ppu_frame_has_hires_lines(ppu);
}

bool hires_compose(uint32_t* out, size_t out_pitch) {
  const DesktopDescriptor* d = g_desktop.d;
  Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  if (!ppu) return false;
  // Sub and main screen pixels interleaved on hi-res lines.
  int src_w = d && d->wide_picture ? g_desktop.pic_w : 256;
  size_t src_pitch = (size_t)(d && d->wide_picture ? g_desktop.pic_w * 4 : 1024);
  PpuPictureSet set = {g_desktop.frame_buffer.data(), g_desktop.hires_sub.data(), ppu->hires_marks, src_pitch, src_pitch, src_w,
                       g_desktop.pic_h};
  if (d && d->present_hires_hook &&
      d->present_hires_hook(out, (int)out_pitch, &set, g_desktop.pic_w, g_desktop.pic_h, g_desktop.present_alpha))
    return true;
  return hires_compose_from(&set, g_desktop.pic_w, g_desktop.pic_h, out, out_pitch);
}

bool compose_picture(uint32_t* target, size_t pitch) {
  const DesktopDescriptor* d = g_desktop.d;
  const int w = g_desktop.pic_w, h = g_desktop.pic_h;
  if (g_desktop.hires_factor == 2) {
    if (!hires_compose(target, pitch)) desktop_fatal("Invalid hi-res frame surface");
    g_desktop.outputs.hires_compositions++;
    return d && d->present_hires_hook;
  }
  const EnhancedPicture& e = g_desktop.enhanced;
  if (e.ready && e.width == w && e.height == h) {
    for (int y = 0; y < h; y++)
      memcpy((uint8_t*)target + (size_t)y * pitch, &e.pixels[(size_t)y * (size_t)e.width], (size_t)w * 4);
    g_desktop.outputs.enhanced_compositions++;
    return true;
  }
  if (d && d->present_hook &&
      d->present_hook(target, (int)pitch, g_desktop.frame_buffer.data(), w, h, g_desktop.present_alpha)) {
    g_desktop.outputs.game_compositions++;
    return true;
  }
  frame_bmp_dump(target, pitch, g_desktop.frame_buffer.data(), w, h);
  g_desktop.outputs.ppu_compositions++;
  return false;
}

namespace {
// The field's own picture for the title's line copy in the second core's
// presentation, as rows of width pixels. The worker's next job draws its field
// into the frame buffer while that presentation runs, so the line copy is
// given this copy, taken before the job starts; null when the title has no
// line copy.
const uint32_t* pipeline_emulated_picture(int width, int height) {
  const DesktopDescriptor* d = g_desktop.d;
  if (!(d && d->present_lines_hook) || width <= 0 || height <= 0) return nullptr;
  std::vector<uint32_t>& copy = g_desktop.pipeline_emulated;
  copy.assign((size_t)width * (size_t)height, 0);
  const size_t src_w = d->wide_picture ? (size_t)g_desktop.pic_w : 256;
  const std::vector<uint32_t>& frame = g_desktop.frame_buffer;
  for (size_t y = 0; y < (size_t)height && y * src_w < frame.size(); y++)
    memcpy(&copy[y * (size_t)width], &frame[y * src_w],
           std::min({(size_t)width, src_w, frame.size() - y * src_w}) * 4);
  return copy.data();
}
}  // namespace

void present_frame(double alpha, bool compose_only) {
  if (!presenter_current()) return;
  g_desktop.present_alpha = (float)alpha;
  const int factor = hires_available() ? 2 : 1;
  const int width = g_desktop.pic_w * factor, height = g_desktop.pic_h;
  // The second core's picture goes to the host's own buffer (a picture too
  // large for it is presented at once).
  if (compose_only && !(width <= 2048 && height <= 480)) compose_only = false;
  if (!compose_only) {
    // (The second core's presentation of the composed picture sets both.)
    picture_set_blend((float)alpha);
    presenter_set_frame_number(g_desktop.frames);
  }
  // The title's own surface is shown as it comes, with or without the second
  // core: there is no host composition to hand to the worker's presentation.
  if (present_provided_picture()) return;
  g_desktop.hires_factor = factor;
  presenter_set_hires_factor(factor);
  uint32_t* target = nullptr;
  int target_pitch = 0;
  if (compose_only) {
    g_desktop.pipeline_picture.resize((size_t)width * height);
    target = g_desktop.pipeline_picture.data();
    target_pitch = width * 4;
  } else {
    void* pixels = nullptr;
    stage_timed(STAGE_SURFACE_ACQUIRE, [&] { presenter_current()->begin_frame(width, height, &pixels, &target_pitch); });
    target = (uint32_t*)pixels;
  }
  double compose_start = 0, compose_cpu = -1;
  stage_begin(&compose_start, &compose_cpu);
  if (target) {
    // The picture is composed in the staging buffer when it fits, so that
    // blending, the last picture, the dumps and the logs read it there and the
    // presenter's buffer only receives the result.
    const bool small = (uint64_t)width * (uint64_t)height * 4 <= 0x3C0000u;
    uint32_t* picture = target;
    size_t pitch = (size_t)target_pitch;
    if (small) {
      g_desktop.staging.resize((size_t)width * height);
      picture = g_desktop.staging.data();
      pitch = (size_t)width * 4;
    }
    const bool title_composed = compose_picture(picture, pitch);
    if (small && frame_blend_enabled() && g_desktop.blend) {
      if (g_desktop.frames == g_desktop.last_blended_frame)
        frame_blend_apply_peek(g_desktop.blend, picture, width, height, (int)pitch);
      else
        frame_blend_apply(g_desktop.blend, picture, width, height, (int)pitch);
      g_desktop.last_blended_frame = g_desktop.frames;
    }
    // The last picture is the one composed (the title's, blended), before the
    // on-screen display; the menus draw on it.
    if (small) {
      g_desktop.last_picture.resize((size_t)width * height);
      memcpy(g_desktop.last_picture.data(), picture, (size_t)width * height * 4);
      g_desktop.last_w = width;
      g_desktop.last_h = height;
      g_desktop.last_factor = factor;
    }
    if (factor == 1) feed_picture_blend(title_composed, width, height, false);
    if (!capture_active()) osd_compose(picture, (int)pitch, width, height, 2);
    hand_over_picture_blend(width, height);
    const unsigned dump_frame = g_desktop.frames ? g_desktop.frames - 1 : 0;
    framedump_write_bmp(dump_frame, picture, (int)pitch, width, height);
    framedump_write_video(dump_frame, g_snes ? g_snes->ppu : nullptr);
    const ScreenshotSetting& shot = screenshot_setting();
    if (shot.path && !shot.done && (long long)g_desktop.frames >= shot.at) {
      ppm_write(shot.path, picture, (int)pitch, width, height, g_desktop.frames, true);
      g_screenshot.done = true;
    }
    present_log(picture, (int)pitch, width, height, alpha);
    if (small && (compose_only || !presenter_drops_picture()))
      for (int y = 0; y < height; y++)
        memcpy((uint8_t*)target + (size_t)y * (size_t)target_pitch, picture + (size_t)y * width, (size_t)width * 4);
  }
  stage_end(STAGE_COMPOSE, compose_start, compose_cpu);
  if (compose_only) {
    // The presenter's frame begins only in the pipeline's presentation, which
    // hands the HD source over again then.
    pipeline_set_picture(target, width, height, g_desktop.pic_w, g_desktop.pic_h, 1.0f,
                         pipeline_emulated_picture(width, height), hand_over_picture_blend);
    return;
  }
  if (target) present_debug_capture(target, target_pitch, width, height);
  stage_timed(STAGE_UPLOAD_PRESENT, [] { presenter_current()->end_frame(); });
  frame_timing_row(g_desktop.frames);
  g_desktop.presentations++;
  picture_record(g_desktop.frames);
  present_player_views();
}

void audio_window_step(bool measuring, const DesktopFrameTiming* t, bool final_step) {
  if (!measuring || !machine_mutex_exists()) {
    audio_window_mark(false, nullptr, 0, false);
    return;
  }
  AudioWindowSample sample{};
  if (t) sample = AudioWindowSample{t->frame, t->seconds_since_loop, t->seconds_since_fields, (int32_t)t->audio_rate};
  const int bits = audio_window_mark(true, t ? &sample : nullptr, machine_reset_count(), final_step);
  if (!(bits & 1)) return;
  AudioStats stats;
  machine_lock();
  audio_stats_snapshot(&stats);
  machine_unlock();
  const char* video = SDL_GetCurrentVideoDriver();
  const char* audio = SDL_GetCurrentAudioDriver();
  const char* renderer = "unavailable";
  if (presenter_current() == &kGlRendererOps)
    renderer = "OpenGL";
  else if (SDL_Renderer* r = sdl_present_renderer())
    renderer = SDL_GetRendererName(r);
  const char* device = g_desktop.audio ? SDL_GetAudioDeviceName(SDL_GetAudioStreamDevice(g_desktop.audio)) : nullptr;
  const AudioBackendInfo backend = {video ? video : "none", audio ? audio : "none",
                                    g_config.Renderer[0] ? g_config.Renderer : "auto", renderer ? renderer : "unavailable",
                                    device ? device : "not open"};
  audio_window_report(&stats, (bits & 2) ? &backend : nullptr);
}

void picture_handoff(uint32_t frame) {
  const DesktopDescriptor* d = g_desktop.d;
  GameInfo* gi = g_game_info;
  g_desktop.enhanced.ready = false;
  // A picture not drawn (a hidden run-ahead frame, a skipped turbo frame) only
  // finishes the field.
  if (!ppu_render_enabled()) {
    if (gi && gi->on_field_done) gi->on_field_done();
    return;
  }
  apply_picture_geometry();
  if (d && d->before_picture) d->before_picture(frame);
  if (gi && gi->on_field_done) gi->on_field_done();
  if (d && d->picture_ready) d->picture_ready(g_desktop.frame_buffer.data(), frame);
  if (d && d->picture_ready_late) d->picture_ready_late(g_desktop.frame_buffer.data(), frame);
  // A title that presents fields itself gets this one's picture, centred in
  // the presented size, to draw its own, where the execution mode allows; a
  // field with hi-res lines stays the host's.
  Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  if (gi && gi->present_picture && execution_mode_active(execution_mode(1)) &&
      !(ppu && ppu_frame_has_hires_lines(ppu))) {
    const bool wide = d && d->wide_picture;
    EnhancedPictureSource s{g_desktop.frame_buffer.data(),
                            (size_t)(wide ? g_desktop.pic_w * 4 : 1024),
                            g_desktop.frame_buffer.size(),
                            wide ? g_desktop.pic_w : 256,
                            g_desktop.pic_w,
                            g_desktop.pic_h,
                            ppu ? ppu->render_flags : 0u,
                            g_desktop.margin};
    if (enhanced_picture_offer(&g_desktop.enhanced, s, gi->present_picture)) g_desktop.outputs.enhanced_fields_produced++;
  }
}

namespace {
// The output size last seen valid (the presenter's, else the window's).
int g_output_w = 0, g_output_h = 0;

void read_output_size(int* w, int* h) {
  int ow = 0, oh = 0;
  const RendererOps* ops = presenter_current();
  if (!(ops && ops->output_size && ops->output_size(&ow, &oh) && ow > 0 && oh > 0)) {
    ow = oh = 0;
    if (SDL_Window* window = desktop_window()) SDL_GetWindowSizeInPixels(window, &ow, &oh);
  }
  if (ow > 0 && oh > 0) {
    g_output_w = ow;
    g_output_h = oh;
  }
  *w = g_output_w;
  *h = g_output_h;
}
}  // namespace

void apply_picture_geometry(void) {
  const DesktopDescriptor* d = g_desktop.d;
  int out_w = 0, out_h = 0;
  read_output_size(&out_w, &out_h);
  int w = d && d->picture_width >= 1 ? d->picture_width : 256;
  int h = d && d->picture_height >= 1 ? d->picture_height : 224;
  if (d && d->on_window_size) d->on_window_size(out_w, out_h, &w, &h);
  bool wide = d && d->wide_picture;
  if (w <= 0 || w > (wide ? 800 : 2048)) w = 256;
  if (h < 1 || h > 240) h = 224;
  // The buffers are made again only when the size changes: this runs at every
  // picture hand-off, with the field's picture in the frame buffer.
  const bool resized = w != g_desktop.pic_w || h != g_desktop.pic_h || g_desktop.frame_buffer.size() != (size_t)w * 240;
  g_desktop.pic_w = w;
  g_desktop.pic_h = h;
  desktop_set_picture_size(w, h);
  g_desktop.margin = wide || (g_game_info && g_game_info->present_picture) ? (w - 256) / 2 : 0;
  if (resized) {
    g_desktop.frame_buffer.assign((size_t)w * 240, 0);
    g_desktop.last_picture.assign((size_t)w * h, 0);
    g_desktop.last_w = w;
    g_desktop.last_h = h;
    g_desktop.last_factor = 1;
  }
  sdl_present_set_picture_size(w, h);
  const uint32_t flags = 1u | (g_config.NoSpriteLimits ? 8u : 0u);
  const uint32_t pitch = (uint32_t)(wide ? w * 4 : 1024);
  Ppu* ppu = g_snes ? g_snes->ppu : nullptr;
  // A PPU already drawing into these buffers keeps them (and the field's
  // hi-res marks, which a new frame buffer clears).
  const int columns = wide ? g_desktop.margin : 0;
  const bool same_buffers =
      ppu && ppu->frame == g_desktop.frame_buffer.data() && ppu->frame_pitch == pitch && ppu->render_flags == flags;
  // A machine reset leaves the PPU drawing into these buffers but forgets its
  // extra columns: they are set again whenever they differ.
  if (same_buffers && ppu->ws.configured != columns) ppu_set_widescreen_columns(ppu, columns);
  if (ppu && !same_buffers) {
    ppu_set_frame_buffer(g_snes->ppu, g_desktop.frame_buffer.data(), pitch, flags);
    ppu_set_widescreen_columns(g_snes->ppu, columns);
    bool hires_ok = !(d && d->present_hook) || (d && d->present_hires_hook);
    if (hires_ok) {
      if (g_desktop.hires_sub.size() != (size_t)pitch / 4 * 240) g_desktop.hires_sub.assign((size_t)pitch / 4 * 240, 0);
      ppu_set_hires_buffer(g_snes->ppu, g_desktop.hires_sub.data(), pitch);
    } else {
      ppu_set_hires_buffer(g_snes->ppu, nullptr, 0);
    }
  }
  apply_hd_capture();
}

void apply_hd_capture(void) {
  // High-resolution mode 7: the host's own capture, for the OpenGL presenter.
  const DesktopDescriptor* d = g_desktop.d;
  uint32_t h = (uint32_t)g_desktop.pic_h;
  bool gl = presenter_current() == &kGlRendererOps;
  if (g_config.Mode7Enabled && !(d && d->hd_capture_source) && gl && g_snes && g_snes->ppu) {
    if (!g_desktop.hd_capture) g_desktop.hd_capture = hd_capture_new();
    if (g_desktop.hd_capture) {
      hd_capture_set_scale(g_desktop.hd_capture, g_config.Mode7Supersample);
      hd_capture_attach(g_desktop.hd_capture, g_snes->ppu, h);
    }
  } else if (g_desktop.hd_capture) {
    hd_capture_attach(g_desktop.hd_capture, nullptr, 0);
  }
}
