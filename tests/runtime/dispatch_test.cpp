// The compiled-entry table: lookups by mode, bank mirrors, RAM guards, the
// dispatch of computed targets, program modules and the execution report.
#include "hand_entries.h"
#include "runtime_fixture.h"

#include "lumenforge/base/hashes.h"
#include "lumenforge/runtime/bounce_entry.h"

using namespace rttest;

namespace {

// Counts calls into probe_entry, so a test can tell that a lookup only found the entry from a
// dispatch that ran it. SetUp sets it back to zero for each test.
int s_probe_runs = 0;
int probe_entry(CpuState* cpu) {
  s_probe_runs++;
  (void)cpu;
  return 0;
}
// Does the same as probe_entry without counting. Lookups are compared by function address, so a
// second entry shows which record an answer came from.
int other_entry(CpuState*) { return 0; }

class Dispatch : public RuntimeTest {
 protected:
  // The base fixture's boot runs first, so each test starts on a booted machine and then installs
  // the tables it needs.
  void SetUp() override {
    boot();
    s_probe_runs = 0;
  }
};

// The four slots of a record are indexed by m * 2 + x: M0X0, M0X1, M1X0, M1X1. $00:8100 fills slot
// 2 only, so m=1, x=0 finds it, while m=0, x=0 and m=1, x=1 do not.
TEST_F(Dispatch, LookupHonoursTheModeAndTheMirror) {
  // The fourth value of a record is its return offset, which is 2 for $00:8200 here. $00:9000 is
  // listed with no function at all, and the cases below expect it to count as having no entry.
  static const CompiledEntryRecord table[] = {
      {0x008100, 0, {nullptr, nullptr, probe_entry, nullptr}, 0, 0},
      {0x008200, 0, {probe_entry, nullptr, nullptr, nullptr}, 2, 0},
      {0x009000, 0, {nullptr, nullptr, nullptr, nullptr}, 0, 0},
  };
  compiled_tables_install(table, 3, nullptr, 0);
  struct Case {
    uint32_t target;
    uint8_t m, x;
    bool want;
  };
  // The mode is checked through the mirror too: $80:8200 reaches the record of $00:8200, which has
  // only M0X0, so m=1 finds nothing. $00:8101 shows that an address inside a routine is no match
  // for its start.
  const Case cases[] = {
      {0x008100, 1, 0, true},  {0x008100, 0, 0, false}, {0x008100, 1, 1, false},
      {0x808100, 1, 0, true},  // LoROM: $80:8100 maps the same ROM byte as $00:8100
      {0x008200, 0, 0, true},  {0x808200, 1, 0, false}, {0x009000, 1, 0, false},
      {0x008101, 1, 0, false},
  };
  for (const Case& c : cases) {
    g_cpu.m = c.m;
    g_cpu.x = c.x;
    EXPECT_EQ(has_compiled_entry(&g_cpu, c.target), c.want) << std::hex << c.target << " m" << int(c.m) << "x" << int(c.x);
  }
  // The offset is also found through the mirror, and an address with no record on either side
  // gives 0.
  EXPECT_EQ(compiled_entry_return_offset(0x808200), 2);
  EXPECT_EQ(compiled_entry_return_offset(0x008300), 0);
  EXPECT_TRUE(same_routine_address(0x008100, 0x808100));
  // Bank $01 holds a different 32 KiB of the ROM than bank $00, so an equal low address is not
  // enough. Only the banks that differ in bit 7 are treated as the same routine.
  EXPECT_FALSE(same_routine_address(0x008100, 0x018100));
  // Bank $7E is work RAM, and $FE is not another view of it, so flipping bit 7 must not be tried
  // there.
  EXPECT_FALSE(bank_mirror_equivalent(0x7E2000));
}

// The record lies in bank $00 but the jump names bank $80. PB must follow the jump, since the
// guest can read its own program bank, and it must not be taken from the record that was found.
TEST_F(Dispatch, MirrorDispatchGivesPbTheBankJumpedTo) {
  static const CompiledEntryRecord table[] = {{0x008100, 0, {nullptr, nullptr, probe_entry, nullptr}, 0, 0}};
  compiled_tables_install(table, 1, nullptr, 0);
  g_cpu.PB = 0x00;
  EXPECT_EQ(dispatch_compiled_entry(&g_cpu, 0x808100, 0x01F2, 0x008000), 0);
  EXPECT_EQ(s_probe_runs, 1);
  EXPECT_EQ(g_cpu.PB, 0x80);
  // d receives the dispatches that reached an entry and m the misses. A hit through the mirror
  // counts as a full dispatch.
  uint64_t d = 0, m = 0;
  dispatch_counters_get(&d, &m);
  EXPECT_EQ(d, 1u);
  EXPECT_EQ(m, 0u);
}

// A jump or return to an address the table does not list is guest code too:
// unless it is exactly where the waiting call site goes on, it runs in the
// interpreter floor rather than being skipped as a completed return.
TEST_F(Dispatch, UnlistedTargetRunsInTheInterpreterUnlessItIsTheWaitingReturn) {
  static const CompiledEntryRecord table[] = {{0x008100, 0, {nullptr, nullptr, probe_entry, nullptr}, 0, 0}};
  struct Case {
    const char* what;
    bool record;        // the waiting call site keeps a continuation record
    uint32_t recorded;  // ... for this address
    bool runs;          // the code at $9E00 (INC $30; RTS) runs
    uint16_t s_after;
  };
  // The target is $9E00 in each case. A record for $8303 does not match it, so the code runs. A
  // record for $9E00 matches and nothing runs. With no record the target is taken as a return as
  // well.
  const Case cases[] = {
      {"another address is waited for", true, 0x008303, true, 0x01F2},
      {"the waited-for return", true, 0x009E00, false, 0x01F4},
      {"no record: as a return", false, 0, false, 0x01F4},
  };
  for (const Case& c : cases) {
    // Booting again for each case clears what the last one left, so that $30 counts only this
    // case's INC and the unlisted count starts from zero.
    boot();
    compiled_tables_install(table, 1, nullptr, 0);
    g_cpu.host_return_valid = 2;
    // Stands in for a compiled caller that is still waiting on the host stack. The continuation
    // record below adds where that caller goes on and with which stack pointer.
    recomp_stack_push("waiting");
    if (c.record) call_continuation_push(c.recorded, 0x01F4);
    // The two outcomes leave different stack pointers. If the code runs, its RTS pulls two bytes
    // and S goes from $01F0 to $01F2. If the target is taken as a return, S ends at $01F4, the
    // value handed to the dispatch.
    g_cpu.S = 0x01F0;
    testing::internal::CaptureStderr();
    int r = dispatch_compiled_entry(&g_cpu, 0x009E00, 0x01F4, 0x008000);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, 0) << c.what;
    EXPECT_EQ(g_ram[0x30], c.runs ? 1 : 0) << c.what;
    EXPECT_EQ(g_cpu.S, c.s_after) << c.what;
    // The unlisted count rises only when the interpreter ran the target, while the miss count
    // below is 1 in all three cases, because the table had no entry either way.
    EXPECT_EQ(dispatch_unlisted_count(), c.runs ? 1u : 0u) << c.what;
    EXPECT_EQ(err, "") << c.what;
    uint64_t d = 0, m = 0;
    dispatch_counters_get(&d, &m);
    EXPECT_EQ(m, 1u) << c.what;
    // The record is popped only if it was pushed. Both stacks are emptied by hand so that the next
    // case does not see this one's waiting caller.
    if (c.record) call_continuation_pop();
    recomp_stack_clear();
  }
}

