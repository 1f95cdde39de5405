// The calling state of the bank 02 table logic and logic units ($02:9AFC to
// $CDBE) for their lockstep tests: what each routine's callers pass, and
// one run of a routine compiled or in the floor from it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bank02_lockstep.h"
#include "expected_list.h"

namespace lockstep::logic {


inline uint8_t& dp(uint8_t n) { return g_con.wram[n]; }
inline void lo(uint8_t v) { g_state.A = (uint16_t)((g_state.A & 0xFF00) | v); }

// What each routine's callers pass: selectors 0-4, table indexes inside the
// tables, pointers of two cell buffers, a record word inside the five records,
// state bytes idle or busy, marker codes or masks, index lists that name
// every index, dispatch bytes inside their word tables.
inline void inputs(uint32_t target, std::mt19937& r) {
  switch (target) {
    case 0x029D92: wram(0x1816) = (uint8_t)(r() % 5); break;
    case 0x029EB5: dp(0x00) = (uint8_t)(r() % 5); break;
    case 0x02A200: dp(0x04) = (uint8_t)(r() % 5); break;
    case 0x02A419: lo((uint8_t)(r() % 40)); break;
    case 0x02A49F:
      wram16(0x32, (uint16_t)(0xC000 + 2 * (r() % 512)));
      wram16(0x34, (uint16_t)(0xC800 + 2 * (r() % 512)));
      g_state.Y = (uint16_t)(2 * (r() % 64));
      break;
    case 0x02A763:
      g_state.A = (uint16_t)(2 * (r() % 0x40));
      g_state.X = (uint16_t)(0x80 * (r() % 5));
      break;
    case 0x02A80F: wram(0x1820) = (uint8_t)(r() % 163); break;
    case 0x02A969: lo((uint8_t)(r() % 31)); break;
    case 0x02ABF2:
    case 0x02AC21:
      wram(0xF0B4) = (uint8_t)(r() % 6);
      wram(0x1823) = (uint8_t)(r() % 35);
      wram(0xF4AC) = (uint8_t)(r() % 4);
      if (r() % 2) wram(0x181E) = wram(0x181F) = wram(0x1820) = 0;  // idle
      break;
    case 0x02AC99:
    case 0x02ACAD: {
      static const uint8_t codes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
      auto sel = [&]() -> uint8_t { return r() % 3 ? (uint8_t)r() : codes[r() % 8]; };
      lo(sel());
      wram(0xEF8B) = (uint8_t)(r() % 4 ? 1 : 0);
      wram(0xEF8F) = (uint8_t)(r() % 3 ? sel() : 0);
      wram(0xEF90) = sel();
      wram(0x1813) = (uint8_t)r();
      break;
    }
    case 0x02AD89: {
      // Each index list names every index 0-7 (its fillers' rule).
      for (uint32_t list : {0xF333u, 0xF33Bu}) {
        uint8_t v[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        std::shuffle(v, v + 8, r);
        for (int k = 0; k < 8; ++k) wram(list + k) = v[k];
      }
      for (int k = 0; k < 8; ++k) wram(0xF123 + k) = (uint8_t)(r() % 3 ? 0xFF : r() % 4);
      for (int k = 0; k < 5; ++k) {
        wram(0xF2BC + k) = (uint8_t)(r() % 2 ? 0 : 1);
        wram(0xF2C1 + k) = (uint8_t)(r() % 2 ? 0 : 1);
        wram(0x29C5 + k) = (uint8_t)(r() % 3 ? 0 : 0xFF);
      }
      dp(0x0E) = (uint8_t)(r() % 2 ? 0 : r());
      break;
    }
    case 0x02AE27: wram(0x6CC0) = (uint8_t)(r() % 2 ? 0 : r()); break;
    case 0x02B835:
    case 0x02B866: wram(0x1822) = (uint8_t)(r() % 5); break;
    case 0x02BA67: dp(0x60) = (uint8_t)(r() % 20 + (r() % 2) * 0x80); break;
    case 0x02BB09:
    case 0x02BB18:
    case 0x02BB27: wram(0x6CC0) = (uint8_t)(r() % 2 ? 0 : r()); break;
    case 0x02C031: lo((uint8_t)(0xC0 + r() % 64)); break;
    case 0x02C8A5: lo((uint8_t)(0xF0 + r() % 16)); break;
    default: break;
  }
}
// $9EB5's table index takes the accumulator's high byte: with another B it
// takes pointers from beyond its tables and writes anywhere.
// The dispatchers' jumps read their word at $00:0000 or $00:000E, where
// the entries store it only with D = $0000; the buffer set-up's record
// copies count from D (boxes of any size with another D).
inline bool needs_d0(uint32_t a) {
  for (uint32_t e : {0x029AFCu, 0x02A624u, 0x02A80Fu, 0x02ABF2u, 0x02AC21u, 0x02AE27u, 0x02BA67u, 0x02C031u,
                     0x02C8A5u})
    if (a == e) return true;
  return false;
}
// The dispatchers too: their words come from beyond their tables, and so
// does $AD89's list search, which then never ends.
inline bool needs_b0(uint32_t a) {
  for (uint32_t e : {0x029EB5u, 0x02A624u, 0x02A80Fu, 0x02ABF2u, 0x02AC21u, 0x02AD89u, 0x02AE27u, 0x02BA67u, 0x02C031u, 0x02C8A5u})
    if (a == e) return true;
  return false;
}

inline Trace run(uint32_t target, bool compiled, CallKind kind, const Sub& f, const std::function<void()>& set = {},
                 uint64_t yield_at = 0, uint64_t handover_at = 0) {
  return run_sub_with(inputs, f, target, compiled, kind, set, yield_at, handover_at);
}
inline Trace checked(uint32_t target, const std::function<void()>& set = {}, Sub f = Sub{}) {
  if (f.seed == 1) f.seed = target;
  return checked_pair([&](bool compiled) { return run(target, compiled, CallKind::Jsr, f, set); });
}

// Every entry against the floor, by JSR and by dispatch, with the
// accumulator's high byte 0 and 1 and D = $0000 and $0001 (a direct-page
// cycle more), two seeds each (needs_b0 and needs_d0 leave out the others).
inline void expect_every_entry_in_lockstep(const std::vector<uint32_t>& entries) {
  Sweep sweep;
  for (uint32_t e : entries)
    for (CallKind kind : {CallKind::Jsr, CallKind::JsrDispatch})
      for (uint8_t b : {0, 1})
        for (uint16_t d : {0x0000, 0x0001})
          for (uint32_t seed : {1u, 2u}) {
            if ((b && needs_b0(e)) || (d && needs_d0(e))) continue;
            Sub f;
            f.b = b;
            f.d = d;
            f.seed = e * 7 + seed + (kind == CallKind::Jsr ? 0 : 100) + b * 11 + d * 13;
            SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " B=" << int(b) << " D=" << d << " seed "
                                            << f.seed << (kind == CallKind::Jsr ? " JSR" : " dispatch"));
            ASSERT_TRUE(sweep.same([&](bool compiled) { return run(e, compiled, kind, f); }));
          }
  EXPECT_TRUE(sweep.native_over(4));
  // Each entry again from work RAM of edge values, carry clear and set.
  EdgeSweep edges;
  for (uint32_t e : entries) {
    Sub f;
    f.seed = e ^ 0xED6E;
    SCOPED_TRACE(testing::Message() << "$" << std::hex << e << " edge values");
    ASSERT_TRUE(same_over_edges(edges, [&](bool compiled) { return run(e, compiled, CallKind::Jsr, f); }));
  }
  EXPECT_GT(edges.runs, 4 * edges.skipped);
}
// A deadline due at a jump: from f's state (then set), a logged compiled
// pass of target matches the floor's run; then a yield forced at the
// deadline test after the guard step of store (the instruction before the
// jump) yields there, not a hand-over, and the floor finishes as the run
// alone. *yielded is that run.
inline void expect_yield_at_jump_after(uint32_t target, const Sub& f, const std::function<void()>& set,
                                       uint32_t store, Trace* yielded) {
  auto go = [&](bool compiled, uint64_t yield_at, bool log) {
    return run(target, compiled, CallKind::Jsr, f,
               [&] {
                 set();
                 if (log) {
                   step_log() = StepLog{};
                   set_step_hook(logging_hook);
                 }
               },
               yield_at);
  };
  Trace ref = go(false, 0, false);
  Trace a = go(true, 0, true);
  ASSERT_TRUE(same_runs(a, ref));
  StepLog log = step_log();
  auto at = std::find(log.pcs.begin(), log.pcs.end(), store);
  ASSERT_NE(at, log.pcs.end());
  *yielded = go(true, log.tests[at - log.pcs.begin()] + 1, false);
  EXPECT_TRUE(same_runs(*yielded, ref));
  EXPECT_TRUE(bank02_handovers(*yielded).empty());  // a yield, not a hand-over
}
// The JSR of the units' entries.
inline CallKind by_jsr(uint32_t) { return CallKind::Jsr; }
inline std::vector<uint8_t> bytes(const Trace& t, uint32_t a, size_t n) {
  return std::vector<uint8_t>(t.wram.begin() + a, t.wram.begin() + a + n);
}


}  // namespace lockstep::logic
