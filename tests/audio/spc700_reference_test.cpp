// The SPC700 core against the single-instruction reference suite: for every
// opcode file, each case loads registers and RAM cells into a flat 64 KB bus,
// runs one instruction and compares registers, PSW, RAM and the cycle count.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lumenforge/audio/apu.h"
#include "support/gz_file.h"
#include "support/json_lite.h"
#include "support/testdata.h"

using testsupport::Json;

namespace {

// Runs one test per opcode, each reading its own gzipped JSON file of cases. A case sets the
// core's registers and RAM, steps a single instruction and compares the resulting state. All cases
// of a file share one Apu, so whatever a case changes has to be reset or overwritten before the
// next one.
class Spc700Reference : public ::testing::TestWithParam<int> {};

void load_cells(Apu* apu, const Json* ram) {
  for (size_t k = 0; k < ram->size(); k++) {
    const Json& cell = (*ram)[k];
    // A cell is an [address, value] pair.
    apu->aram[uint16_t(cell[0].i)] = uint8_t(cell[1].i);
  }
}

TEST_P(Spc700Reference, OpcodeFile) {
  char name[32];
  std::snprintf(name, sizeof name, "testdata/sst-spc700/%02x.json.gz", GetParam());
  std::string path = testsupport::shared_path(name);
  std::string text, error;
  ASSERT_TRUE(testsupport::read_gz_file(path, &text, &error)) << path << ": " << error;
  Json doc;
  ASSERT_TRUE(testsupport::json_parse(text, &doc, &error)) << path << ": " << error;
  ASSERT_EQ(doc.kind, Json::Array);
  ASSERT_GT(doc.size(), 0u);

  Apu* apu = apu_new();
  apu->flat_bus = 1;
  Spc700* s = apu->spc;
  int failures = 0;
  // Counts failed cases, not mismatched fields, and gives up after five so that a broken opcode
  // does not flood the log.
  for (size_t t = 0; t < doc.size() && failures < 5; t++) {
    const Json& c = doc[t];
    const Json* ini = c.get("initial");
    const Json* fin = c.get("final");
    const Json* cycles = c.get("cycles");
    ASSERT_TRUE(ini && fin && cycles);
    std::string tn = c.get("name") ? c.get("name")->str : std::to_string(t);

    // An instruction that halted the core in an earlier case would otherwise keep this one from
    // running.
    s->halted = 0;
    s->pc = uint16_t(ini->int_of("pc"));
    s->a = uint8_t(ini->int_of("a"));
    s->x = uint8_t(ini->int_of("x"));
    s->y = uint8_t(ini->int_of("y"));
    s->sp = uint8_t(ini->int_of("sp"));
    // The core keeps its flags unpacked; they are packed into one byte again for the comparison.
    spc700_unpack_psw(s, uint8_t(ini->int_of("psw")));
    load_cells(apu, ini->get("ram"));

    int got_cycles = spc700_step(s);

    bool ok = true;
    // Records a mismatch without leaving the test, so one case reports all its differing fields
    // and still reaches the RAM clean-up below.
    auto check = [&](const char* what, int64_t want, int64_t got) {
      if (want != got) {
        ADD_FAILURE() << tn << ": " << what << " want " << want << " got " << got;
        ok = false;
      }
    };
    check("pc", fin->int_of("pc"), s->pc);
    check("a", fin->int_of("a"), s->a);
    check("x", fin->int_of("x"), s->x);
    check("y", fin->int_of("y"), s->y);
    check("sp", fin->int_of("sp"), s->sp);
    check("psw", fin->int_of("psw"), spc700_pack_psw(s));
    const Json* fram = fin->get("ram");
    for (size_t k = 0; k < fram->size(); k++) {
      const Json& cell = (*fram)[k];
      char what[32];
      std::snprintf(what, sizeof what, "ram[%04X]", unsigned(cell[0].i));
      check(what, cell[1].i, apu->aram[uint16_t(cell[0].i)]);
    }
    // The suite lists one entry per bus cycle, so the length of the list is the expected count.
    check("cycles", int64_t(cycles->size()), got_cycles);
    if (!ok) failures++;
    // Leave the bus clean for the next case.
    for (size_t k = 0; k < fram->size(); k++) apu->aram[uint16_t((*fram)[k][0].i)] = 0;
    // The initial cells are cleared as well, since the final list need not name the same
    // addresses.
    const Json* iram = ini->get("ram");
    for (size_t k = 0; k < iram->size(); k++) apu->aram[uint16_t((*iram)[k][0].i)] = 0;
  }
  apu_free(apu);
}

// The range excludes its end, giving opcodes $00 to $FF. Parameter 47 opens 2f.json.gz and appears
// as op2F; test names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllOpcodes, Spc700Reference, ::testing::Range(0, 256),
                         [](const ::testing::TestParamInfo<int>& info) {
                           char b[8];
                           std::snprintf(b, sizeof b, "op%02X", info.param);
                           return std::string(b);
                         });

}  // namespace
