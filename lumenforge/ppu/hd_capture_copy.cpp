// Copies between captured fields and the loaders of overlay and picture rows.
#include <cstdlib>
#include <cstring>

#include "lumenforge/ppu/hd_capture.h"
#include "lumenforge/ppu/hd_capture_frame.h"

namespace {
// A null, sealed or overflowed frame takes no more lines.
bool open_frame(const HdCaptureFrame* f) { return f && !f->sealed && !f->overflow; }

// Copies record `rec` into slot i of dst with its snapshot and tilemap stored
// again in dst; columns shift by `offset` (dst column j = src column j - offset).
bool restore(HdCaptureFrame* dst, uint32_t i, const HdCaptureFrame* src, const HdCaptureLine& rec, int offset) {
  // The record is built in a heap block of its own, so slot i of dst is not written here until the
  // store below, and both outcomes reach the single free.
  HdCaptureLine* out = static_cast<HdCaptureLine*>(calloc(1, sizeof(HdCaptureLine)));
  if (!out) return false;
  *out = rec;
  // Columns with no source become zero. With a source width of 256 and offset 8, j = 0 reads s = 8
  // and j = 248 would read s = 256, so it is cleared.
  for (uint32_t j = 0; j < HD_CAPTURE_MAX_WIDTH; j++) {
    int s = int(j) + offset;
    bool in = s >= 0 && s < int(src->width);
    out->picture[j] = in ? rec.picture[s] : 0;
    out->overlay[j] = in ? rec.overlay[s] : 0;
    out->sprite_entry[j] = in ? rec.sprite_entry[s] : 0;
    out->sprite_colour[j] = in ? rec.sprite_colour[s] : 0;
    out->layer_mask[j] = in ? rec.layer_mask[s] : 0;
    out->keep[j] = in ? rec.keep[s] : 0;
  }
  // Column j now holds what stood at j + offset, so the first column moves by the same amount and
  // every pixel keeps its screen position.
  out->first_column = int16_t(rec.first_column + offset);
  bool ok = true;
  // Snapshot numbers belong to one frame, so the VRAM is stored again in dst and the record takes
  // the new number. The 8 bytes skipped are the hash in front of the words.
  if (rec.kind != HD_KIND_PICTURE && rec.snapshot < src->snapshot_count) {
    int k = hd_capture_vram_snapshot(dst, reinterpret_cast<const uint16_t*>(src->snapshots[rec.snapshot] + 8));
    if (k < 0) ok = false;
    out->snapshot = uint16_t(k < 0 ? 0 : k);
  }
  // The field holds the tilemap index plus one, with 0 for none: index 0 is stored as 1.
  if (ok && rec.tilemap && rec.tilemap <= src->tilemap_count) {
    const HdCaptureTilemap* t = src->tilemaps[rec.tilemap - 1];
    int k = hd_capture_tilemap_add(dst, t->tiles, t->width, t->height);
    if (k < 0) ok = false;
    out->tilemap = uint16_t(k + 1);
  }
  uint8_t kind = out->kind;
  ok = ok && hd_capture_store_line(dst, i, out);
  if (ok) dst->records[i].kind = kind;
  free(out);
  return ok;
}
}  // namespace

bool hd_capture_copy_line(HdCaptureFrame* dst, uint32_t i, const HdCaptureFrame* src, uint32_t j, int column_offset) {
  if (!open_frame(dst) || !src || !src->sealed || i >= dst->lines || j >= src->lines) return false;
  return restore(dst, i, src, src->records[j], column_offset);
}

bool hd_capture_copy_frame(HdCaptureFrame* dst, const HdCaptureFrame* src, uint32_t line_offset) {
  if (!open_frame(dst) || !src || !src->sealed || line_offset >= dst->lines) return false;
  // Lines past the end of dst are dropped. A failure part way returns false and leaves the lines
  // before it copied.
  for (uint32_t j = 0; j < src->lines && line_offset + j < dst->lines; j++)
    if (!restore(dst, line_offset + j, src, src->records[j], 0)) return false;
  return true;
}

bool hd_capture_set_overlay(HdCaptureFrame* f, const uint32_t* pixels, uint32_t pitch, uint32_t width, uint32_t rows) {
  if (!f || f->sealed || !pixels || pitch < 4 * width) return false;
  uint32_t w = width < f->width ? width : f->width;
  f->extras_written = 1;
  for (uint32_t y = 0; y < rows && y < f->lines; y++)
    memcpy(f->records[y].overlay, reinterpret_cast<const uint8_t*>(pixels) + size_t(y) * pitch, size_t(w) * 4);
  return true;
}

bool hd_capture_set_pictures(HdCaptureFrame* f, const uint32_t* pixels, uint32_t pitch, const uint8_t* keep,
                             uint32_t keep_pitch, uint32_t width, uint32_t rows) {
  if (!f || f->sealed || !pixels || pitch < 4 * width || (keep && keep_pitch < width)) return false;
  uint32_t w = width < f->width ? width : f->width;
  // Pictures alone do not count as extras; only keep flags do.
  if (keep) f->extras_written = 1;
  for (uint32_t y = 0; y < rows && y < f->lines; y++) {
    memcpy(f->records[y].picture, reinterpret_cast<const uint8_t*>(pixels) + size_t(y) * pitch, size_t(w) * 4);
    if (keep) memcpy(f->records[y].keep, keep + size_t(y) * keep_pitch, w);
  }
  return true;
}