// A listed address without functions differs from an unlisted one: the target is interpreted with
// no waiting record involved, and the unlisted count stays 0. The policy text also keeps them
// apart, giving missing_exact_variant here and missing_entry for an address with no record.
TEST_F(Dispatch, RecordWithoutEntriesRunsTheTargetInTheInterpreter) {
  static const CompiledEntryRecord table[] = {{0x009E00, 0, {nullptr, nullptr, nullptr, nullptr}, 0, 0}};
  compiled_tables_install(table, 1, nullptr, 0);
  g_cpu.S = 0x01F0;
  EXPECT_EQ(dispatch_compiled_entry(&g_cpu, 0x009E00, 0x01F4, 0x008000), 0);
  EXPECT_EQ(g_ram[0x30], 1);
  EXPECT_EQ(dispatch_unlisted_count(), 0u);
  EXPECT_EQ(compiled_entry_available_check_policy(0x009E00, MODE_M1X0), std::string("missing_exact_variant"));
}

// Code in work RAM can be overwritten, so an entry there is usable only while the RAM bytes match
// its guard. hand_guards covers $7E:2000 alone, which leaves $7E:3000 as the listed entry without
// a guard.
TEST_F(Dispatch, RamGuardsAndTheirReports) {
  static const CompiledEntryRecord table[] = {
      {0x7E2000, 0, {nullptr, nullptr, probe_entry, nullptr}, 0, 0},
      {0x7E3000, 0, {nullptr, nullptr, probe_entry, nullptr}, 0, 0},
  };
  uint32_t g = 0;
  const RamGuardRecord* guards = hand_guards(&g);
  compiled_tables_install(table, 2, guards, g);
  // Offset $2000 of g_ram is $7E:2000. The bytes must be in place before the first lookup, since
  // the guard is compared with what RAM holds.
  memcpy(&g_ram[0x2000], kWramRoutine, sizeof kWramRoutine);
  EXPECT_EQ(ram_guard_check(&g_cpu, 0x7E2000), 0);
  EXPECT_TRUE(has_compiled_entry(&g_cpu, 0x7E2000));
  // When the entry is usable, the answer is the policy's own name rather than a reason for
  // refusal.
  EXPECT_EQ(compiled_entry_available_check_policy(0x7E2000, MODE_M1X0),
            std::string("compiled_entry_available_check_policy"));
  // Changes the last of the five guarded bytes, so a guard that covered only the start of the
  // routine would fail here.
  g_ram[0x2004] = 0x60;
  EXPECT_EQ(compiled_entry_available_check_policy(0x7E2000, MODE_M1X0), std::string("ram_guard_mismatch"));
  testing::internal::CaptureStderr();
  // Nine refusals go one past the eighth, so the output can be checked for lines at 1, 2, 4 and 8
  // and for none at 3 or 9.
  for (int k = 0; k < 9; k++) EXPECT_FALSE(has_compiled_entry(&g_cpu, 0x7E2000));
  // No guard record at all: refused too.
  for (int k = 0; k < 2; k++) EXPECT_FALSE(has_compiled_entry(&g_cpu, 0x7E3000));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(compiled_entry_available_check_policy(0x7E3000, MODE_M1X0), std::string("ram_guard_missing"));
  for (const char* mark : {"[x1]\n", "[x2]\n", "[x4]\n", "[x8]\n"})
    EXPECT_NE(err.find(std::string("running interpreter floor ") + mark), std::string::npos) << mark;
  EXPECT_EQ(err.find("[x3]"), std::string::npos);
  EXPECT_EQ(err.find("[x9]"), std::string::npos);
  // The second refusal of $7E:3000 is reported as x2 although $7E:2000 was refused nine times
  // before it, so the repeats are counted for each address.
  EXPECT_NE(err.find("[ram-guard] $7E3000 has an AOT body but no guard record; refusing to bounce, running "
                     "interpreter floor [x2]"),
            std::string::npos);
  EXPECT_EQ(compiled_entry_available_check_policy(0x7E4000, MODE_M1X0), std::string("missing_entry"));
}

