// Single-instruction reference suite for the 65816: every test of every file
// loads the initial state into a flat 16 MiB bus, runs one instruction and
// compares registers, flags, memory, the cycle count and the order, kind,
// address and value of every valid bus access the interpreter presents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lumenforge/cpu/interp_cpu.h"
#include "support/gz_file.h"
#include "support/json_lite.h"
#include "support/testdata.h"

using testsupport::Json;

namespace {

struct BusEvent {
  uint32_t address;
  uint8_t value;
  bool write;
};

struct FlatBus {
  std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24, 0);
  std::vector<BusEvent> log;
};

uint8_t flat_read(void* owner, uint32_t a) {
  FlatBus* b = static_cast<FlatBus*>(owner);
  uint8_t v = b->mem[a & 0xFFFFFF];
  b->log.push_back({a, v, false});
  return v;
}

void flat_write(void* owner, uint32_t a, uint8_t v) {
  FlatBus* b = static_cast<FlatBus*>(owner);
  b->mem[a & 0xFFFFFF] = v;
  b->log.push_back({a, v, true});
}

// Places where this interpreter deliberately differs from the chip. Each
// returns true when it adjusted the expected final state of a test.
//
// TCS and TXS copy all 16 bits into S also in emulation mode, where the chip
// forces the high byte to $01: this CPU keeps the transfer plain in both
// modes. Pushes and pulls still keep S in page $01 while e = 1.
bool known_difference(const std::string& file, const Json& initial, int64_t* expected_s) {
  if (initial.int_of("e") != 1) return false;
  uint16_t s;
  if (file == "1b.e")
    s = (uint16_t)initial.int_of("a");
  else if (file == "9a.e")
    s = (uint16_t)initial.int_of("x");
  else
    return false;
  if (*expected_s == s) return false;
  *expected_s = s;
  return true;
}

struct FileResult {
  int total = 0;
  int passed = 0;
  int known = 0;
  std::vector<std::string> first_failures;
};

std::string hex(int64_t v) {
  char b[24];
  snprintf(b, sizeof b, "$%llX", (unsigned long long)v);
  return b;
}

void run_test(const std::string& file, const Json& t, FlatBus* bus, InterpCpu* cpu, FileResult* res) {
  const Json* init = t.get("initial");
  const Json* fin = t.get("final");
  const Json* cycles = t.get("cycles");
  ASSERT_TRUE(init && fin && cycles);
  const Json* ram0 = init->get("ram");
  const Json* ram1 = fin->get("ram");
  for (size_t k = 0; k < ram0->size(); k++) bus->mem[(*ram0)[k][0].i & 0xFFFFFF] = (uint8_t)(*ram0)[k][1].i;

  cpu->A = (uint16_t)init->int_of("a");
  cpu->X = (uint16_t)init->int_of("x");
  cpu->Y = (uint16_t)init->int_of("y");
  cpu->S = (uint16_t)init->int_of("s");
  cpu->PC = (uint16_t)init->int_of("pc");
  cpu->D = (uint16_t)init->int_of("d");
  cpu->PB = (uint8_t)init->int_of("pbr");
  cpu->DB = (uint8_t)init->int_of("dbr");
  cpu->e = (uint8_t)init->int_of("e");
  cpu->irq_pending = cpu->nmi_pending = cpu->waiting = cpu->stopped = 0;
  // Loading P is a flag write: in emulation mode it puts S in page $01.
  interp_write_flags(cpu, (uint8_t)init->int_of("p"));

  bus->log.clear();
  uint32_t cyc = interp_step(cpu);

  std::string why;
  auto check = [&](const char* what, int64_t got, int64_t want) {
    if (got != want && why.size() < 400) why += std::string(" ") + what + "=" + hex(got) + " want " + hex(want);
  };
  int64_t want_s = fin->int_of("s");
  bool known = known_difference(file, *init, &want_s);
  check("A", cpu->A, fin->int_of("a"));
  check("X", cpu->X, fin->int_of("x"));
  check("Y", cpu->Y, fin->int_of("y"));
  check("S", cpu->S, want_s);
  check("PC", cpu->PC, fin->int_of("pc"));
  check("D", cpu->D, fin->int_of("d"));
  check("PB", cpu->PB, fin->int_of("pbr"));
  check("DB", cpu->DB, fin->int_of("dbr"));
  check("P", interp_pack_flags(cpu), fin->int_of("p"));
  check("E", cpu->e, fin->int_of("e"));
  for (size_t k = 0; k < ram1->size(); k++) {
    uint32_t a = (uint32_t)(*ram1)[k][0].i & 0xFFFFFF;
    if (bus->mem[a] != (uint8_t)(*ram1)[k][1].i) {
      char b[64];
      snprintf(b, sizeof b, " mem[%06X]=%02X want %02X", a, bus->mem[a], (unsigned)(*ram1)[k][1].i);
      why += b;
    }
  }
  check("cycles", cyc, (int64_t)cycles->size());

  // Valid bus cycles (VDA or VPA) are the ones the callbacks see.
  size_t seen = 0;
  for (size_t k = 0; k < cycles->size(); k++) {
    const Json& cy = (*cycles)[k];
    const std::string& flags = cy[2].str;
    if (flags.size() < 4 || (flags[0] == '-' && flags[1] == '-')) continue;
    bool write = flags[3] == 'w';
    if (seen >= bus->log.size()) {
      why += " missing bus access " + hex(cy[0].i);
      seen++;
      break;
    }
    const BusEvent& ev = bus->log[seen++];
    if (ev.address != (uint32_t)cy[0].i || ev.write != write ||
        (!cy[1].is_null() && ev.value != (uint8_t)cy[1].i)) {
      char b[96];
      snprintf(b, sizeof b, " bus#%zu %c%06X=%02X want %c%06X=%02X", seen - 1, ev.write ? 'w' : 'r', ev.address,
               ev.value, write ? 'w' : 'r', (unsigned)cy[0].i, cy[1].is_null() ? 0u : (unsigned)cy[1].i);
      why += b;
      break;
    }
  }
  if (seen < bus->log.size()) why += " extra bus accesses: " + std::to_string(bus->log.size() - seen);

  res->total++;
  if (why.empty()) {
    res->passed++;
    if (known) res->known++;
  } else if (res->first_failures.size() < 5) {
    res->first_failures.push_back(t.get("name")->str + ":" + why);
  }

  // Leave the bus clean for the next test.
  for (size_t k = 0; k < ram0->size(); k++) bus->mem[(*ram0)[k][0].i & 0xFFFFFF] = 0;
  for (const BusEvent& ev : bus->log) bus->mem[ev.address & 0xFFFFFF] = 0;
}

