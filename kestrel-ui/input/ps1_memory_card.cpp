// The blank PS1 memory-card image.
#include "kestrel-ui/input/ps1_memory_card.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Byte 127 becomes the XOR of the 127 before it: in the header frame 'M' ^ 'C' = 0x4D ^ 0x43 =
// 0x0E.
void checksum(uint8_t* frame) {
  uint8_t x = 0;
  for (int i = 0; i < 127; i++) x ^= frame[i];
  frame[127] = x;
}
}  // namespace

void kui_memcard_build(uint8_t* card) {
  memset(card, 0, 8192);
  memset(card + 8192, 0xFF, KUI_MEMCARD_BYTES - 8192);
  card[0] = 'M';
  card[1] = 'C';
  checksum(card);
  for (int f = 1; f <= 15; f++) {
    uint8_t* d = card + 128 * f;
    d[0] = 0xA0;
    d[8] = d[9] = 0xFF;
    checksum(d);
  }
  for (int f = 16; f <= 35; f++) {
    uint8_t* d = card + 128 * f;
    d[0] = d[1] = d[2] = d[3] = 0xFF;
    d[8] = d[9] = 0xFF;
    checksum(d);
  }
  // Frame 63, the last of the first 8192 bytes, repeats the header, so the copy has to come after
  // its checksum.
  memcpy(card + 63 * 128, card, 128);
}

int kui_memcard_create(const char* path) {
  if (!path || !*path) return -1;
  uint8_t* card = static_cast<uint8_t*>(malloc(KUI_MEMCARD_BYTES));
  if (!card) return -1;
  kui_memcard_build(card);
  // O_EXCL makes an existing file an error. The image is built beforehand, so running out of
  // memory for it leaves no file behind.
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    free(card);
    return -1;
  }
  FILE* f = fdopen(fd, "wb");
  bool ok = f != nullptr;
  if (!f) close(fd);
  if (ok) ok = fwrite(card, 1, KUI_MEMCARD_BYTES, f) == KUI_MEMCARD_BYTES;
  if (f && fflush(f) != 0) ok = false;
  // A write error can show up as late as the close, so its result counts too.
  if (f && fclose(f) != 0) ok = false;
  free(card);
  return ok ? 0 : -1;
}