// The bounce's one lookup answers what the three it stands for answer: the
// entry for the mode at the target or else at its mirror, and the return
// offset of the target's record or else its mirror's.
TEST_F(Dispatch, BounceLookupEqualsTheSeparateLookups) {
  // The pair $00:8400 and $80:8400 splits the answer: the target's own record has no function but
  // offset 1, and its mirror has other_entry with offset 3. $00:8500 has no record at all, so both
  // function and offset come from $80:8500.
  static const CompiledEntryRecord table[] = {
      {0x008100, 0, {nullptr, nullptr, probe_entry, nullptr}, 0, 0},
      {0x008200, 0, {probe_entry, nullptr, nullptr, other_entry}, 2, 0},
      {0x008400, 0, {nullptr, nullptr, nullptr, nullptr}, 1, 0},  // a record whose mirror has the entry
      {0x7E2000, 0, {nullptr, nullptr, probe_entry, nullptr}, 0, 0},
      {0x7E3000, 0, {nullptr, nullptr, probe_entry, nullptr}, 0, 0},
      {0x7F2000, 0, {nullptr, nullptr, probe_entry, nullptr}, 0, 0},  // no guard record: refused
      {0x808400, 0, {nullptr, nullptr, other_entry, nullptr}, 3, 0},
      {0x808500, 0, {nullptr, other_entry, probe_entry, nullptr}, 2, 0},
      {0xC08100, 0, {probe_entry, probe_entry, probe_entry, probe_entry}, 1, 0},  // $40:8100's mirror maps other ROM
  };
  uint32_t g = 0;
  const RamGuardRecord* guards = hand_guards(&g);
  compiled_tables_install(table, 9, guards, g);
  // The list holds both sides of the mirrored pairs, addresses with no record, and $FE:2000 and
  // $FF:2000, which differ from the work RAM banks only in bit 7.
  const uint32_t targets[] = {0x008100, 0x808100, 0x008200, 0x808200, 0x008400, 0x808400, 0x008500,
                              0x808500, 0x008600, 0x7E2000, 0x7E3000, 0x7F2000, 0xFE2000, 0xFF2000,
                              0x018100, 0x408100, 0xC08100};
  testing::internal::CaptureStderr();
  for (bool guard_matches : {true, false}) {
    memcpy(&g_ram[0x2000], kWramRoutine, sizeof kWramRoutine);
    // Spoils the last guarded byte on the second pass, so the sweep also compares the answers
    // while the guard refuses $7E:2000.
    if (!guard_matches) g_ram[0x2004] ^= 0xFF;
    for (uint32_t t : targets) {
      for (int mode = 0; mode < 4; mode++) {
        // Unpacks the slot number into the flags: mode 2 gives m=1, x=0, and mode 3 gives m=1,
        // x=1.
        g_cpu.m = (uint8_t)(mode >> 1);
        g_cpu.x = (uint8_t)(mode & 1);
        // Builds the expected answer from the single lookups. The target comes first, and the
        // mirror is tried only when the target gave nothing and its bank has a true mirror.
        CompiledEntryFn want = compiled_entry_for_mode(&g_cpu, t);
        if (!want && bank_mirror_equivalent(t)) want = compiled_entry_for_mode(&g_cpu, t ^ 0x800000);
        // $EE is no offset used in the table, so a lookup that left the offset unwritten would
        // show up.
        uint8_t offset = 0xEE;
        // Twice: the second answer may come from what the first remembered.
        for (int again = 0; again < 2; again++) {
          CompiledEntryFn got = compiled_entry_for_bounce(&g_cpu, t, &offset);
          EXPECT_EQ(got, want) << std::hex << t << " mode " << mode << " guard " << guard_matches;
          EXPECT_EQ(got != nullptr, has_compiled_entry(&g_cpu, t)) << std::hex << t << " mode " << mode;
          EXPECT_EQ(offset, compiled_entry_return_offset(t)) << std::hex << t << " mode " << mode;
          uint8_t long_offset = 0xEE;
          EXPECT_EQ(compiled_entry_for_bounce_long(&g_cpu, t, &long_offset), got) << std::hex << t;
          EXPECT_EQ(long_offset, offset) << std::hex << t;
        }
      }
    }
  }
  // Drops the refusal messages, because the sweep checks results and not text.
  testing::internal::GetCapturedStderr();
  // Other tables at the same addresses: nothing remembered from the first.
  static const CompiledEntryRecord other[] = {
      {0x008100, 0, {nullptr, nullptr, other_entry, nullptr}, 3, 0},
      {0x808600, 0, {nullptr, nullptr, probe_entry, nullptr}, 1, 0},
  };
  g_cpu.m = 1;
  g_cpu.x = 0;
  uint8_t first = 0;
  // These two lookups prime what may be remembered, one with a hit and one with a miss. After the
  // new tables go in, the hit must change to other_entry and the miss must become probe_entry
  // through $80:8600.
  ASSERT_EQ(compiled_entry_for_bounce(&g_cpu, 0x008100, &first), &probe_entry);
  ASSERT_EQ(compiled_entry_for_bounce(&g_cpu, 0x008600, &first), nullptr);
  compiled_tables_install(other, 2, nullptr, 0);
  uint8_t second = 0;
  EXPECT_EQ(compiled_entry_for_bounce(&g_cpu, 0x008100, &second), &other_entry);
  EXPECT_EQ(second, 3);
  EXPECT_EQ(compiled_entry_for_bounce(&g_cpu, 0x008600, &second), &probe_entry);
  EXPECT_EQ(second, 1);
  compiled_tables_install(table, 9, guards, g);
  // Spot checks of the table: the mirror's entry under the target's offset.
  g_cpu.m = 1;
  g_cpu.x = 0;
  uint8_t offset = 0;
  // $00:8400 gives the mirror's function with its own offset 1, not the mirror's 3.
  EXPECT_EQ(compiled_entry_for_bounce(&g_cpu, 0x008400, &offset), &other_entry);
  EXPECT_EQ(offset, 1);
  EXPECT_EQ(compiled_entry_for_bounce(&g_cpu, 0x008500, &offset), &probe_entry);
  EXPECT_EQ(offset, 2);
  // The found entry runs with the call kind and is counted as a dispatch.
  dispatch_counters_reset();
  EXPECT_EQ(interp_bounce_to_entry(&g_cpu, compiled_entry_for_bounce(&g_cpu, 0x008100, &offset), 3), 0);
  // The count is still zero before the bounce, although many lookups returned probe_entry, so
  // looking up never runs an entry.
  EXPECT_EQ(s_probe_runs, 1);
  EXPECT_EQ(g_cpu.host_return_valid, 3);
  uint64_t d = 0, m = 0;
  dispatch_counters_get(&d, &m);
  EXPECT_EQ(d, 1u);
  EXPECT_EQ(m, 0u);
}

