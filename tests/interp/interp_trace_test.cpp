// Rings of interpreted execution and their dumps, the bail trace dump and the
// per-process limits of the trace lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lumenforge/cpu/interp_trace.h"

namespace {

// Runs one of the dump functions against a temporary file and returns the text it printed, so that
// tests can compare whole dumps.
std::string dump_to_string(void (*fn)(int, FILE*), int n) {
  FILE* f = tmpfile();
  fn(n, f);
  fflush(f);
  std::string out;
  // A stream opened for update must be repositioned between writing and reading; this also starts
  // the read at the first byte.
  rewind(f);
  char buf[512];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, got);
  fclose(f);
  return out;
}

// The rings and the line limits belong to the process, not to an object, so records from one test
// would otherwise show up in the counts and dumps of the next.
class Rings : public ::testing::Test {
 protected:
  void SetUp() override {
    interp_rings_clear();
    // Without this, lines printed by an earlier test would use up part of the limit that the COP
    // check counts.
    interp_trace_limits_reset();
  }
  void TearDown() override { interp_rings_clear(); }
};

TEST_F(Rings, EdgeRepeatsWithinTheLastEightRecordsAreCounted) {
  interp_edge_record(0x008000, 0x009000, EDGE_CALL, 1, 0x1FF0, 0x20);
  interp_edge_record(0x009010, 0x008003, EDGE_RETURN, 1, 0x1FF2, 0x60);
  // Matches the record two back, so that one is updated in place: its count becomes 2, its first
  // frame stays 1 and its last frame becomes 5. No record is added.
  interp_edge_record(0x008000, 0x009000, EDGE_CALL, 5, 0x1FF0, 0x20);
  ASSERT_EQ(interp_edge_count(), 2u);
  InterpEdgeEntry e;
  ASSERT_TRUE(interp_edge_get(0, &e));
  EXPECT_EQ(e.count, 2u);
  EXPECT_EQ(e.first_frame, 1);
  EXPECT_EQ(e.last_frame, 5);

  // Same pair, other kind: a new record.
  interp_edge_record(0x008000, 0x009000, EDGE_JUMP, 5, 0x1FF0, 0x4C);
  EXPECT_EQ(interp_edge_count(), 3u);

  // Pushed out of the last eight: a new record again.
  for (uint32_t k = 0; k < 8; k++) interp_edge_record(0x100 + k, 0x200, EDGE_BRANCH, 6, 0, 0xD0);
  // The eight branches took indexes 3 to 10, so the call at index 0 is out of reach and this one
  // becomes index 11 with a count of its own.
  interp_edge_record(0x008000, 0x009000, EDGE_CALL, 7, 0x1FF0, 0x20);
  EXPECT_EQ(interp_edge_count(), 12u);
  ASSERT_TRUE(interp_edge_get(11, &e));
  EXPECT_EQ(e.count, 1u);
}

