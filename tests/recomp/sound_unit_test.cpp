// The sound unit of bank 04, recompiled from a synthetic bank with the title's
// configuration, checked against the interpreter floor instruction by
// instruction and against the behaviour the unit's routines must have.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "lockstep_check.h"

using namespace lockstep;

namespace lockstep::sound {
int bank_04_8004(CpuState* cpu);
}

namespace {

std::vector<uint8_t> load_rom() {
  std::ifstream f(RECOMP_SOUND_ROM, std::ios::binary);
  EXPECT_TRUE(f.good()) << "missing test image " << RECOMP_SOUND_ROM;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

const std::vector<uint8_t>& rom() {
  static std::vector<uint8_t> r = load_rom();
  return r;
}

// A requester's state: M = 1, X = 0, its own D and DB, known registers.
void requester(uint8_t code, uint8_t a1 = 0, uint8_t a2 = 0, uint8_t a3 = 0) {
  g_state.A = 0x1234;
  g_state.X = 0x5678;
  g_state.Y = 0x9ABC;
  g_state.D = 0x0300;
  g_state.DB = 0x7E;
  g_state.m = 1;
  g_state.x = 0;
  g_state.c = 1;
  g_state.S = 0x1D80;  // below the sound unit's work RAM, which the upload clears
  g_con.wram[0x1E00] = code;
  g_con.wram[0x1E01] = a1;
  g_con.wram[0x1E02] = a2;
  g_con.wram[0x1E03] = a3;
}

struct Pair {
  Trace compiled, floor;
};
Pair both(const std::function<void()>& setup, uint32_t target, CallKind kind = CallKind::Jsl,
          const char* module = "main") {
  select_module(module);
  Pair p;
  p.compiled = run_once(rom(), setup, target, true, kind);
  p.floor = run_once(rom(), setup, target, false, kind);
  return p;
}

bool ran_compiled_now(uint32_t pc) {
  for (uint32_t p : g_con.compiled_pcs)
    if (p == pc) return true;
  return false;
}

std::vector<std::pair<int, uint8_t>> W(std::initializer_list<std::pair<int, uint8_t>> l) { return l; }

}  // namespace

// Each request code goes to its handler (or none), the mailbox is cleared, the
// requester's registers come back, and the compiled handler hands over at its
// first port access.
TEST(SoundUnit, DispatcherRoutesEveryCodeAndRestoresTheCaller) {
  struct Case {
    uint8_t code, a1, a2, a3;
    std::vector<std::pair<int, uint8_t>> ports;
    uint32_t bail;  // 0 = no hand-over expected
  };
  const Case cases[] = {
      {0x00, 9, 9, 9, {}, 0},
      {0x02, 0x58, 0x80, 0xFF, W({{3, 0xFF}, {2, 0x80}, {1, 0x58}, {0, 0x02}, {0, 0x00}}), 0x0485E5},
      {0x05, 1, 2, 3, {}, 0},
      {0x0F, 0, 0, 0, {}, 0},
      {0x10, 0, 0, 0, W({{0, 0x10}, {0, 0x00}}), 0x04860A},
      {0x11, 7, 0, 0, W({{0, 0x11}, {0, 0x00}}), 0x04860A},
      {0x1E, 0, 0, 0, W({{0, 0x1E}, {0, 0x00}}), 0x04860A},
      {0x1F, 0, 0, 0, {}, 0},
      {0x7F, 0, 0, 0, {}, 0},
      {0x80, 1, 2, 3, W({{1, 1}, {2, 2}, {3, 3}, {0, 0x80}, {0, 0}, {1, 0}, {2, 0}, {3, 0}}), 0x048622},
      {0x86, 0, 0, 0, W({{1, 0}, {2, 0}, {3, 0}, {0, 0x86}, {0, 0}, {1, 0}, {2, 0}, {3, 0}}), 0x048622},
      {0xFF, 4, 5, 6, W({{1, 4}, {2, 5}, {3, 6}, {0, 0xFF}, {0, 0}, {1, 0}, {2, 0}, {3, 0}}), 0x048622},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code $" << std::hex << int(c.code));
    Pair p = both([&] { requester(c.code, c.a1, c.a2, c.a3); }, 0x048004);
    EXPECT_TRUE(same_runs(p.compiled, p.floor));
    const Trace& r = p.compiled;
    EXPECT_EQ(r.port_writes, c.ports);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.wram[0x1E00 + k], 0) << "mailbox byte " << k;
    EXPECT_EQ(r.end.A, 0x1234);
    EXPECT_EQ(r.end.X, 0x5678);
    EXPECT_EQ(r.end.Y, 0x9ABC);
    EXPECT_EQ(r.end.D, 0x0300);
    EXPECT_EQ(r.end.DB, 0x7E);
    EXPECT_EQ(r.end.m, 1);
    EXPECT_EQ(r.end.x, 0);
    EXPECT_EQ(r.end.c, 1);
    EXPECT_EQ(r.end.S, 0x1D80);
    if (c.bail) {
      ASSERT_EQ(r.handovers.size(), 1u);
      EXPECT_EQ(r.handovers[0], c.bail);
    } else {
      EXPECT_TRUE(r.handovers.empty());
    }
    // The entry, the dispatcher and its mailbox clearing all ran compiled.
    EXPECT_TRUE(ran_compiled(r, 0x048004));
    EXPECT_TRUE(ran_compiled(r, 0x04815A));
    EXPECT_TRUE(ran_compiled(r, 0x048167));
  }
}

