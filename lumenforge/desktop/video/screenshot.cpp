#include "lumenforge/desktop/video/screenshot.h"

#include <fcntl.h>
#include <glad/gl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lumenforge/base/atomic_file_writer.h"
#include "lumenforge/desktop/capture/capture.h"
#include "lumenforge/desktop/config/file_util.h"
#include "lumenforge/desktop/video/presenter_gl.h"

namespace {
char g_last_path[256] = "";

void put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

constexpr double kFlashSeconds = 0.15;
}  // namespace

bool screenshot_write_bmp(const char* path, const uint8_t* pixels, int width, int height) {
  if (!path || !pixels || width <= 0 || height <= 0) return false;
  uint64_t image = (uint64_t)width * (uint64_t)height * 4;
  if (image + 54 > 0xFFFFFFFFull) return false;
  uint8_t h[54] = {};
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, (uint32_t)(image + 54));
  put32(h + 10, 54);
  put32(h + 14, 40);
  put32(h + 18, (uint32_t)width);
  put32(h + 22, (uint32_t)height);
  put16(h + 26, 1);
  put16(h + 28, 32);
  put32(h + 34, (uint32_t)image);
  // Published whole over the reserved name through a temporary file: never
  // written through a link put there after the name was reserved. The header
  // and the caller's rows go to the file as they are, so the screenshot needs
  // no memory beyond its pixels.
  AtomicFileWriter* w = file_publish_name_free(path, nullptr, 0) ? atomic_writer_open_replace(path, sizeof h + image)
                                                                 : nullptr;
  bool ok = w && atomic_writer_write(w, h, sizeof h) && atomic_writer_write(w, pixels, image);
  if (w) {
    // A failed writer publishes nothing; a folder that cannot be synced after
    // the rename still has the file in place.
    AtomicCommitStage failed = ATOMIC_STAGE_NONE;
    atomic_writer_commit_stage(w, &failed);
    ok = ok && (failed == ATOMIC_STAGE_NONE || failed == ATOMIC_STAGE_DIR_SYNC);
  }
  if (!ok) remove(path);
  return ok;
}

bool screenshot_reserve_path(const char* dir, const struct tm* t, char* out, size_t out_size) {
  if (!dir || !out || out_size == 0) return false;
  struct tm zero = {};
  if (!t) t = &zero;
  char stem[64];
  snprintf(stem, sizeof stem, "screenshot_%04d%02d%02d_%02d%02d%02d", t->tm_year + 1900, t->tm_mon + 1, t->tm_mday,
           t->tm_hour, t->tm_min, t->tm_sec);
  if (t == &zero) snprintf(stem, sizeof stem, "screenshot_19000100_000000");
  // A name already taken is never written over: that would lose the
  // player's earlier screenshot of the same second.
  for (int n = 1; n <= 999; n++) {
    int len = n == 1 ? snprintf(out, out_size, "%s/%s.bmp", dir, stem)
                     : snprintf(out, out_size, "%s/%s_%d.bmp", dir, stem, n);
    if (len < 0 || (size_t)len >= out_size) return false;
    int fd = file_create_fresh(out, 0644);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Reads the back buffer (bottom row first, BGRA) into out (w * h * 4 bytes).
// Pending errors of earlier code are cleared first. False on a GL error.
static bool gl_read_window(uint8_t* out, int w, int h) {
  if (!out || w <= 0 || h <= 0) return false;
  // Errors left pending by other code must not be taken for this read's.
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, out);
  return glGetError() == GL_NO_ERROR;
}

const char* screenshot_last_path(void) { return g_last_path; }

void gl_present_readback_step(int ww, int wh) {
  // Capture read-back.
  int frame = gl_present_take_capture_request();
  if (frame >= 0 && capture_frame_due((unsigned)frame)) {
    int cw = 0, ch = 0;
    capture_present_size(&cw, &ch);
    size_t bytes = (size_t)(ww > 0 ? ww : 0) * (size_t)(wh > 0 ? wh : 0) * 4;
    uint8_t* buf = (cw == ww && ch == wh && bytes) ? gl_present_readback_buffer(bytes) : nullptr;
    if (!buf || !gl_read_window(buf, ww, wh)) {
      capture_write_frame(nullptr, 0, 0, 0, 0, 0, 0, 0, (unsigned)frame);
    } else {
      const uint8_t* last_row = buf + (size_t)(wh - 1) * (size_t)ww * 4;
      capture_write_frame((const uint32_t*)last_row, -(ww * 4), ww, wh, 0, 0, ww, wh, (unsigned)frame);
    }
  }
  // Screenshot.
  if (gl_present_take_screenshot_request()) {
    g_last_path[0] = 0;
    uint8_t* px = ww > 0 && wh > 0 ? (uint8_t*)malloc((size_t)ww * (size_t)wh * 4) : nullptr;
    if (px) {
      char path[256] = "";
      bool read_ok = gl_read_window(px, ww, wh);
      host_mkdir("screenshots");
      time_t now = time(nullptr);
      struct tm local;
      bool have_time = localtime_r(&now, &local) != nullptr;
      // A window that could not be read back leaves the buffer as malloc gave
      // it: saving that would report a file of garbage as a screenshot.
      if (!read_ok) {
        fprintf(stderr, "Screenshot: couldn't read the window back\n");
      } else if (!screenshot_reserve_path("screenshots", have_time ? &local : nullptr, path, sizeof path)) {
        fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path);
      } else if (!screenshot_write_bmp(path, px, ww, wh)) {
        fprintf(stderr, "Screenshot: couldn't write '%s'\n", path);
      } else {
        printf("Screenshot saved: %s\n", path);
        snprintf(g_last_path, sizeof g_last_path, "%s", path);
        // Without its colour program the presenter has no flash to draw.
        if (gl_present_colour_program()) gl_present_set_flash_start(gl_present_now());
      }
      free(px);
    }
  }
  // Flash.
  double start = gl_present_flash_start();
  if (start >= 0) {
    double t = gl_present_now() - start;
    glViewport(0, 0, ww, wh);
    if (t >= kFlashSeconds) {
      gl_present_set_flash_start(-1);
    } else {
      GLuint p = gl_present_colour_program();
      glUseProgram(p);
      glUniform4f(glGetUniformLocation(p, "color"), 1.f, 1.f, 1.f, (float)((1.0 - t / kFlashSeconds) * 0.5));
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glBindVertexArray(gl_present_quad_vao());
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      glDisable(GL_BLEND);
    }
  }
}