// The last argument ends up in host_return_valid, where the entry can see how it was called.
TEST_F(Dispatch, BounceSetsTheCallKind) {
  static const CompiledEntryRecord table[] = {{0x008100, 0, {nullptr, nullptr, probe_entry, nullptr}, 0, 0}};
  compiled_tables_install(table, 1, nullptr, 0);
  EXPECT_EQ(interp_bounce_to_compiled(&g_cpu, 0x808100, 3), 0);
  EXPECT_EQ(s_probe_runs, 1);
  EXPECT_EQ(g_cpu.host_return_valid, 3);
  // No record exists for $00:8400, yet the bounce still returns 0. Only the miss counter tells the
  // two outcomes apart.
  EXPECT_EQ(interp_bounce_to_compiled(&g_cpu, 0x008400, 2), 0);
  uint64_t d = 0, m = 0;
  dispatch_counters_get(&d, &m);
  EXPECT_EQ(d, 1u);
  EXPECT_EQ(m, 1u);
}

TEST_F(Dispatch, ModuleRegistryRefusesBadAndDuplicateModules) {
  // Starts from an empty registry, since the counts and the full limit below depend on the number
  // of modules already held.
  program_module_registry_reset();
  static const CompiledEntryRecord table[] = {{0x008100, 0, {nullptr, nullptr, probe_entry, nullptr}, 0, 0}};
  static ProgramModule main_module = {"main", "", table, 1, nullptr, 0, 0, {}, "", "", nullptr, 0};
  // A separate object with the same id, so its refusal shows that duplicates are found by id and
  // not by address.
  static ProgramModule again = main_module;
  static ProgramModule no_id = {nullptr, "", nullptr, 0, nullptr, 0, 0, {}, "", "", nullptr, 0};
  // The registry hands back the registered pointer itself, as the search for m3 shows, so modules
  // and their id strings must outlive the registration. That is why they are static.
  static ProgramModule extra[16];
  static char ids[16][8];
  testing::internal::CaptureStderr();
  EXPECT_TRUE(program_module_register(&main_module));
  EXPECT_FALSE(program_module_register(&again));
  EXPECT_FALSE(program_module_register(&no_id));
  EXPECT_FALSE(program_module_register(nullptr));
  for (int k = 0; k < 16; k++) {
    snprintf(ids[k], sizeof ids[k], "m%d", k);
    extra[k] = main_module;
    extra[k].id = ids[k];
    // main takes one of the 16 slots, so m0 to m14 fit and m15, the seventeenth module, is turned
    // away.
    EXPECT_EQ(program_module_register(&extra[k]), k < 15) << k;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[program-module] duplicate module id 'main'"), std::string::npos);
  EXPECT_NE(err.find("[program-module] refusing a module with no id"), std::string::npos);
  EXPECT_NE(err.find("[program-module] registry full (16); module 'm15' dropped"), std::string::npos);
  EXPECT_EQ(program_module_count(), 16u);
  EXPECT_EQ(program_module_find("m3"), &extra[3]);
  EXPECT_EQ(program_module_find(nullptr), nullptr);
  // The generated program's own tables apply while no module is active.
  EXPECT_TRUE(has_compiled_entry(&g_cpu, 0x008100));
  program_module_activate(&extra[0]);
  EXPECT_EQ(program_module_active(), &extra[0]);
  // Activating null leaves no module active, and the lookup falls back to the registered program's
  // tables.
  program_module_activate(nullptr);
  EXPECT_TRUE(has_compiled_entry(&g_cpu, 0x008100));
  program_module_registry_reset();
  // Resetting the registry also takes the tables out of use, so no entry of a forgotten module can
  // be found.
  EXPECT_FALSE(has_compiled_entry(&g_cpu, 0x008100));
}

// A ROM address maps to an image offset only inside the loaded image: the
// padding of a buffer rounded up to a power of two is no image byte.
TEST_F(Dispatch, RomBytesMapOnlyToTheLoadedImage) {
  std::vector<uint8_t> image = routines_rom();
  image.resize(0x18000, 0xEA);  // 96 KiB, held in a 128 KiB buffer
  boot(image);
  struct Case {
    uint32_t addr, offset, count;
    bool mapped;
  } const cases[] = {
      {0x008000, 0x0000, 1, true},   {0x018000, 0x8000, 4, true},  {0x02FFFC, 0x17FFC, 4, true},
      {0x038000, 0x18000, 1, false}, {0x008000, 0x0001, 1, false}, {0x008000, 0x0000, 0, false},
      {0x008000, 0x0000, 5, false},  {0x02FFFE, 0x17FFE, 3, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rom_bytes_at_offset(c.addr, c.offset, c.count), c.mapped)
        << std::hex << c.addr << " " << c.offset << " " << c.count;
}

// Both the size and the SHA-256 of the whole image must agree. One flipped bit, a size short by
// one, a module with size 0 and a null module are each refused.
TEST_F(Dispatch, ModuleMatchesOnlyItsImage) {
  const std::vector<uint8_t>& rom = routines_rom();
  ProgramModule m = {"x", "", nullptr, 0, nullptr, 0, (uint32_t)rom.size(), {}, "", "", nullptr, 0};
  sha256_compute(rom.data(), rom.size(), m.image_sha256);
  EXPECT_TRUE(program_module_matches_image(&m, rom.data(), (uint32_t)rom.size()));
  std::vector<uint8_t> other = rom;
  other[100] ^= 1;
  EXPECT_FALSE(program_module_matches_image(&m, other.data(), (uint32_t)other.size()));
  EXPECT_FALSE(program_module_matches_image(&m, rom.data(), (uint32_t)rom.size() - 1));
  m.image_size = 0;
  EXPECT_FALSE(program_module_matches_image(&m, rom.data(), 0));
  EXPECT_FALSE(program_module_matches_image(nullptr, rom.data(), (uint32_t)rom.size()));
}

// The generated program's entries run only over the image they came from: a
// changed byte leaves the game to the interpreter floor.
TEST_F(Dispatch, CompiledEntriesHoldToTheirImage) {
  program_module_registry_reset();
  const std::vector<uint8_t>& rom = routines_rom();
  static const CompiledEntryRecord table[] = {{0x008100, 0, {nullptr, nullptr, probe_entry, nullptr}, 0, 0}};
  static ProgramModule main_module = {"main", "", table, 1, nullptr, 0, 0, {}, "", "", nullptr, 0};
  // Size and hash are filled in at run time because the test image is built by a function. Both
  // must be set before the module is registered and held to an image.
  main_module.image_size = (uint32_t)rom.size();
  sha256_compute(rom.data(), rom.size(), main_module.image_sha256);
  ASSERT_TRUE(program_module_register(&main_module));
  std::vector<uint8_t> changed = rom;
  // The changed byte lies far from the routine at $00:8100, whose offset is $0100. The entry is
  // still withdrawn, because the hash covers the whole image.
  changed[0x7FF0] ^= 0x01;
  EXPECT_FALSE(program_module_hold_to_image(changed.data(), (uint32_t)changed.size()));
  EXPECT_FALSE(has_compiled_entry(&g_cpu, 0x008100));
  // The bounce reports no error but leaves the probe unrun, so the caller carries on in the
  // interpreter.
  EXPECT_EQ(interp_bounce_to_compiled(&g_cpu, 0x008100, 2), 0);
  EXPECT_EQ(s_probe_runs, 0);
  // A refusal is not final: holding the same module to the right image brings its entries back.
  EXPECT_TRUE(program_module_hold_to_image(rom.data(), (uint32_t)rom.size()));
  EXPECT_TRUE(has_compiled_entry(&g_cpu, 0x008100));
  // Nothing to hold: a build without compiled entries.
  program_module_registry_reset();
  EXPECT_TRUE(program_module_hold_to_image(changed.data(), (uint32_t)changed.size()));
}

TEST_F(Dispatch, FloorFallbacksPrintAtFirstAndEvery256th) {
  testing::internal::CaptureStderr();
  // The count can already be above zero when this test starts, so the loop runs up to a total of
  // 520 and the exact lines are checked only when it began at zero.
  uint32_t base = floor_fallback_count();
  for (uint32_t k = base; k < 520; k++) floor_fallback_note(k == base ? nullptr : "dsp");
  std::string err = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  // Counts each occurrence of the marker. The p++ steps past the match just found, without which
  // the search would find it forever.
  for (size_t p = 0; (p = err.find("[execution_mode] FALLBACK to floor:", p)) != std::string::npos; p++) lines++;
  EXPECT_EQ(floor_fallback_count(), 520u);
  if (base == 0) {
    EXPECT_EQ(lines, 10u);  // 1..8, 256, 512
    EXPECT_NE(err.find("FALLBACK to floor: (unnamed) (total 1)"), std::string::npos);
    EXPECT_NE(err.find("FALLBACK to floor: dsp (total 512)"), std::string::npos);
  }
  EXPECT_EQ(std::string(execution_path_name(3)), "verify");
  // A number with no path of its own is named off.
  EXPECT_EQ(std::string(execution_path_name(9)), "off");
  EXPECT_TRUE(execution_path_is_off_or_verify(0));
  EXPECT_FALSE(execution_path_is_off_or_verify(1));
}

}  // namespace