TEST(SoundUnit, DispatcherLeavesTheSongBytesAlone) {
  Pair p = both(
      [] {
        requester(0x02, 1, 0, 0);
        g_con.wram[0x1E04] = 0x33;
        g_con.wram[0x1E05] = 0x44;
      },
      0x048004);
  EXPECT_TRUE(same_runs(p.compiled, p.floor));
  EXPECT_EQ(p.compiled.wram[0x1E04], 0x33);
  EXPECT_EQ(p.compiled.wram[0x1E05], 0x44);
}

// In another mode the entry and the dispatcher have no compiled form: the
// floor runs them, and bounces into the handler's compiled entry once the
// dispatcher has switched to M = 1, X = 0.
TEST(SoundUnit, OtherModesRunInTheFloor) {
  Pair p = both(
      [] {
        requester(0x11);
        g_state.m = 0;
      },
      0x048004);
  EXPECT_TRUE(same_runs(p.compiled, p.floor));
  for (uint32_t pc : p.compiled.compiled_pcs) EXPECT_FALSE(pc >= 0x048004 && pc < 0x04816F) << std::hex << pc;
  EXPECT_TRUE(ran_compiled(p.compiled, 0x048608));
  EXPECT_EQ(p.compiled.port_writes, W({{0, 0x11}, {0, 0x00}}));
}

// A stack in the guarded range at entry hands over at the entry address;
// one byte below it the entry runs compiled.
TEST(SoundUnit, StackGuardAtEntry) {
  struct Case {
    uint16_t s;  // S before the JSL pushes three bytes
    bool handover_at_entry;
  };
  for (Case c : {Case{0x1FFE, true}, Case{0x1FFD, false}}) {
    SCOPED_TRACE(testing::Message() << "S=$" << std::hex << c.s);
    Pair p = both(
        [&] {
          requester(0x00);
          g_state.S = c.s;
        },
        0x048004);
    EXPECT_TRUE(same_runs(p.compiled, p.floor));
    bool handed_over = !p.compiled.handovers.empty() && p.compiled.handovers[0] == 0x048004;
    EXPECT_EQ(handed_over, c.handover_at_entry);
    if (getenv("RECOMP_DUMP"))
      for (size_t k = 0; k < 40 && k < p.floor.boundaries.size(); ++k)
        printf("%s\n", describe(p.floor.boundaries[k]).c_str());
  }
}

// The program upload, with the title's configuration (clearing loop compiled,
// the handshake interpreted from the first port read) and compiled to its end
// without the I/O guard. The port-0 counter wraps inside the 300-byte block,
// and the 254-byte block after it leaves the counter at $FE, so the next kick
// is $FE + 3, wrapped to $01.
TEST(SoundUnit, ProgramUploadHandshake) {
  std::vector<uint8_t> want = {0xCC};
  for (int k = 0; k < 300; ++k) want.push_back((uint8_t)k);
  want.push_back(0x2C + 3);
  for (int k = 0; k < 0xFE; ++k) want.push_back((uint8_t)k);
  want.push_back(0x01);
  for (int k = 0; k < 3; ++k) want.push_back((uint8_t)k);
  want.push_back(3 + 3);  // the start kick
  want.push_back(0x00);
  struct Case {
    const char* module;
    std::vector<uint32_t> handovers;
  };
  for (const Case& c : {Case{"main", {0x048030}}, Case{"sound_native", {}}}) {
    SCOPED_TRACE(c.module);
    Pair p = both(
        [] {
          requester(0x00);
          for (int k = 0x1E00; k < 0x2000; ++k) g_con.wram[k] = 0x5A;
        },
        0x048000, CallKind::Jsl, c.module);
    ASSERT_TRUE(same_runs(p.compiled, p.floor));
    const Trace& r = p.compiled;
    EXPECT_EQ(r.handovers, c.handovers);  // main: the first port read, CMP $2140
    EXPECT_TRUE(ran_compiled(r, 0x048022));  // the clearing loop
    EXPECT_TRUE(ran_compiled(r, 0x04802D));  // the load of $BBAA
    std::vector<uint8_t> port0;
    for (auto& w : r.port_writes)
      if (w.first == 0) port0.push_back(w.second);
    EXPECT_EQ(port0, want);
    for (int k = 0x1E00; k < 0x1E08; ++k) EXPECT_EQ(r.wram[k], 0) << std::hex << k;
    EXPECT_EQ(r.wram[0x1E60], 0x00);
    EXPECT_EQ(r.wram[0x1E61], 0x30);
    EXPECT_EQ(r.wram[0x1E09], 0x00);
    EXPECT_EQ(r.end.A, 0x1234);
    EXPECT_EQ(r.end.X, 0x5678);
    EXPECT_EQ(r.end.Y, 0x9ABC);
  }
}

