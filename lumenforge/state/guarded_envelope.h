// The CRC-32 guarded envelope around a save state:
//   0   8  "RSGUARD" and the version byte: 1, or 2 with the image's identity
//   8   8  payload length n (two 32-bit little-endian halves, low first)
//   16  32 name, 1..31 characters, zero padded
//   48  n  payload
//   version 2 only, 64 bytes after the payload: the identity of the ROM image
//          the state was saved with (EnvelopeImage: its SHA-256, then its
//          name, 0..31 characters followed only by zero bytes)
//   then 4 CRC-32 of every byte before it, little-endian
// A version 1 envelope carries no identity; it unwraps as before.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t GUARDED_ENVELOPE_HEAD = 48;
constexpr size_t GUARDED_ENVELOPE_OVERHEAD = 52;
// What the image's identity adds to a version 2 envelope.
constexpr size_t GUARDED_ENVELOPE_IMAGE_BYTES = 64;

// The ROM image a state belongs to.
struct EnvelopeImage {
  uint8_t sha256[32];
  char name[32];  // 0..31 characters, zero padded (the cartridge header's name)
};

// 1..31 characters.
bool envelope_name_valid(const char* name);
// The payload must already stand at buffer + 48. With an image the envelope
// is version 2 (payload, the image's 64 bytes, CRC-32), else version 1. With
// a null buffer returns the size needed (n + 52, plus 64 with an image). 0 on
// an invalid name, an n that cannot be wrapped, or a capacity below the size.
uint64_t guarded_envelope_wrap(uint8_t* buffer, uint64_t capacity, uint64_t payload_length, const char* name,
                               const EnvelopeImage* image = nullptr);
// With a name: the data must be an envelope (version 1 or 2) with that name, a
// stated length that accounts for every byte and a matching CRC-32. Without a
// name: data without the envelope magic are the payload themselves, an
// envelope is refused. With image: *image is the identity a version 2
// envelope carries, and *has_image tells whether there was one.
bool guarded_envelope_unwrap(const uint8_t* data, uint64_t length, const char* name, const uint8_t** payload,
                             uint64_t* payload_length, EnvelopeImage* image = nullptr, bool* has_image = nullptr);
// For an envelope kept in memory until it is sealed: the CRC-32 field is
// written as 0; everything else is as guarded_envelope_wrap.
uint64_t guarded_envelope_wrap_unsealed(uint8_t* buffer, uint64_t capacity, uint64_t payload_length,
                                        const char* name, const EnvelopeImage* image = nullptr);
// Writes the CRC-32 into an envelope made unsealed, which is then the envelope
// guarded_envelope_wrap gives for the same payload. False, with nothing
// written, when the data are not a whole envelope (magic and stated length).
bool guarded_envelope_seal(uint8_t* data, uint64_t length);
