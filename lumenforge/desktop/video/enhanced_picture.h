// The enhanced field picture: a title whose game operations present fields
// themselves is offered each field's picture, copied centred into a buffer of
// the picture's size, and may draw its own picture there. The host then shows
// that picture and hands it to the slot and rewind thumbnails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The record the present-picture operation receives.
struct FieldPictureRecord {
  uint32_t* pixels;       // width x height, rows packed
  uint64_t pitch;         // bytes
  uint32_t width, height;
  uint32_t render_flags;  // the PPU's render flags
  int32_t margin;         // (width - 256) / 2 of a wider picture
  uint32_t version;       // 1
};

struct EnhancedPicture {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  bool ready = false;  // produced for the current field
};

struct EnhancedPictureSource {
  const uint32_t* frame;      // the PPU's picture
  size_t frame_pitch;         // bytes
  size_t frame_pixels;        // the frame buffer's size in pixels
  int source_width;           // the picture width with a wide picture, else 256
  int width, height;          // the presented picture's size
  uint32_t render_flags;
  int margin;
};

// Zeroes the buffer, copies the source centred into it (the smaller of the
// source and picture widths; rows the frame buffer does not hold stay black)
// and offers it; ready when the offer returns 1. A missing offer or a size of
// 0 leaves it not ready.
bool enhanced_picture_offer(EnhancedPicture* e, const EnhancedPictureSource& s, int (*offer)(const void* record));