// $864E: offsets to ROM addresses across the banks $04-$08 and beyond.
TEST(SoundUnit, SoundDataOffsetMapping) {
  struct Case {
    uint32_t offset, address;
  };
  const Case cases[] = {{0x000000, 0x04C000}, {0x003FFF, 0x04FFFF}, {0x004000, 0x058000}, {0x00BFFF, 0x05FFFF},
                        {0x00C000, 0x068000}, {0x014000, 0x078000}, {0x01C000, 0x088000}, {0x023FFF, 0x08FFFF},
                        {0x024000, 0x090000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset $" << std::hex << c.offset);
    Pair p = both(
        [&] {
          requester(0x00);
          g_state.D = 0x1E00;
          g_state.DB = 0x04;
          g_state.c = 0;
          g_con.wram[0x1E20] = (uint8_t)c.offset;
          g_con.wram[0x1E21] = (uint8_t)(c.offset >> 8);
          g_con.wram[0x1E22] = (uint8_t)(c.offset >> 16);
        },
        0x04864E, CallKind::Jsr);
    EXPECT_TRUE(same_runs(p.compiled, p.floor));
    const Trace& r = p.compiled;
    uint32_t got = r.wram[0x1E20] | r.wram[0x1E21] << 8 | r.wram[0x1E22] << 16;
    EXPECT_EQ(got, c.address);
    EXPECT_TRUE(r.handovers.empty());
    EXPECT_EQ(r.end.X, 0x5678);
    EXPECT_EQ(r.end.m, 1);
  }
}

namespace {
// A requester whose data bank is work RAM ($7E) calling the request's
// handler by JSR, past the dispatcher (which sets DB = $04 itself): the
// handlers' port and multiplier accesses then address work-RAM bytes, so
// they run compiled to their RTS. The sound-data index the transfer reads
// through DB is copied to $7E:C000, and the devices are modelled in those
// bytes before each instruction: $7E:4216 holds the product of $7E:4202 and
// $7E:4203, and a wait for the echo on port 0 ($7E:2140) sees another value
// at its first compare and the echo at the next one.
struct EchoLate {
  int phase = 0;  // 0 idle, 1 first compare saw the flipped value, 2 echo back
  uint32_t cmp = 0;
  uint8_t echo = 0;
};
EchoLate& echo_late() {
  static EchoLate e;
  return e;
}
void work_ram_devices(uint32_t pc) {
  uint8_t* w = g_con.wram;
  uint16_t product = (uint16_t)(w[0x4202] * w[0x4203]);
  w[0x4216] = (uint8_t)product;
  w[0x4217] = (uint8_t)(product >> 8);
  EchoLate& e = echo_late();
  bool wait = console_peek(pc) == 0xCD && console_peek(pc + 1) == 0x40 && console_peek(pc + 2) == 0x21;
  if (e.phase == 0 && wait) {
    e = {1, pc, w[0x2140]};
    w[0x2140] = (uint8_t)~e.echo;
  } else if (e.phase == 1 && pc == e.cmp + 3) {
    w[0x2140] = e.echo;
    e.phase = 2;
  } else if (e.phase == 2 && pc != e.cmp && pc != e.cmp + 3) {
    e.phase = 0;
  }
}
uint32_t handler_of(uint8_t code) {
  if (code == 2) return 0x0485E1;
  if (code >= 0x10 && code < 0x1F) return 0x048608;
  if (code >= 0x80) return 0x04861E;
  return 0x04816F;
}

// Sound data in work RAM for the requests made from DB = $7E: the five
// tables and the blocks of songs 1-2 and samples 1-2 where the case puts
// them, so that a table entry or a block can straddle the edge $7E:FFFF /
// $7F:8000 at each of its bytes. The index at $7E:C000 holds their offsets
// (an address A of banks $7E-$7F has the offset A - $06C000). Song 1 lists
// samples 1 and 2, song 2 lists 2 and 1; song 2 has 300 bytes and sample 2
// 300 triples, so the exchange counters wrap.
struct SoundLayout {
  uint32_t songs = 0x7F1000, lists = 0x7F1100, pointers = 0x7F1200, addresses = 0x7F1300,
           parameters = 0x7F1400;
  uint32_t song1 = 0x7F2000, sample1 = 0x7F4000;
};
// The address n bytes after p, read the way the transfer steps a stream: past
// $FFFF it goes on at $8000 of the next bank.
uint32_t stream_at(uint32_t p, uint32_t n) {
  for (; n; --n) p = (p & 0xFFFF) == 0xFFFF ? ((p & 0xFF0000) + 0x018000) : p + 1;
  return p;
}
void put_bytes(uint32_t p, std::initializer_list<int> bytes) {
  for (int b : bytes) {
    console_poke(p, (uint8_t)b);
    p = stream_at(p, 1);
  }
}
void put_offset(uint32_t p, uint32_t address) {
  uint32_t o = address - 0x06C000;
  put_bytes(p, {int(o & 0xFF), int(o >> 8 & 0xFF), int(o >> 16)});
}
void put_sound_layout(const SoundLayout& l) {
  uint32_t tables[] = {l.songs, l.pointers, l.lists, l.addresses, l.parameters};
  for (int k = 0; k < 5; ++k) put_offset(0x7EC000 + 3 * k, tables[k]);
  const uint32_t song2 = 0x7F3000, sample2 = 0x7F5000;
  put_offset(stream_at(l.songs, 3), l.song1);
  put_offset(stream_at(l.songs, 6), song2);
  put_bytes(l.song1, {3, 0, 0x71, 0x72, 0x73});
  put_bytes(song2, {300 & 0xFF, 300 >> 8});
  for (int k = 0; k < 300; ++k) put_bytes(stream_at(song2, 2 + k), {k});
  put_bytes(stream_at(l.lists, 32), {1, 0, 2, 0});
  put_bytes(stream_at(l.lists, 64), {2, 0, 1, 0});
  put_offset(stream_at(l.pointers, 3), l.sample1);
  put_offset(stream_at(l.pointers, 6), sample2);
  put_bytes(l.sample1, {6, 0, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16});
  put_bytes(sample2, {900 & 0xFF, 900 >> 8});
  for (int k = 0; k < 900; ++k) put_bytes(stream_at(sample2, 2 + k), {k * 5});
  put_bytes(stream_at(l.addresses, 4), {0x00, 0x01, 0x02, 0x03});
  put_bytes(stream_at(l.addresses, 8), {0x10, 0x00, 0x20, 0x00});
  put_bytes(stream_at(l.parameters, 1), {0xA1, 0xA2, 0xA3});
}

// After the program upload: requests in sequence on one console, through the
// given program module. The trace holds the last request's run, or with
// whole_run everything from the upload on. A request with forget set clears
// $1E05 first, as a requester that forces a transfer does. With direct each
// request calls its handler from DB = $7E as above.
struct Request {
  uint8_t code, a1;
  bool forget = false;
};
void run_requests(const char* module, const std::vector<Request>& requests, bool compiled, Trace* out,
                  bool whole_run = false, bool direct = false, const SoundLayout* layout = nullptr) {
  select_module(module);
  console_reset(rom());
  requester(0x00);
  out->finished = run_call(0x048000, compiled);
  if (direct) {
    if (layout)
      put_sound_layout(*layout);
    else
      for (int k = 0; k < 15; ++k) g_con.wram[0xC000 + k] = console_peek(0x04C000 + k);
    echo_late() = EchoLate{};
    step_model() = work_ram_devices;
    set_step_hook(edit_hook);
  }
  for (const Request& rq : requests) {
    if (!out->finished) break;
    if (!whole_run) {
      g_con.boundaries.clear();
      g_con.compiled_pcs.clear();
      g_con.handovers.clear();
      g_con.apu.writes.clear();
    }
    requester(rq.code, rq.a1);
    if (rq.forget) g_con.wram[0x1E05] = 0;
    if (direct) {
      g_state.A = rq.code;
      g_state.D = 0x1E00;
      g_state.DB = 0x7E;
      out->finished = run_call_jsr(handler_of(rq.code), compiled);
    } else {
      out->finished = run_call(0x048004, compiled);
    }
  }
  step_model() = nullptr;
  if (!out->finished) return;
  out->boundaries = g_con.boundaries;
  out->accesses = g_con.accesses;
  out->wram.assign(g_con.wram, g_con.wram + sizeof g_con.wram);
  out->port_writes = g_con.apu.writes;
  out->handovers = g_con.handovers;
  out->compiled_pcs = g_con.compiled_pcs;
  out->end = g_state;
}
void upload_then(const std::vector<std::array<uint8_t, 2>>& requests, bool compiled, Trace* out) {
  std::vector<Request> rq;
  for (auto& r : requests) rq.push_back({r[0], r[1]});
  run_requests("main", rq, compiled, out);
}
uint16_t word(const Trace& r, int a) { return (uint16_t)(r.wram[a] | r.wram[a + 1] << 8); }
}  // namespace

// The song transfer: same-song check compiled, the rest handed over at the
// multiplier write; slot reconciliation across several songs.
TEST(SoundUnit, SongTransfersAndSampleSlots) {
  struct Case {
    const char* what;
    std::vector<std::array<uint8_t, 2>> requests;
    std::vector<uint16_t> slot_ids;  // expected ids of slots 0..n-1, then 0
    uint32_t bail;                   // hand-over of the last request (0 = none)
  };
  const Case cases[] = {
      {"song 0 right after the upload is already loaded", {{1, 0}}, {}, 0},
      {"a new song from nothing resident", {{1, 1}}, {1, 2}, 0x048183},
      {"the same song again transfers nothing", {{1, 1}, {3, 1}}, {1, 2}, 0},
      {"keep one, compact, load one", {{1, 2}, {4, 3}}, {3, 4}, 0x048183},
      {"nothing to load: command $FF keeps even unused ids", {{1, 1}, {1, 0}}, {1, 2}, 0x048183},
      {"a zero inside the list", {{1, 4}}, {1, 4}, 0x048183},
      {"a song block across the bank edge", {{1, 2}}, {2, 3}, 0x048183},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace a, b;
    upload_then(c.requests, true, &a);
    upload_then(c.requests, false, &b);
    ASSERT_TRUE(same_runs(a, b));
    for (size_t k = 0; k < c.slot_ids.size(); ++k) EXPECT_EQ(word(a, 0x1E40 + 2 * (int)k), c.slot_ids[k]) << k;
    if (c.slot_ids.size() < 16) EXPECT_EQ(word(a, 0x1E40 + 2 * (int)c.slot_ids.size()), 0);
    if (c.bail) {
      // The floor runs the transfer to its RTS; back with a 16-bit
      // accumulator, the dispatcher goes on compiled to its own RTS.
      ASSERT_EQ(a.handovers.size(), 1u);
      EXPECT_EQ(a.handovers[0], c.bail);
      // The BRA after the JSR $816F of the request's code, run with M = 0.
      uint32_t after_call = c.requests.back()[0] == 1 ? 0x048129 : c.requests.back()[0] == 3 ? 0x04813B : 0x048144;
      EXPECT_TRUE(ran_compiled(a, after_call));
      EXPECT_TRUE(ran_compiled(a, 0x04816E));  // the dispatcher's RTS
    } else {
      EXPECT_TRUE(a.handovers.empty());
      EXPECT_TRUE(ran_compiled(a, 0x04817E));  // the RTS of the same-song check
    }
    EXPECT_TRUE(ran_compiled(a, 0x048007));  // the RTL of $04:8004
    EXPECT_EQ(a.wram[0x1E04], c.requests.back()[0]);
    EXPECT_EQ(a.wram[0x1E05], c.requests.back()[1]);
  }
}

// Slot starts are back to back from $3000, and the first data exchange
// carries the request code.
TEST(SoundUnit, SlotStartsAndFirstExchange) {
  Trace a, b;
  upload_then({{3, 1}}, true, &a);
  upload_then({{3, 1}}, false, &b);
  ASSERT_TRUE(same_runs(a, b));
  EXPECT_EQ(word(a, 0x1E60), 0x3000);
  EXPECT_EQ(word(a, 0x1E80), 6);
  EXPECT_EQ(word(a, 0x1E62), 0x3006);
  EXPECT_EQ(word(a, 0x1E82), 3);
  EXPECT_EQ(word(a, 0x1E64), 0x3009);
  ASSERT_FALSE(a.port_writes.empty());
  uint8_t first0 = 0;
  for (auto& w : a.port_writes)
    if (w.first == 0) {
      first0 = w.second;
      break;
    }
  EXPECT_EQ(first0, 3);
  // The closing exchange left ports 0 and 1 at zero.
  EXPECT_EQ(g_con.apu.in[0], 0);
  EXPECT_EQ(g_con.apu.in[1], 0);
}

// A yield forced before every instruction in turn (prologues included) gives
// the same end state as the floor alone, and resumes where it stopped.
TEST(SoundUnit, ForcedYieldAtEveryInstruction) {
  struct Case {
    uint8_t code, a1;
  };
  // Song 1 on a cleared console: the transfer hands over at the multiplier
  // write and the dispatcher goes on in its copy for a 16-bit accumulator.
  for (Case c : {Case{0x02, 0x58}, Case{0x1E, 0}, Case{0x00, 0}, Case{0x01, 0x01}}) {
    SCOPED_TRACE(testing::Message() << "code $" << std::hex << int(c.code));
    select_module("main");
    Trace ref = run_once(rom(), [&] { requester(c.code, c.a1); }, 0x048004, false);
    Trace probe = run_once(rom(), [&] { requester(c.code, c.a1); }, 0x048004, true);
    uint64_t tests = deadline_tests();
    ASSERT_GT(tests, 10u);
    for (uint64_t n = 1; n <= tests; ++n) {
      SCOPED_TRACE(testing::Message() << "yield at deadline test " << std::dec << n);
      Trace y = run_once(rom(), [&] { requester(c.code, c.a1); }, 0x048004, true, CallKind::Jsl, n);
      uint32_t pc = 0;
      EXPECT_TRUE(yield_recorded(&pc) || y.finished);
      ASSERT_TRUE(same_runs(y, ref));
    }
    (void)probe;
  }
}

namespace {
// A requester about to call the alias wrapper of $04:8004 with M = m.
void alias_caller(int m) {
  select_module("main");
  console_reset(rom());
  requester(0x11);
  g_state.m = (uint8_t)m;
  // Return frame of a JSL, as the wrapper's callers would have pushed.
  g_con.wram[0x1D80] = 0x00;
  g_con.wram[0x1D7F] = 0xFE;
  g_con.wram[0x1D7E] = 0xFF;
  g_state.S = 0x1D7D;
  g_state.PB = 0x04;
  g_state.host_return_valid = 3;
}
}  // namespace

// The alias wrapper picks the compiled entry for M = 1, X = 0 and runs the
// routine in the floor otherwise; it returns 0 either way.
TEST(SoundUnit, AliasWrapper) {
  for (int m : {1, 0}) {
    SCOPED_TRACE(m);
    alias_caller(m);
    EXPECT_EQ(lockstep::sound::bank_04_8004(&g_state), 0);
    EXPECT_EQ(g_state.S, 0x1D80);
    EXPECT_EQ(g_con.wram[0x1E00], 0);
    EXPECT_EQ(ran_compiled_now(0x048004), m == 1);
  }
}

// Nothing above the wrapper takes a result: a yield (YIELD_UNWIND) and any
// other non-zero result (here the floor's unfinished run, reported without an
// unwind) print the leak line with that result and stop the program.
TEST(SoundUnit, AliasWrapperStopsOnYieldsAndLeaks) {
  auto call = [](int m, bool yield, uint64_t budget) {
    alias_caller(m);
    if (yield) set_forced_yield(1);
    if (budget) set_budget(budget);
    return lockstep::sound::bank_04_8004(&g_state);
  };
  EXPECT_DEATH(call(1, true, 0), "\\[recomp\\] non-local-return SKIP_1073741824 leaked past void alias bank_04_8004");
  EXPECT_DEATH(call(0, false, 5), "\\[recomp\\] non-local-return SKIP_1073741824 leaked past void alias bank_04_8004");
}

// A yield deep in the routine reaches the wrapper through its JSR site, which
// passes the result on lowered by one (as does each JSR site on the way): the
// wrapper prints that and stops. A return into a compiled caller's frame (an
// ancestor whose entry S the routine's RTL pulls from) reaches the wrapper as
// SKIP_1: printed, aborted.
TEST(SoundUnit, AliasWrapperYieldFromACalleeAndSkipLeak) {
  for (uint64_t n : {3u, 4u, 9u}) {
    SCOPED_TRACE(n);
    EXPECT_DEATH(
        {
          alias_caller(1);
          set_forced_yield(n);
          lockstep::sound::bank_04_8004(&g_state);
        },
        "\\[recomp\\] non-local-return SKIP_107374182[0-3] leaked past void alias bank_04_8004");
  }
  // The RTL at $8007 pulls from the caller's entry S.
  expect_leak_past_alias_stops([] { alias_caller(1); }, lockstep::sound::bank_04_8004, "bank_04_8004", 0x048007,
                               0x1D6F, false);
}

// A hand-over forced at every guard step in turn (entry guards and every
// instruction's guards): the floor finishes the routine with the same result.
TEST(SoundUnit, ForcedHandOverAtEveryInstruction) {
  struct Case {
    uint8_t code, a1;
  };
  for (Case c : {Case{0x02, 0x58}, Case{0x11, 0x58}, Case{0x00, 0x58}, Case{0x86, 0x58}, Case{0x01, 0x01}}) {
    uint8_t code = c.code, a1 = c.a1;
    SCOPED_TRACE(testing::Message() << "code $" << std::hex << int(code));
    select_module("main");
    Trace ref = run_once(rom(), [&] { requester(code, a1); }, 0x048004, false);
    Trace probe = run_once(rom(), [&] { requester(code, a1); }, 0x048004, true);
    if (code == 0x01) EXPECT_TRUE(ran_compiled(probe, 0x048129));  // the copy after JSR $816F
    uint64_t steps = guard_steps();
    ASSERT_GT(steps, 10u);
    for (uint64_t n = 1; n <= steps; ++n) {
      SCOPED_TRACE(testing::Message() << "bail at guard step " << std::dec << n);
      Trace b = run_once(rom(), [&] { requester(code, a1); }, 0x048004, true, CallKind::Jsl, 0, n);
      ASSERT_FALSE(b.handovers.empty());
      ASSERT_TRUE(same_runs(b, ref));
    }
  }
}

// The direct-page guard: with D = $2000 the first direct-page access of
// $864E ($8651, LDA $21) hands over; with D = $1E00 the routine runs compiled.
TEST(SoundUnit, DirectPageGuard) {
  struct Case {
    uint16_t d;
    uint32_t bail;
  };
  for (Case c : {Case{0x2000, 0x048651}, Case{0x1E00, 0}, Case{0x1F01, 0}, Case{0x1FF0, 0x048651}}) {
    SCOPED_TRACE(testing::Message() << "D=$" << std::hex << c.d);
    Pair p = both(
        [&] {
          requester(0x00);
          g_state.D = c.d;
          g_state.DB = 0x04;
        },
        0x04864E, CallKind::Jsr);
    EXPECT_TRUE(same_runs(p.compiled, p.floor));
    if (c.bail) {
      ASSERT_EQ(p.compiled.handovers.size(), 1u);
      EXPECT_EQ(p.compiled.handovers[0], c.bail);
    } else {
      EXPECT_TRUE(p.compiled.handovers.empty());
    }
  }
}

// An RTS that pulls another address than its caller pushed, at the entry's own
// S: $864E, called by JSR under a frame above, has its return changed once its
// prologue has read the expected one. To $04:8608, which has a compiled entry,
// the return is dispatched there; to $04:860A, which has none, the floor runs
// it (bridge_call_checked). Either way request $11's wait and clearing run and
// return through the frame above, as in the floor with the return changed from
// the start.
TEST(SoundUnit, ReturnToAnotherTarget) {
  struct Case {
    uint16_t target;
    bool compiled_there;
  };
  for (Case c : {Case{0x8608, true}, Case{0x860A, false}}) {
    SCOPED_TRACE(testing::Message() << "to $04:" << std::hex << c.target);
    auto one = [&](bool compiled) {
      select_module("main");
      console_reset(rom());
      requester(0x11);
      g_state.D = 0x1E00;
      g_state.DB = 0x04;
      g_state.PB = 0x04;
      // The frame above: a JSR from $04:FEFD.
      g_con.wram[0x1D80] = 0xFE;
      g_con.wram[0x1D7F] = 0xFC;
      g_state.S = 0x1D7E;
      const uint16_t ret = (uint16_t)(c.target - 1);
      if (compiled) {
        edit_once_at(0x04864E, [=] {
          g_con.wram[0x1D7D] = (uint8_t)ret;
          g_con.wram[0x1D7E] = (uint8_t)(ret >> 8);
        });
        run_call_jsr(0x04864E, true);
      } else {
        g_state.insn_master = g_state.master;
        for (uint8_t v : {(uint8_t)(ret >> 8), (uint8_t)ret}) {
          paced_write8(&g_state, 0, g_state.S, v);
          g_state.S--;
        }
        floor_run(0x04864E, 0x1D80, 100000);
      }
      set_step_hook(nullptr);
      Trace t;
      t.wram.assign(g_con.wram, g_con.wram + 0x2000);
      t.port_writes = g_con.apu.writes;
      t.handovers = g_con.handovers;
      t.compiled_pcs = g_con.compiled_pcs;
      t.end = g_state;
      return t;
    };
    const Trace a = one(true), b = one(false);
    EXPECT_EQ(a.end.S, 0x1D80);
    EXPECT_EQ(b.end.S, 0x1D80);
    EXPECT_EQ(a.end.A, b.end.A);
    EXPECT_EQ(a.end.cycles, b.end.cycles);
    EXPECT_EQ(a.end.master, b.end.master);
    EXPECT_EQ(a.wram, b.wram);
    EXPECT_EQ(a.port_writes, b.port_writes);
    EXPECT_EQ(a.port_writes, W({{0, 0xC0}, {0, 0x00}}));  // A: the word $04C0 that $864E made
    EXPECT_EQ(ran_compiled(a, 0x048608), c.compiled_there);
    // The compiled $8608 hands its port write over; the floor runs $860A on from the start.
    EXPECT_EQ(a.handovers, c.compiled_there ? std::vector<uint32_t>{0x04860A} : std::vector<uint32_t>{});
  }
}

// The unit generated without its I/O guard (tests/recomp/roms/sound_native.cfg):
// every routine runs compiled past its port and multiplier accesses, so the
// translated rest of the upload, the handlers and the whole song transfer
// (slot reconciliation, sample upload, address and parameter words) is run
// and checked against the floor, each branch of it by some case.
namespace {
// Request sequences that between them take every branch of the transfer and
// the handlers.
struct RequestCase {
  const char* what;
  std::vector<Request> requests;
};
const std::vector<RequestCase>& request_cases() {
  static const std::vector<RequestCase> cases = {
      {"song 0 right after the upload", {{1, 0}}},
      {"a new song from nothing resident, then the same again", {{1, 1}, {3, 1}}},
      {"a block across the bank edge, then keep, compact and load", {{1, 2}, {4, 3}}},
      {"nothing to load: command $FF", {{1, 1}, {1, 0}}},
      {"a hole with nothing kept after it, a zero inside the list", {{1, 1}, {1, 4}}},
      {"sixteen ids, then all of them resident", {{1, 0x1F}, {1, 0x1F, true}}},
      {"the three port handlers", {{2, 0x58}, {0x11, 0}, {0x86, 0}}},
  };
  return cases;
}
}  // namespace

TEST(SoundUnit, TranslatedRestRunsCompiledWithoutTheIoGuard) {
  std::vector<uint32_t> ran;
  for (const RequestCase& c : request_cases()) {
    SCOPED_TRACE(c.what);
    Trace a, b;
    run_requests("sound_native", c.requests, true, &a, true);
    run_requests("sound_native", c.requests, false, &b, true);
    ASSERT_TRUE(a.finished);
    ASSERT_TRUE(same_runs(a, b));
    EXPECT_TRUE(a.handovers.empty()) << "hand-over at $" << std::hex << (a.handovers.empty() ? 0 : a.handovers[0]);
    ran.insert(ran.end(), a.compiled_pcs.begin(), a.compiled_pcs.end());
  }
  struct Site {
    uint32_t pc;
    const char* what;
  };
  const Site sites[] = {
      {0x048030, "upload: the wait for $BBAA"},
      {0x048074, "upload: a data byte's echo"},
      {0x0480A7, "upload: the next block's kick"},
      {0x0480C8, "upload: the start kick"},
      {0x0480F9, "upload: the closing pause"},
      {0x0485FC, "request 2 after its echo"},
      {0x048612, "requests $10-$1E after the echo"},
      {0x048639, "requests $80-$FF after the echo"},
      {0x04817E, "transfer: the same song returns"},
      {0x048227, "song data: the stream steps to the next bank"},
      {0x0482CE, "keep scan over all sixteen slots"},
      {0x0482DA, "command $11"},
      {0x048304, "command $FF"},
      {0x048337, "compaction: a kept sample moves down"},
      {0x04838E, "command $22"},
      {0x0483D9, "a missing sample loads"},
      {0x048487, "sample data: the stream steps to the next bank"},
      {0x0483F6, "pointer table entry past the bank edge"},
      {0x04841A, "pointer table entry across the bank edge"},
      {0x0484BF, "the slots after the last loaded one are freed"},
      {0x04850E, "address table entry past the bank edge"},
      {0x048530, "address table entry across the bank edge"},
      {0x0485A3, "parameter words"},
      {0x0485D0, "the closing exchange"},
      {0x0485E0, "the transfer's RTS"},
  };
  for (const Site& s : sites)
    EXPECT_NE(std::find(ran.begin(), ran.end(), s.pc), ran.end()) << s.what << " did not run compiled";
}

// The title's own compiled transfer and handlers entered from a work-RAM data
// bank (see run_requests): every request runs compiled to its RTS, in
// lockstep with the floor, with no hand-over but the upload's at its first
// port read; each wait for an echo loops once.
TEST(SoundUnit, HandlersRunCompiledFromAWorkRamDataBank) {
  for (const RequestCase& c : request_cases()) {
    SCOPED_TRACE(c.what);
    Trace a, b;
    run_requests("main", c.requests, true, &a, true, true);
    run_requests("main", c.requests, false, &b, true, true);
    ASSERT_TRUE(a.finished);
    ASSERT_TRUE(same_runs(a, b));
    EXPECT_EQ(a.handovers, std::vector<uint32_t>{0x048030});
    for (const Request& rq : c.requests) EXPECT_TRUE(ran_compiled(a, handler_of(rq.code))) << int(rq.code);
  }
}

// The same over the sound data in work RAM, each case with a table entry or
// a block across the edge $7E:FFFF at another of its bytes.
TEST(SoundUnit, TransferStreamsAcrossTheBankEdgeCompiled) {
  struct Case {
    const char* what;
    SoundLayout layout;
    std::vector<Request> requests;
  };
  const Case cases[] = {
      {"song 1's entry from $FFFF, song 2's past the edge", {.songs = 0x7EFFFC}, {{1, 1}, {1, 2}}},
      {"song 1's entry from $FFFE", {.songs = 0x7EFFFB}, {{1, 1}}},
      {"song 1's block from $FFFF", {.song1 = 0x7EFFFF}, {{1, 1}}},
      {"song 1's block from $FFFE", {.song1 = 0x7EFFFE}, {{1, 1}}},
      {"song 1's list past the edge", {.lists = 0x7EFFF0}, {{1, 1}}},
      {"song 1's list from $FFFF", {.lists = 0x7EFFDF}, {{1, 1}}},
      {"song 1's list from $FFFE", {.lists = 0x7EFFDE}, {{1, 1}}},
      {"sample 1's pointer from $FFFF", {.pointers = 0x7EFFFC}, {{1, 1}}},
      {"sample 1's block from $FFFF", {.sample1 = 0x7EFFFF}, {{1, 1}}},
      {"sample 1's block from $FFFE", {.sample1 = 0x7EFFFE}, {{1, 1}}},
      {"sample 1's first triple from $FFFF", {.sample1 = 0x7EFFFD}, {{1, 1}}},
      {"sample 1's first triple up to $FFFF", {.sample1 = 0x7EFFFB}, {{1, 1}}},
      {"sample 1's addresses from $FFFF", {.addresses = 0x7EFFFB}, {{1, 1}}},
      {"sample 1's addresses from $FFFD", {.addresses = 0x7EFFF9}, {{1, 1}}},
      {"sample 1's parameter word past the edge", {.parameters = 0x7EFFFF}, {{1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace a, b;
    run_requests("main", c.requests, true, &a, true, true, &c.layout);
    run_requests("main", c.requests, false, &b, true, true, &c.layout);
    ASSERT_TRUE(a.finished);
    ASSERT_TRUE(same_runs(a, b));
    EXPECT_EQ(a.handovers, std::vector<uint32_t>{0x048030});
    EXPECT_EQ(word(a, 0x1E40), 1);
    EXPECT_EQ(word(a, 0x1E42), 2);
  }
}

// Keep, compact and load, run compiled without the I/O guard: resident 2, 3
// and the new list 3, 4. Sample 3 moves from slot 1 to slot 0 (word
// exchanges 0, 1, 2 with its old start, new start and size), command $22
// carries the first free start with counter 3, sample 4 loads into slot 1
// from counter 4; then the address words of 3 and 4 relocated by their slots
// (4's first offset $FFFF wraps), the parameter words and the closing
// exchange. The test console takes a 16-bit port store low byte first.
TEST(SoundUnit, CompactionExchangesCompiled) {
  Trace a, b;
  run_requests("sound_native", {{1, 2}, {4, 3}}, true, &a);
  run_requests("sound_native", {{1, 2}, {4, 3}}, false, &b);
  ASSERT_TRUE(a.finished);
  ASSERT_TRUE(same_runs(a, b));
  EXPECT_TRUE(a.handovers.empty());
  const std::vector<std::pair<int, uint8_t>> want = W({
      {2, 0x51}, {0, 0x04}, {2, 0x52}, {0, 0x05},                          // song 3's two data bytes
      {1, 0x00}, {2, 0x00},                                                // ports 1 and 2 cleared
      {2, 0x03}, {3, 0x30}, {0, 0x00}, {1, 0x00},                          // move: old start $3003
      {2, 0x00}, {3, 0x30}, {0, 0x01}, {1, 0x00},                          // new start $3000
      {2, 0x09}, {3, 0x00}, {0, 0x02}, {1, 0x00},                          // size 9
      {2, 0x09}, {3, 0x30}, {1, 0x22}, {0, 0x03},                          // command $22 at $3009
      {1, 0x41}, {2, 0x42}, {3, 0x43}, {0, 0x04},                          // sample 4
      {2, 0x03}, {3, 0x30}, {0, 0x00}, {1, 0x00},                          // id 3: $3000 + 3
      {2, 0x06}, {3, 0x30}, {0, 0x01}, {1, 0x00},                          //       $3000 + 6
      {2, 0x08}, {3, 0x30}, {0, 0x02}, {1, 0x00},                          // id 4: $3009 + $FFFF
      {2, 0x0B}, {3, 0x30}, {0, 0x03}, {1, 0x00},                          //       $3009 + 2
      {2, 0xB3}, {3, 0xB4}, {0, 0x00}, {1, 0x00},                          // parameter word of 3
      {2, 0xB4}, {3, 0xB5}, {0, 0x01}, {1, 0x00},                          // of 4: its low byte is 3's high byte
      {0, 0x02}, {1, 0x00},                                                // closing: two words sent
      {0, 0x00}, {1, 0x00},                                                // ports 0 and 1 idle
  });
  EXPECT_EQ(a.port_writes, want);
  EXPECT_EQ(word(a, 0x1E40), 3);
  EXPECT_EQ(word(a, 0x1E42), 4);
  EXPECT_EQ(word(a, 0x1E44), 0);
  EXPECT_EQ(word(a, 0x1E62), 0x3009);
  EXPECT_EQ(word(a, 0x1E64), 0x300C);
}

// Transfers past the usual sizes, compiled without the I/O guard and in the
// floor: a song data length of 0 sends 65,536 bytes; a list with one id twice,
// one copy resident, loads one more copy; ids of $100 and more index the
// sample pointers by their low byte but are compared whole, so resident id 1
// is not kept for $0101.
TEST(SoundUnit, TransferSizesAndIdsCompiled) {
  struct Case {
    const char* what;
    std::vector<Request> requests;
    size_t song_bytes;                // port-2 writes before the first to port 1
    std::vector<uint16_t> ids, sizes;  // slots 0.., then an empty slot
  };
  const Case cases[] = {
      {"a data length of 0", {{1, 0x1C}}, 65536, {}, {}},
      {"one id twice, one copy resident", {{1, 1}, {1, 0x1D}}, 2, {1, 1}, {6, 6}},
      {"ids past $FF", {{1, 1}, {1, 0x1E}}, 2, {0x0101, 0x0201}, {6, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace a, b;
    run_requests("sound_native", c.requests, true, &a);
    run_requests("sound_native", c.requests, false, &b);
    ASSERT_TRUE(a.finished);
    ASSERT_TRUE(same_runs(a, b));
    EXPECT_TRUE(a.handovers.empty());
    size_t song = 0;
    while (song < a.port_writes.size() && a.port_writes[song].first != 1) ++song;
    size_t port2 = 0;
    for (size_t k = 0; k < song; ++k) port2 += a.port_writes[k].first == 2;
    EXPECT_EQ(port2, c.song_bytes);
    for (size_t k = 0; k <= c.ids.size(); ++k) {
      EXPECT_EQ(word(a, 0x1E40 + 2 * (int)k), k < c.ids.size() ? c.ids[k] : 0) << "id of slot " << k;
      if (k < c.sizes.size()) EXPECT_EQ(word(a, 0x1E80 + 2 * (int)k), c.sizes[k]) << "size of slot " << k;
    }
  }
}