// Long runs of edges from a few sites, past the ring's wrap and across a
// clear, against the rule kept the plain way: look at the last eight records.
TEST_F(Rings, EdgeRecordsFollowTheLastEightRuleOverLongRuns) {
  // Reference model that never drops a record, so it can also tell which indexes the ring must
  // have overwritten.
  struct Model {
    std::vector<InterpEdgeEntry> recs;
    void record(uint32_t from, uint32_t to, int kind, int frame, uint16_t s, uint8_t op) {
      from &= 0xFFFFFF;
      to &= 0xFFFFFF;
      // Searches from the newest record backwards; the second condition stops it while fewer than
      // eight exist.
      for (size_t k = 1; k <= 8 && k <= recs.size(); k++) {
        InterpEdgeEntry& e = recs[recs.size() - k];
        if (e.from == from && e.to == to && e.kind == (uint8_t)kind) {
          // A repeat changes just the count and the last frame. The stack pointer and opcode stay
          // those of the first occurrence.
          e.count++;
          e.last_frame = frame;
          return;
        }
      }
      recs.push_back({from, to, frame, frame, 1, s, (uint8_t)kind, op});
    }
  };
  // (sites, kinds, edges): few sites repeat within eight records, many do not.
  const struct {
    uint32_t sites;
    int kinds;
    int edges;
  } cases[] = {{1, 1, 50}, {3, 2, 400}, {9, 1, 2000}, {12, 3, 40000}, {64, 2, 3000}};
  for (const auto& c : cases) {
    for (int round = 0; round < 2; round++) {  // the second after a clear
      interp_rings_clear();
      Model m;
      // Fixed seeds make a failure repeatable, and adding the round gives the run after the clear
      // a different sequence.
      uint32_t seed = 0x1234567u + c.sites * 77u + (uint32_t)round;
      for (int n = 0; n < c.edges; n++) {
        // Unsigned arithmetic wraps modulo 2^32. The values below are taken from higher bits,
        // because the lowest bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        uint32_t site = (seed >> 8) % c.sites;
        // Kinds start at 1, as 0 has no name in the dumps.
        int kind = 1 + (int)((seed >> 20) % (uint32_t)c.kinds);
        // Bits above 24 are dropped: $1xxxxxx and $xxxxxx are one edge.
        uint32_t from = 0x8000 + site * 3 + ((seed >> 28) & 1 ? 0x1000000u : 0);
        // Sites share targets: 0 and 4 both go to $9000, so a comparison of targets alone would
        // merge different edges.
        uint32_t to = 0x9000 + (site & 3);
        // The stack value differs on each edge, so a ring that refreshed it on a repeat would fail
        // the comparison below.
        interp_edge_record(from, to, kind, n / 16, (uint16_t)n, (uint8_t)site);
        m.record(from, to, kind, n / 16, (uint16_t)n, (uint8_t)site);
      }
      SCOPED_TRACE(testing::Message() << "sites " << c.sites << " kinds " << c.kinds << " round " << round);
      ASSERT_EQ(interp_edge_count(), m.recs.size());
      for (uint64_t k = 0; k < m.recs.size(); k++) {
        InterpEdgeEntry e;
        bool kept = interp_edge_get(k, &e);
        // Indexes count from the last clear and do not shift when the ring wraps. With capacity +
        // 10 records, index 9 is gone and index 10 is the oldest still readable.
        ASSERT_EQ(kept, k + INTERP_EDGE_CAPACITY >= m.recs.size()) << k;
        if (!kept) continue;
        const InterpEdgeEntry& w = m.recs[k];
        ASSERT_TRUE(e.from == w.from && e.to == w.to && e.kind == w.kind && e.count == w.count &&
                    e.first_frame == w.first_frame && e.last_frame == w.last_frame && e.s == w.s && e.op == w.op)
            << "record " << k << ": x" << e.count << " want x" << w.count;
      }
    }
  }
}

TEST_F(Rings, ReadersOnlyReturnRecordsStillKept) {
  // Bit 24 is set on purpose to show that it is dropped. Unlike edges, identical steps are not
  // merged here.
  for (int k = 0; k < INTERP_RECENT_CAPACITY + 10; k++) interp_recent_record(0x1000000u + (uint32_t)k, 3, 0x1FF0, 0xEA);
  EXPECT_EQ(interp_recent_count(), (uint64_t)INTERP_RECENT_CAPACITY + 10);
  InterpRecentEntry r;
  EXPECT_FALSE(interp_recent_get(9, &r));
  ASSERT_TRUE(interp_recent_get(10, &r));
  EXPECT_EQ(r.pc, 10u) << "PCs are kept as 24 bits";
  // An index equal to the count is one past the newest record and must be refused too.
  EXPECT_FALSE(interp_recent_get(INTERP_RECENT_CAPACITY + 10, &r));
}

TEST_F(Rings, RecentDumpPrintsTheLastStepsOldestFirst) {
  interp_recent_record(0x008000, 12, 0x1FF0, 0xA9);
  interp_recent_record(0x008002, 12, 0x1FF0, 0x8D);
  interp_recent_record(0x008005, 13, 0x1FEE, 0x20);
  EXPECT_EQ(dump_to_string(interp_recent, 2),
            "[interp_recent] last 2 interp steps (of 3 total):\n"
            "  f12     $008002 op=8D sp=1FF0\n"
            "  f13     $008005 op=20 sp=1FEE\n");
  // Zero and a number larger than the ring's contents both print all three records.
  EXPECT_NE(dump_to_string(interp_recent, 0).find("last 3 interp steps"), std::string::npos);
  EXPECT_NE(dump_to_string(interp_recent, 99).find("last 3 interp steps"), std::string::npos);
}

