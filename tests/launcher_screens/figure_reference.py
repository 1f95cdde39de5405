#!/usr/bin/env python3
"""An independent re-implementation of the background figure's tower table.

Prints one line per tower: x z width depth height seed, in table order.
"""


def lowbias32(n):
    n &= 0xFFFFFFFF
    n ^= n >> 16
    n = (n * 0x7FEB352D) & 0xFFFFFFFF
    n ^= n >> 15
    n = (n * 0x846CA68B) & 0xFFFFFFFF
    n ^= n >> 16
    return n


def r(n):
    return (lowbias32(n) & 0xFFFF) / 65535.0


keys = []
for j in range(120):
    s = (0x767F4D91 + j * 0x7D7B7073) & 0xFFFFFFFF
    h = ((s ^ (s >> 15)) * 0x846CA68B) & 0xFFFFFFFF
    keys.append((((h ^ (h >> 16)) & 0xFFFF) / 65535.0, j))
keys.sort()
for _, j in keys[:90]:
    seed = 47 * j + 809
    print("%.6f %.6f %.6f %.6f %.6f %d" % (((j % 12) - 5.5) * 2.25, ((j // 12) - 4.5) * 1.72, 1.58, 1.36,
                                           3.3 + 8.6 * r(seed), seed))
