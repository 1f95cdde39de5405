// The picture-blend buffer: one picture's overlay for the OpenGL presenter's
// high-resolution mode 7 path, the pixels it lays over the redrawn picture.
// It is fed once per presented picture from a capture view's overlay rows (or,
// for a title that blends on its own, cleared), and handed to the presenter
// only while it is valid.
#pragma once
#include <cstddef>
#include <cstdint>

struct HdCaptureView;

struct PictureBlendBuffer {
  uint32_t* pixels;   // width x height, rows packed; owned
  size_t capacity;    // in pixels; grows only
  int width, height;  // of the last feed
  bool valid;
};

// What one feed knows about the presentation.
struct PictureBlendFeed {
  const HdCaptureView* view;  // the field's capture, null when there is none
  int width, height;          // the picture's size
  bool hd_mode7;              // high-resolution mode 7 is on
  bool frame_blending;        // frame blending is on
  bool title_blends;          // the title brings its own blend hook
};

// With high-resolution mode 7 off or frame blending on, the buffer is invalid.
// With a view it is valid only when the view has the picture's width and line
// count; each row then takes the overlay of its line record. Without a view a
// title that blends gets a valid, transparent buffer; otherwise it is invalid.
// A buffer that cannot grow is invalid. Returns whether it is valid.
bool picture_blend_feed(PictureBlendBuffer* buffer, const PictureBlendFeed& feed);
void picture_blend_free(PictureBlendBuffer* buffer);