TEST_F(Rings, EdgeAndResumeDumpFormats) {
  interp_edge_record(0x008000, 0x009000, EDGE_CALL, 4, 0x1FF0, 0x20);
  interp_edge_record(0x008000, 0x009000, EDGE_CALL, 9, 0x1FF0, 0x20);
  EXPECT_EQ(dump_to_string(interp_edges, 5),
            "[interp_edges] last 1 control transfers (of 1 recorded):\n"
            "  f4     ..9      call     $008000 -> $009000 op=20 sp=1FF0 x2\n");

  interp_resume_record(0x008000, 0x00C123, 7, 0x1FF0, RESUME_DEADLINE, RESUME_KIND_SET, 1, 1);
  // Reason 99 and kind 7 have no names, so the dump must print a question mark for them and still
  // finish the line.
  interp_resume_record(0x00C123, 0x00C200, 8, 0x1FEE, 99, 7, 2, 0);
  EXPECT_EQ(dump_to_string(interp_resume, 64),
            "[interp_resume] last 2 resume-PC writes (of 2 total):\n"
            "  f7      deadline        set            $008000 -> $00C123 sp=1FF0 depth=1 sched=1\n"
            "  f8      ?               ?              $00C123 -> $00C200 sp=1FEE depth=2 sched=0\n");
}

TEST_F(Rings, KindAndReasonNames) {
  EXPECT_STREQ(interp_edge_kind_name(EDGE_ENTRY), "entry");
  EXPECT_STREQ(interp_edge_kind_name(EDGE_COMPILED_CALL), "aot_call");
  EXPECT_STREQ(interp_edge_kind_name(0), "?");
  EXPECT_STREQ(interp_resume_reason_name(RESUME_ROLLBACK), "rollback");
  EXPECT_STREQ(interp_resume_reason_name(RESUME_YIELD_PRIMITIVE), "yield_primitive");
  EXPECT_STREQ(interp_resume_reason_name(16), "?");
  EXPECT_STREQ(interp_resume_kind_name(RESUME_KIND_UNWIND_CONSUME), "unwind_consume");
  EXPECT_STREQ(interp_resume_kind_name(4), "?");
}

// The edge dump gets a quarter of the requested number: 16 gives 4. For 3 the integer quarter
// would be 0, and here 3 edges are expected instead.
TEST_F(Rings, DumpAllShowsAQuarterOfTheEdges) {
  for (uint32_t k = 0; k < 40; k++) {
    interp_recent_record(k, 1, 0, 0xEA);
    // Each edge has its own source address, so none merge and the total stays 40.
    interp_edge_record(k, k + 1, EDGE_BRANCH, 1, 0, 0x80);
  }
  std::string out = dump_to_string(interp_dump_all, 16);
  EXPECT_NE(out.find("[interp_recent] last 16 interp steps (of 40 total):"), std::string::npos);
  EXPECT_NE(out.find("[interp_edges] last 4 control transfers (of 40 recorded):"), std::string::npos);
  EXPECT_NE(out.find("[interp_resume] last 0 resume-PC writes (of 0 total):"), std::string::npos);
  out = dump_to_string(interp_dump_all, 3);
  EXPECT_NE(out.find("[interp_edges] last 3 control transfers"), std::string::npos);
}

TEST_F(Rings, HandOverDumpShowsTheHeadAndTheLastStepsOfTheSpin) {
  InterpTraceEntry head[8];
  // Eight entries are filled but the call passes a count of 3, so the last five must not be
  // printed.
  for (int k = 0; k < 8; k++) head[k] = {0x008000u + (uint32_t)k, (uint8_t)(0xE0 + k)};
  InterpTraceEntry trace[INTERP_STEP_TRACE];
  // Each address encodes its slot, so the printed lines show which part of the ring was read.
  for (int k = 0; k < INTERP_STEP_TRACE; k++) trace[k] = {0x009000u + (uint32_t)k, 0xD0};
  testing::internal::CaptureStderr();
  interp_trace_dump(0x008000, head, 3, trace, 300);
  std::string out = testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(out.rfind("[interp_trace] BAIL entry=$008000 total_steps=300\n[interp_trace] entry path:\n"
                      "    [0] $008000 op=$E0\n    [1] $008001 op=$E1\n    [2] $008002 op=$E2\n"
                      "[interp_trace] last 48 steps (the spin):\n",
                      0),
            0u)
      << out;
  // Steps 252..299 live at trace[252..255] and trace[0..43].
  EXPECT_NE(out.find("    $0090FC op=$D0\n"), std::string::npos);
  // Step 299 is in slot 299 - 256 = 43, address $902B. Slot 44 holds step 44, which is far older
  // than the last 48 and must be absent.
  EXPECT_NE(out.find("    $00902B op=$D0\n"), std::string::npos);
  EXPECT_EQ(out.find("    $00902C op=$D0\n"), std::string::npos);
  size_t lines = 0;
  for (char ch : out) lines += ch == '\n';
  // Two heading lines, three head entries, the spin heading and 48 steps make 54 lines.
  EXPECT_EQ(lines, 2u + 3u + 1u + 48u);
}

