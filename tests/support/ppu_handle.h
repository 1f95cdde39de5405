// A PPU owned by a test: freed with ppu_free when its handle goes.
#pragma once
#include <memory>

#include "lumenforge/ppu/ppu.h"

struct PpuDeleter {
  void operator()(Ppu* p) const { ppu_free(p); }
};
using PpuPtr = std::unique_ptr<Ppu, PpuDeleter>;

// A new PPU, reset.
inline PpuPtr fresh_ppu() {
  PpuPtr p(ppu_new());
  ppu_reset(p.get());
  return p;
}
