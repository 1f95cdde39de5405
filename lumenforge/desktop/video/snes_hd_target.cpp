// The SNES HD GPU renderer's face towards the presenter: the size of its
// target (the whole raster or the visible viewport, within the maximum
// texture size and a byte budget), supersampled drawing with its resolve, and
// the log line of the chosen sizes.
#include <glad/gl.h>

#include <cstdio>

#include "lumenforge/desktop/video/gl_program.h"
#include "lumenforge/desktop/video/snes_hd_internal.h"
#include "lumenforge/desktop/video/snes_hd_programs.h"

namespace {
// Target plus a coordinate plane of (W + 1) x h texels of 16 bytes.
bool fits(uint64_t w, uint64_t h, uint32_t W, uint64_t budget) { return 4 * h * (w + 4 * (uint64_t(W) + 1)) <= budget; }
}  // namespace

// Starts from the full raster and halves both sides until the longer one is within the texture
// limit and fits() accepts the bytes. For W 256, L 224, scale 8 and a limit of 1024, 2048x1792
// becomes 1024x896, which needs 4 * 896 * (1024 + 4 * 257) = 7354368 bytes. On failure the outputs
// are left unwritten.
bool snes_hd_fit_target(const SnesHdRenderer* r, uint32_t W, uint32_t L, uint32_t scale, uint64_t budget, uint32_t* ow,
                        uint32_t* oh) {
  if (!r || !ow || !oh || W < 1 || W > 1024 || L < 1 || L > 512 || scale < 1 || scale > 64 || budget < 4) return false;
  uint64_t w = uint64_t(W) * scale, h = uint64_t(L) * scale;
  uint64_t max = uint64_t(snes_hd_max_texture(r));
  for (;;) {
    if ((w > h ? w : h) <= max && fits(w, h, W, budget)) {
      *ow = uint32_t(w);
      *oh = uint32_t(h);
      return true;
    }
    // Halving stops at 1x1, so a budget too small for even that ends the loop. The clamp to 1
    // keeps the shorter side from reaching zero while the longer one still shrinks.
    if (w == 1 && h == 1) return false;
    w = w / 2 ? w / 2 : 1;
    h = h / 2 ? h / 2 : 1;
  }
}

// Draws into the framebuffer bound on entry. When the capture carries a scale S above 1, the
// planes are first drawn S times larger into the renderer's own texture and then averaged down by
// the resolve program.
bool snes_hd_render_resolved(SnesHdRenderer* r, const HdCaptureFrame* frame, uint32_t scale, uint32_t w, uint32_t h,
                             const uint32_t* picture, size_t picture_pitch, const uint32_t* overlay,
                             size_t overlay_pitch) {
  HdCaptureView v;
  if (!r || scale < 1 || scale > 64 || !hd_capture_export(frame, &v)) return false;
  uint32_t S = v.scale ? v.scale : 1;
  if (S == 1)
    return snes_hd_render_planes(r, frame, scale, w, h, picture, picture_pitch, overlay, overlay_pitch, 1);
  // Dividing the limit by S avoids overflowing S * w. An S above the limit gives 0, which refuses
  // every size.
  if (w == 0 || h == 0 || uint32_t(snes_hd_max_texture(r)) / S < (w > h ? w : h)) return false;
  SnesHdGlState saved;
  snes_hd_gl_state_save(&saved);
  // With an unpack buffer bound, the null pixel pointer of glTexImage2D would be read as an offset
  // into that buffer.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  // The program is built at most once per renderer. A failed build is remembered, and later
  // supersampled frames return false instead of compiling again.
  if (!r->resolve_attempted) {
    r->resolve_attempted = 1;
    r->resolve_program = snes_hd_build_program(snes_hd_resolve_source(), 0);
  }
  if (!r->supersample_texture) glGenTextures(1, &r->supersample_texture);
  if (!r->supersample_fbo) glGenFramebuffers(1, &r->supersample_fbo);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, r->supersample_texture);
  // The default minifying filter expects mipmaps, and without them the texture would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  if (r->supersample_w != S * w || r->supersample_h != S * h) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(S * w), GLsizei(S * h), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    r->supersample_w = S * w;
    r->supersample_h = S * h;
  }
  // The planes are drawn into this framebuffer; the caller's own stays in saved.draw_fbo until the
  // resolve.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r->supersample_fbo);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r->supersample_texture, 0);
  if (!r->resolve_program || glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    snes_hd_gl_state_restore(&saved);
    return false;
  }
  if (!snes_hd_render_planes(r, frame, scale * S, S * w, S * h, picture, picture_pitch, overlay, overlay_pitch, S)) {
    snes_hd_gl_state_restore(&saved);
    return false;
  }
  // Clears errors left by earlier calls, so that the check at the end judges the resolve pass
  // alone.
  gl_clear_errors();
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(saved.draw_fbo));
  glUseProgram(r->resolve_program);
  // A core profile draw needs a vertex array bound even though the vertex shader reads no
  // attributes.
  glBindVertexArray(r->vao);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, r->supersample_texture);
  glUniform1i(glGetUniformLocation(r->resolve_program, "plane"), 0);
  glUniform1i(glGetUniformLocation(r->resolve_program, "samples"), GLint(S));
  glViewport(0, 0, GLsizei(w), GLsizei(h));
  snes_hd_plain_draw_state();
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // pending_slot counts from 1, with 0 for none, and each slot owns three queries: slot 2 uses 3
  // to 5. Its third is stamped here, after the resolve draw.
  if (r->stats.timers_available && r->pending_slot) glQueryCounter(r->queries[(r->pending_slot - 1) * 3 + 2], GL_TIMESTAMP);
  // The planes were drawn at scale * S, so the raster size is divided back to the one requested.
  r->stats.raster_width /= S;
  r->stats.raster_height /= S;
  r->stats.output_width = w;
  r->stats.output_height = h;
  r->stats.target_bytes += 4ull * w * h;
  bool ok = glGetError() == GL_NO_ERROR;
  snes_hd_gl_state_restore(&saved);
  return ok;
}

