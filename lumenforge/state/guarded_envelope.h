// The CRC-32 guarded envelope around a save state:
//   0   8  "RSGUARD" and the version byte 1
//   8   8  payload length n (two 32-bit little-endian halves, low first)
//   16  32 name, 1..31 characters, zero padded
//   48  n  payload
//   48+n 4 CRC-32 of bytes 0 .. 48+n-1, little-endian
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t GUARDED_ENVELOPE_HEAD = 48;
constexpr size_t GUARDED_ENVELOPE_OVERHEAD = 52;

// 1..31 characters.
bool envelope_name_valid(const char* name);
// The payload must already stand at buffer + 48. With a null buffer returns
// n + 52 (the size needed). 0 on an invalid name, an n that cannot be wrapped,
// or a capacity below n + 52.
uint64_t guarded_envelope_wrap(uint8_t* buffer, uint64_t capacity, uint64_t payload_length, const char* name);
// With a name: the data must be an envelope with that name, a stated length of
// length - 52 and a matching CRC-32. Without a name: data without the envelope
// magic are the payload themselves, an envelope is refused.
bool guarded_envelope_unwrap(const uint8_t* data, uint64_t length, const char* name, const uint8_t** payload,
                             uint64_t* payload_length);
// For an envelope kept in memory until it is sealed: the CRC-32 field is
// written as 0; everything else is as guarded_envelope_wrap.
uint64_t guarded_envelope_wrap_unsealed(uint8_t* buffer, uint64_t capacity, uint64_t payload_length,
                                        const char* name);
// Writes the CRC-32 into an envelope made unsealed, which is then the envelope
// guarded_envelope_wrap gives for the same payload. False, with nothing
// written, when the data are not a whole envelope (magic and stated length).
bool guarded_envelope_seal(uint8_t* data, uint64_t length);
// True when the data begin with the envelope magic and version.