TEST_F(Rings, TraceLinesAndTheirLimits) {
  uint8_t bytes[4] = {0xA9, 0x01, 0x8D, 0x00};
  testing::internal::CaptureStderr();
  // No window is watched until a title sets one.
  EXPECT_FALSE(interp_print_c2w(1, 0xC2FC40, 1, 0, 0, 0x7E, 0x1FF0, 0x1234, bytes, nullptr));
  // The two refused calls that follow lie one below the lower bound and one above the upper bound.
  interp_set_c2w_window(0xC2FC40, 0xC2FF00);
  EXPECT_FALSE(interp_print_c2w(1, 0xC2FC3F, 1, 1, 0, 0x7E, 0x1FF0, 0, bytes, nullptr));
  EXPECT_FALSE(interp_print_c2w(1, 0xC2FF01, 1, 1, 0, 0x7E, 0x1FF0, 0, bytes, nullptr));
  EXPECT_TRUE(interp_print_c2w(1, 0xC2FC40, 1, 0, 0, 0x7E, 0x1FF0, 0x1234, bytes, nullptr));
  // A lower bound above the upper one leaves no address inside, which closes the window again.
  interp_set_c2w_window(1, 0);
  std::string out = testing::internal::GetCapturedStderr();
  // With a null last argument, the four register values print as FF.
  EXPECT_EQ(out,
            "[c2w] f=1 pc=$C2FC40 m=1 x=0 e=0 db=$7E sp=$1FF0 a=$1234 b=A9 01 8D 00 r4804=FF r4805=FF r4806=FF "
            "r4807=FF\n");

  InterpTraceEntry trace[INTERP_STEP_TRACE] = {};
  trace[0] = {0x008000, 0xA9};
  trace[1] = {0x008002, 0x02};
  testing::internal::CaptureStderr();
  int printed = 0;
  // The print function reports whether it wrote its line, so the sum gives the number of lines let
  // through: 8 of 10.
  for (int k = 0; k < 10; k++) printed += interp_print_cop(0x008002, 1, 1, 0, 0x1FF0, 0x0001, trace, 2);
  out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, 8);
  // The eight lines have equal arguments, so comparing the first is enough. It lists just the two
  // steps the call says were taken, not the zeroed rest of the trace.
  EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            "[interp_cop] pc=$008002 m=1 x=1 db=$00 sp=$1FF0 a=$0001 prior: $008000/A9 $008002/02\n");

  testing::internal::CaptureStderr();
  interp_print_xce(3, 0x008010, 1, 0, 0x01FF);
  interp_print_dtrace(3, 0x008011, 0x5B, 0x0000, 0x2100, 0x1FF0, 0x1FF0);
  // The line's master_delta is not passed in; it agrees with the bus and internal cycles added
  // together, 30 + 0 = 30.
  interp_print_cyc(3, 0x008012, 0xAD, 4, 4, 30, 0, 1000);
  interp_print_pctrace_post(7, 3, 0x00, 0x8014);
  out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "[xce] f=3 pc=$008010 e=1->0 sp=$01FF\n"
            "[interp_d] f=3 pc=$008011 op=$5B D=$0000->$2100 S=$1FF0->$1FF0\n"
            "[cyc] f=3 pc=$008012 op=$AD cyc=4 bus_xfers=4 bus_master=30 internal=0 master_delta=30 now=1000\n"
            "[pctrace] step=7 post-runOpcode cyc=3 pc=00:8014\n");
}

}  // namespace