// The suite's files present in the shared reference data (a missing one fails).
const char* const kFiles[] = {
    "08.e", "09.e", "0a.e", "0a.n", "18.e", "18.n", "1a.e", "1a.n", "1b.e", "1b.n", "29.e", "2a.e",
    "2a.n", "38.e", "38.n", "3a.e", "3a.n", "3b.e", "3b.n", "42.e", "42.n", "48.e", "49.e", "4a.e",
    "4a.n", "4b.e", "58.e", "58.n", "5a.e", "5b.e", "5b.n", "69.e", "6a.e", "6a.n", "78.e", "78.n",
    "7b.e", "7b.n", "88.e", "88.n", "89.e", "8a.e", "8a.n", "8b.e", "98.e", "98.n", "9a.e", "9a.n",
    "9b.e", "9b.n", "a0.e", "a2.e", "a8.e", "a8.n", "a9.e", "aa.e", "aa.n", "b8.e", "b8.n", "ba.e",
    "ba.n", "bb.e", "bb.n", "c0.e", "c8.e", "c8.n", "c9.e", "ca.e", "ca.n", "d8.e", "d8.n", "da.e",
    "e0.e", "e8.e", "e8.n", "e9.e", "ea.e", "ea.n", "eb.e", "eb.n", "f8.e", "f8.n", "fb.e", "fb.n",
};

class Sst65816 : public ::testing::TestWithParam<const char*> {};

TEST_P(Sst65816, EveryTestOfTheFilePasses) {
  const std::string file = GetParam();
  std::string path = testsupport::shared_path("testdata/sst-65816/" + file + ".json.gz");
  std::string text, err;
  ASSERT_TRUE(testsupport::read_gz_file(path, &text, &err)) << err;
  Json root;
  ASSERT_TRUE(testsupport::json_parse(text, &root, &err)) << err;
  ASSERT_EQ(root.kind, Json::Array);
  ASSERT_GT(root.size(), 0u);

  static FlatBus bus;
  InterpCpu* cpu = interp_create(&bus, flat_read, flat_write);
  ASSERT_NE(cpu, nullptr);
  interp_set_brk_report(cpu, false);
  FileResult res;
  for (size_t k = 0; k < root.size(); k++) run_test(file, root[k], &bus, cpu, &res);
  interp_free(cpu);

  std::string detail;
  for (const std::string& f : res.first_failures) detail += "\n  " + f;
  EXPECT_EQ(res.passed, res.total) << file << ": passed " << res.passed << " of " << res.total << detail;
  if (res.known) printf("%s: %d tests pass under a marked known difference\n", file.c_str(), res.known);
}

INSTANTIATE_TEST_SUITE_P(Files, Sst65816, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           for (char& ch : n)
                             if (ch == '.') ch = '_';
                           return "op_" + n;
                         });

}  // namespace