bool snes_hd_render_plain(SnesHdRenderer* r, const HdCaptureFrame* frame, uint32_t scale, uint32_t w, uint32_t h) {
  return snes_hd_render_resolved(r, frame, scale, w, h, nullptr, 0, nullptr, 0);
}

bool snes_hd_render_to_texture(SnesHdRenderer* r, const HdCaptureFrame* frame, uint32_t scale, uint32_t vw, uint32_t vh,
                               bool visible, uint64_t budget, const uint32_t* picture, size_t picture_pitch,
                               const uint32_t* overlay, size_t overlay_pitch, SnesHdTarget* out) {
  HdCaptureView v;
  if (!r || !out || !hd_capture_export(frame, &v)) return false;
  uint32_t tw = 0, th = 0;
  if (!snes_hd_fit_target(r, v.width, v.lines, scale, budget, &tw, &th)) return false;
  uint32_t max = uint32_t(snes_hd_max_texture(r));
  if (visible) {
    if (vw == 0 || vh == 0 || (vw > vh ? vw : vh) > max || !fits(vw, vh, v.width, budget)) return false;
    tw = vw;
    th = vh;
  }
  uint32_t S = v.scale ? v.scale : 1;
  // With supersampling the budget must hold S * S samples plus one resolved pixel for each target
  // pixel: S 2 gives k 5. The coordinate plane grows only in rows, by S.
  uint64_t k = S == 1 ? 1 : uint64_t(S) * S + 1;
  for (;;) {
    if (tw <= max / S && th <= max / S &&
        4 * (k * tw * th + 4ull * th * (uint64_t(v.width) + 1) * S) <= budget)
      break;
    if (tw == 1 && th == 1) return false;
    if (tw == 1) {
      th = th / 2 ? th / 2 : 1;
    } else {
      tw /= 2;
      th = th / 2 ? th / 2 : 1;
    }
  }
  SnesHdGlState saved;
  snes_hd_gl_state_save(&saved);
  if (!r->target_texture) glGenTextures(1, &r->target_texture);
  if (!r->target_fbo) glGenFramebuffers(1, &r->target_fbo);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, r->target_texture);
  // The texture's own size decides a reallocation: a picture that failed after
  // reallocating leaves the last rendered size behind, and a later picture at
  // that size must not draw into the larger or smaller texture.
  bool size_changed = !r->has_last || tw != r->last_w || th != r->last_h;
  // The texture is kept while its size is unchanged; size_changed above only decides whether the
  // log line is printed.
  if (tw != r->target_w || th != r->target_h) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(tw), GLsizei(th), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    r->target_w = tw;
    r->target_h = th;
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r->target_fbo);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, r->target_texture, 0);
  if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE || glGetError() != GL_NO_ERROR) {
    r->target_w = r->target_h = 0;  // an allocation may be what failed: make it afresh next time
    snes_hd_gl_state_restore(&saved);
    return false;
  }
  // target_fbo is still bound here, which is how the picture reaches the target texture.
  bool ok = snes_hd_render_resolved(r, frame, scale, tw, th, picture, picture_pitch, overlay, overlay_pitch);
  snes_hd_gl_state_restore(&saved);
  if (!ok) return false;
  uint8_t mode = visible ? 1 : 0;
  if (size_changed || scale != r->last_scale || mode != r->last_mode) {
    fprintf(stderr, "[snes-hd] mode=%s requested=%ux raster=%ux%u target=%ux%u bytes=%llu\n",
            visible ? "visible-samples" : "full-target", scale, scale * v.width, scale * v.lines, tw, th,
            static_cast<unsigned long long>(4ull * tw * th));
  }
  r->last_w = tw;
  r->last_h = th;
  r->last_scale = scale;
  r->last_mode = mode;
  r->has_last = 1;
  // The texture stays the renderer's. The next call draws into the same one, so its contents last
  // only until then.
  out->texture = r->target_texture;
  out->width = tw;
  out->height = th;
  out->visible_samples = mode;
  return true;
}
