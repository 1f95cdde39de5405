// Mod hooks and operand overrides on a synthetic ROM run by the interpreter,
// guarded patches, and translation tables.
#include <gtest/gtest.h>

#include <cstring>

#include "lumenforge/cpu/cpu_state.h"
#include "lumenforge/frame/frame_driver.h"
#include "lumenforge/frame/frame_run.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/machine/game_info.h"
#include "lumenforge/machine/machine_record.h"
#include "lumenforge/machine/mod_runtime_hooks.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/mods/guarded_patch.h"
#include "lumenforge/mods/mod_hook.h"
#include "lumenforge/mods/mod_operand.h"
#include "lumenforge/mods/xlate.h"
#include "lumenforge/ppu/ppu.h"
#include "lumenforge/runtime/deadlines.h"
#include "mods_fixture.h"
#include "support/rom_image.h"

namespace {

// $00:8000 SEI; CLC; XCE; LDA #$11; STA $7E0010; JML $808010
// $00:8010 LDA #$22; STA $7E0011; NOP x4 (run from bank $80)
// $00:8020 LDA #$33; STA $7E0012        (the hook site, skipped when hooked)
// $00:8030 LDA #$44; STA $7E0013; BRA *
std::vector<uint8_t> patch_rom() {
  // CLC and XCE switch to native mode with 8-bit registers, which is why the LDA immediates are
  // one byte long. The NOPs fill the blocks at $8010 and $8020 to 16 bytes, so execution slides
  // from one into the next and, if nothing redirects it, on to $8030.
  testsupport::RomImage img(testsupport::RomLayout::LoRom, 0x20000);
  img.put(0x008000, {0x78, 0x18, 0xFB, 0xA9, 0x11, 0x8F, 0x10, 0x00, 0x7E, 0x5C, 0x10, 0x80, 0x80});
  img.put(0x008010, {0xA9, 0x22, 0x8F, 0x11, 0x00, 0x7E, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA});
  img.put(0x008020, {0xA9, 0x33, 0x8F, 0x12, 0x00, 0x7E, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA, 0xEA});
  img.put(0x008030, {0xA9, 0x44, 0x8F, 0x13, 0x00, 0x7E, 0x80, 0xFE});
  img.set_reset(0x8000);
  img.finish();
  return img.data;
}

// The hook is a plain function, so the tests steer it and count its calls through globals. SetUp
// resets the count and g_hook_moves_s but not g_hook_result, which a test must set before its hook
// runs.
uint32_t g_hook_calls = 0;
uint32_t g_hook_result = 0;
bool g_hook_moves_s = false;
// The result is the address to continue at, with 0 for no redirection. Lowering S by two imitates
// a hook that leaves a word on the stack.
uint32_t jump_hook(CpuState* cpu, uint32_t) {
  g_hook_calls++;
  if (g_hook_moves_s) cpu->S = uint16_t(cpu->S - 2);
  return g_hook_result;
}
// Targets are written without a bank, while the hook returns a full address: $808030 satisfies
// 8030 for the site in bank $80, $038030 does not.
const uint16_t kTargets[] = {0x8030};
// Both entries name the same LoROM byte, once through bank $80 and once through its mirror in bank
// $00, which lets a test arm two hooks that share a site.
ModHook g_hooks[] = {
    {jump_hook, "jump", {0x808020, 0, 0, 0}, 1, kTargets, 1, 0},
    {jump_hook, "twin", {0x008020, 0, 0, 0}, 1, kTargets, 1, 1},
};
uint8_t g_flags[2] = {0, 0};

class ModPatchingMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_ = patch_rom();
    ASSERT_NE(frame_driver_machine_create(rom_.data(), rom_.size(), "mods"), nullptr);
    g_hook_calls = 0;
    g_hook_moves_s = false;
    ASSERT_TRUE(mod_hook_register_program(g_hooks, 2, g_flags));
  }
  // The registrations live outside the fixture. Without the reset they would pile up from test to
  // test, and the registry limit test counts on finding exactly one program there.
  void TearDown() override {
    mod_hook_reset();
    mod_operand_reset();
    machine_destroy();
    game_info_bind(nullptr);
  }
  std::vector<uint8_t> rom_;
};

// The hook sends execution from $8020 straight to $8030, so $33 is not stored and cell $12 keeps
// 0, while $44 still reaches cell $13.
TEST_F(ModPatchingMachine, HookRedirectsToItsDeclaredTarget) {
  g_hook_result = 0x808030;
  ASSERT_TRUE(mod_hook_arm_site(0x808020, true));
  EXPECT_TRUE(mod_hook_site_armed(0x808020));
  machine_run_frame(0);
  EXPECT_EQ(g_hook_calls, 1u);
  EXPECT_EQ(g_ram[0x10], 0x11);
  EXPECT_EQ(g_ram[0x11], 0x22);
  EXPECT_EQ(g_ram[0x12], 0x00) << "the hooked instruction is skipped";
  EXPECT_EQ(g_ram[0x13], 0x44);
}

// One call breaks two rules at once: S is two too low and $808031 lies one byte past the declared
// target. The exact text fixes the order of the two reports, and the second frame must add no
// further line.
TEST_F(ModPatchingMachine, HookContractBreachesAreCorrectedAndReportedOnce) {
  g_hook_moves_s = true;
  g_hook_result = 0x808031;  // not a declared target
  ASSERT_TRUE(mod_hook_arm_site(0x808020, true));
  std::string err = modstest::stderr_of([] {
    machine_run_frame(0);
    machine_run_frame(0);
  });
  EXPECT_EQ(g_ram[0x12], 0x33) << "an undeclared return runs the site as usual";
  EXPECT_EQ(err,
            "[mod_hook] jump at $808020 broke its contract: changed S (corrected; reported once)\n"
            "[mod_hook] jump at $808020 broke its contract: returned a PC that is not a declared mod_hook_target "
            "(corrected; reported once)\n");
}

TEST_F(ModPatchingMachine, HooksSharingASiteAndTheRegistryLimit) {
  // The twin's site $00:8020 shares the pre-opcode entry with $80:8020.
  mod_hook_set_armed(0, &g_hooks[0], true);
  // The two hooks are armed through one bitmap entry, so disarming the first may not clear it
  // while the twin is still armed; it goes with the last one.
  mod_hook_set_armed(0, &g_hooks[1], true);
  mod_hook_set_armed(0, &g_hooks[0], false);
  EXPECT_TRUE(pre_opcode_hook_bitmap_test(0x808020));
  mod_hook_set_armed(0, &g_hooks[1], false);
  EXPECT_FALSE(pre_opcode_hook_bitmap_test(0x808020));
  EXPECT_EQ(mod_hook_count(), 2u);
  EXPECT_EQ(mod_hook_at(1), &g_hooks[1]);
  EXPECT_EQ(mod_hook_at(2), nullptr);
  // The hook is called here without the machine. With x set the index registers are 8 bits wide,
  // so X drops from $1234 to $34, and P is rebuilt from the separate flags: m gives $20 and x
  // gives $10, together $30.
  CpuState cpu = {};
  cpu.x = 1;
  cpu.X = 0x1234;
  cpu.m = 1;
  g_hook_result = 0;
  EXPECT_EQ(mod_hook_invoke(&cpu, &g_hooks[0], 0x808020), 0u);
  EXPECT_EQ(cpu.X, 0x34);
  EXPECT_EQ(cpu.P, 0x30);
  g_hook_result = 0x038030;  // the target's address in another bank
  EXPECT_EQ(mod_hook_invoke(&cpu, &g_hooks[0], 0x808020), 0u);

  // The registry keeps pointers to these arrays, and TearDown resets it after the test body has
  // returned, so they have to be static.
  static ModHook extra[16][1];
  static uint8_t extra_flags[16];
  // SetUp registered one program; fifteen more fill the sixteen places, and extra[15] would be the
  // seventeenth.
  for (int i = 0; i < 15; i++) ASSERT_TRUE(mod_hook_register_program(extra[i], 1, &extra_flags[i]));
  std::string err = modstest::stderr_of([] { EXPECT_FALSE(mod_hook_register_program(extra[15], 1, &extra_flags[15])); });
  EXPECT_EQ(err, "[mod_hook] program registry full (16); a program's 1 hooks can never be armed\n");
}

TEST_F(ModPatchingMachine, OperandOverridesChangeImmediatesThroughMirrors) {
  uint32_t lda11, lda22;
  ASSERT_TRUE(mod_operand_rom_offset(0x008003, &lda11));
  ASSERT_TRUE(mod_operand_rom_offset(0x008010, &lda22));
  uint32_t declared[] = {lda22, lda11, lda22};
  ASSERT_TRUE(mod_operand_declare(declared, 3));
  ASSERT_NE(mod_operand_find(lda11), nullptr);
  ASSERT_TRUE(mod_operand(0x008003, 0x0055));
  ASSERT_TRUE(mod_operand(0x008010, 0x0066));  // runs from bank $80
  EXPECT_EQ(mod_operand_active_count(), 2u);
  ASSERT_TRUE(mod_operand_declare(declared, 1));  // declaring again keeps the active value
  uint16_t v = 0;
  // The value was set through $008010 and is found through $808010, because both addresses come
  // down to one ROM offset.
  ASSERT_TRUE(mod_operand_lookup(0x808010, &v));
  EXPECT_EQ(v, 0x0066);
  // Just the low 16 bits are replaced; the high half, ABCD, passes through.
  EXPECT_EQ(mod_operand_apply(0x808010, 0xABCD1234u), 0xABCD0066u);
  machine_run_frame(0);
  EXPECT_EQ(g_ram[0x10], 0x55);
  EXPECT_EQ(g_ram[0x11], 0x66);
  EXPECT_EQ(g_ram[0x12], 0x33);
  std::string err = modstest::stderr_of([] { EXPECT_FALSE(mod_operand(0x008020, 1)); });
  EXPECT_EQ(err, "[mod_operand] $008020 is not a declared mod_operand site; the operand stays stock\n");
  // An address past the 24-bit bus is named as given, not as the declared site its low bits would be.
  err = modstest::stderr_of([] { EXPECT_FALSE(mod_operand(0x01808010, 1)); });
  EXPECT_EQ(err, "[mod_operand] $1808010 is not a declared mod_operand site; the operand stays stock\n");
  mod_operand_clear(0x808003);
  EXPECT_EQ(mod_operand_active_count(), 1u);
  mod_operand_clear_all();
  EXPECT_FALSE(mod_operand_lookup(0x008010, &v));
  EXPECT_EQ(mod_operand_apply(0x008010, 0x1234u), 0x1234u);
  EXPECT_FALSE(mod_operand_rom_offset(0x7E0000, &lda11));
}

int g_ticks = 0;
void count_tick() { g_ticks++; }
int consume_port(uint16_t address, uint8_t) { return address == 0x2140; }

// The machine core reaches the runtime's frame tick and battery RAM request
// through its mods hooks.
TEST(ModMachineHooks, FrameTickAndBatteryRamRequest) {
  snes_mod_runtime_install_machine_hooks();
  ASSERT_EQ(snes_mod_register_frame_callback(count_tick), 1);
  ASSERT_EQ(snes_mod_register_apu_write_callback(consume_port), 1);
  // The request has to come before the machine is created, since the cartridge gets its battery
  // RAM size then.
  snes_mod_runtime_request_sram_size(4096);
  std::vector<uint8_t> rom = patch_rom();
  Snes* s = frame_driver_machine_create(rom.data(), rom.size(), "hooks");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->cart->sram_size, 4096u);
  g_ticks = 0;
  machine_run_frame(0);
  machine_run_frame(0);
  EXPECT_EQ(g_ticks, 2);
  EXPECT_EQ(mod_runtime_filter_apu_write(0x2140, 1), true);
  EXPECT_EQ(mod_runtime_filter_apu_write(0x2141, 1), false);
  machine_destroy();
  game_info_bind(nullptr);
  modtest::TempDir root;
  ASSERT_TRUE(modstest::open_runtime(root.path()));
  snes_mod_runtime_activate_plugins_c();  // empties the lists and the request again
  machine_set_mod_runtime_hooks(nullptr);
}

TEST(ModGuardedPatch, StatusesThroughTheirLife) {
  uint8_t mem[4] = {1, 2, 3, 4};
  const uint8_t expected[4] = {1, 2, 3, 4}, repl[4] = {9, 9, 9, 9};
  GuardedPatch p;
  EXPECT_EQ(guarded_patch_init(nullptr, "x", mem, 4, expected, repl), GUARDED_PATCH_INVALID);
  // 256 bytes is the longest accepted patch: 257 is refused here and 256 passes below. A refused
  // init still records its status in p.
  EXPECT_EQ(guarded_patch_init(&p, nullptr, mem, 257, expected, repl), GUARDED_PATCH_INVALID);
  EXPECT_EQ(p.last_status, GUARDED_PATCH_INVALID);
  uint8_t big[256] = {0}, big_r[256] = {1};
  EXPECT_EQ(guarded_patch_init(&p, nullptr, big, 256, big, big_r), GUARDED_PATCH_OK);
  EXPECT_STREQ(p.name, "guarded_patch");
  ASSERT_EQ(guarded_patch_init(&p, "p", mem, 4, expected, repl), GUARDED_PATCH_OK);
  EXPECT_EQ(guarded_patch_revert(&p), GUARDED_PATCH_NOT_APPLIED);
  EXPECT_EQ(guarded_patch_apply(&p), GUARDED_PATCH_OK);
  EXPECT_EQ(guarded_patch_apply(&p), GUARDED_PATCH_ALREADY_APPLIED);
  EXPECT_EQ(guarded_patch_verify(&p), GUARDED_PATCH_OK);
  // A foreign write into the patched bytes makes verify and revert report a mismatch, yet revert
  // goes on to restore 1, 2, 3, 4.
  mem[1] = 7;
  EXPECT_EQ(guarded_patch_verify(&p), GUARDED_PATCH_PATCH_MISMATCH);
  EXPECT_EQ(guarded_patch_revert(&p), GUARDED_PATCH_PATCH_MISMATCH);
  EXPECT_EQ(std::memcmp(mem, expected, 4), 0) << "the expected bytes are restored anyway";
  // Apply compares the whole target before it writes: with byte 0 changed, byte 1 keeps 2 and does
  // not become 9. Verify, revert and apply have now counted one mismatch each, which makes three.
  mem[0] = 0;
  EXPECT_EQ(guarded_patch_apply(&p), GUARDED_PATCH_EXPECTED_MISMATCH);
  EXPECT_EQ(mem[1], 2) << "target untouched";
  EXPECT_EQ(p.mismatch_count, 3u);
  mem[0] = 1;

  // Suspension nests; a target changed while suspended drops the patch.
  ASSERT_EQ(guarded_patch_register(&p), GUARDED_PATCH_OK);
  ASSERT_EQ(guarded_patch_register(&p), GUARDED_PATCH_OK);
  EXPECT_EQ(guarded_patch_count(), 1u);
  ASSERT_EQ(guarded_patch_apply(&p), GUARDED_PATCH_OK);
  guarded_patch_suspend_all();
  guarded_patch_suspend_all();
  EXPECT_EQ(mem[0], 1);
  guarded_patch_resume_all();
  EXPECT_EQ(mem[0], 1) << "still suspended until the second resume";
  guarded_patch_resume_all();
  EXPECT_EQ(mem[0], 9);
  guarded_patch_suspend_all();
  // The last byte changes while the original bytes are in place, so the resume finds an unexpected
  // target, leaves it alone and marks the patch as not applied; byte 0 stays 1.
  mem[3] = 0;
  guarded_patch_resume_all();
  EXPECT_EQ(p.last_status, GUARDED_PATCH_EXPECTED_MISMATCH);
  EXPECT_EQ(p.applied, 0u);
  EXPECT_EQ(mem[0], 1);
  mem[3] = 4;
  ASSERT_EQ(guarded_patch_apply(&p), GUARDED_PATCH_OK);
  guarded_patch_revert_all();
  EXPECT_EQ(std::memcmp(mem, expected, 4), 0);
  EXPECT_EQ(guarded_patch_count(), 1u);

  static GuardedPatch many[64];
  static uint8_t cells[64];
  uint8_t one = 0, two = 1;
  // p already holds one of the 64 places, so 63 more fill the registry and the next is turned
  // away.
  for (int i = 0; i < 63; i++) {
    guarded_patch_init(&many[i], nullptr, &cells[i], 1, &one, &two);
    ASSERT_EQ(guarded_patch_register(&many[i]), GUARDED_PATCH_OK);
  }
  guarded_patch_init(&many[63], nullptr, &cells[63], 1, &one, &two);
  EXPECT_EQ(guarded_patch_register(&many[63]), GUARDED_PATCH_REGISTRY_FULL);
  for (int i = 0; i < 63; i++) guarded_patch_unregister(&many[i]);
  // p lives on the stack while the registry outlasts the test, so it must be unregistered before
  // the function returns.
  guarded_patch_unregister(&p);
  EXPECT_EQ(guarded_patch_count(), 0u);
  EXPECT_STREQ(guarded_patch_status_name(6), "registry-full");
  EXPECT_STREQ(guarded_patch_status_name(9), "unknown");
}

class ModXlate : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_ = patch_rom();
    ASSERT_NE(frame_driver_machine_create(rom_.data(), rom_.size(), "xlate"), nullptr);
  }
  void TearDown() override {
    xlate_reset();
    machine_destroy();
    game_info_bind(nullptr);
  }
  bool load(const std::string& text, const char* lang) {
    modtest::write_file(dir_ / "table.txt", text);
    return xlate_load_table((dir_ / "table.txt").c_str(), lang);
  }
  std::string stats() {
    char buf[512];
    xlate_command("stats", buf, sizeof buf);
    return buf;
  }
  modtest::TempDir dir_;
  std::vector<uint8_t> rom_;
};

TEST_F(ModXlate, LanguagesFallBackAndWritesAreGuarded) {
  EXPECT_EQ(stats(),
            "{\"ok\":true,\"language\":\"off\",\"effective_language\":\"off\",\"table\":\"\",\"rom_patches\":0,"
            "\"ram_patches\":0,\"vram_patches\":0,\"glyphs\":0,\"language_fallbacks\":0,\"rom_applies\":0,"
            "\"ram_applies\":0,\"vram_applies\":0}");
  uint32_t rom_at;
  ASSERT_TRUE(mod_operand_rom_offset(0x008030, &rom_at));
  // Both spellings of a fallback count, so fr leads to de and de to en. Hex bytes may be split by
  // spaces, colons or dashes, ROM addresses are image offsets and VRAM addresses count bytes. The
  // # inside quotes is text, not a comment, and the A after the euro sign is written \x41 because
  // a plain A would be read as part of the escape before it.
  std::string table =
      "default_lang = \"en\"\nfallback_fr = \"de\"\nde_fallback = \"en\"\nignored = \"x\"\n"
      "[[glyph]]\nchar = \"é\"\nhex = \"E9\"\n[[glyph]]\nchar = \"ö\"\n"  // incomplete: dropped
      "[[rom_patch]]\naddr = " + std::to_string(rom_at) + "\nsource_hex = \"A9 44\"\nfr_hex = \"a9-55\"\n"
      "[[entry]]\naddress = 0x7E0100\nsrc_hex = \"41:42\"\nde = \"é#\"\nfr = \"\xe2\x82\xac\x41\"\n"  // no glyph for €
      "[[glyph_label]]\naddr = 0x200\nsource_hex = \"00\"\nen = \"Z\"\n"
      "[[vram_patch]]\naddr = 0x10\nsource_hex = \"0102\"\nen_hex = \"0304\"\nguard_address = 0x20\nguard_hex = \"AA\"\n"
      "[[other]]\nwhatever = 1\n";
  ASSERT_TRUE(load(table, "fr")) << xlate_last_error();
  XlateState& s = xlate_state();
  EXPECT_EQ(s.glyphs.size(), 1u);
  EXPECT_EQ(s.ram_patches[0].kind, "entry");
  EXPECT_EQ(s.ram_patches[1].kind, "glyph_label");
  EXPECT_EQ(xlate_language_chain("fr"), (std::vector<std::string>{"fr", "de", "en"}));
  g_ram[0x100] = 'A';
  g_ram[0x101] = 'B';
  Ppu* ppu = ppu_current();
  ppu->vram[8] = 0x5555;  // a value the table does not know
  ppu->vram[0x10] = 0x00AA;
  // The fr text has no glyph for its first character, so the entry falls back to de: é becomes E9
  // and # stays itself. VRAM byte $10 is word 8 and byte $20 is word $10, whose low byte AA
  // satisfies the guard; the bytes 03 04 then form the little-endian word $0403.
  xlate_apply();
  EXPECT_EQ(g_snes->cart->rom[rom_at + 1], 0x55);
  EXPECT_EQ(g_ram[0x100], 0xE9);
  EXPECT_EQ(g_ram[0x101], '#');
  EXPECT_EQ(std::string(xlate_last_error()), "missing glyph mapping for '\xe2\x82\xac'");
  EXPECT_EQ(g_ram[0x200], 'Z') << "the source byte is known; \"Z\" comes from en through the chain";
  EXPECT_EQ(ppu->vram[8], 0x0403) << "the guard matched, whatever the target held";
  char lang[8];
  xlate_language_text(lang, sizeof lang);
  EXPECT_STREQ(lang, "fr");

  // Back to "off": the ROM returns to its source bytes, RAM and VRAM stay.
  xlate_set_language("off");
  xlate_apply();
  EXPECT_EQ(g_snes->cart->rom[rom_at + 1], 0x44);
  EXPECT_EQ(g_ram[0x100], 0xE9);
  EXPECT_EQ(ppu->vram[8], 0x0403);
  // The ROM counter reads 2 because the restore counts as an apply beside the first patch; the two
  // RAM applies are the entry and the label.
  EXPECT_NE(stats().find("\"rom_applies\":2,\"ram_applies\":2,\"vram_applies\":1"), std::string::npos) << stats();
  xlate_note_vram_write(0);
  EXPECT_EQ(s.vram_pending, 1);

  char buf[64];
  EXPECT_EQ(xlate_command("reload", buf, sizeof buf), 48);
  EXPECT_STREQ(buf, "{\"ok\":false,\"error\":\"unsupported xlate command\"}");
  EXPECT_FALSE(load("[[glyph]]\nchar = \"#x\"\nno equals here\n", "en"));
  EXPECT_STREQ(xlate_last_error(), "invalid translation line 3");
  EXPECT_FALSE(xlate_load_table("", "en"));
  EXPECT_STREQ(xlate_last_error(), "missing translation table path");
  EXPECT_FALSE(xlate_load_table("/nonexistent/table", "en"));
  EXPECT_STREQ(xlate_last_error(), "cannot open translation table: /nonexistent/table");
  // A failed load leaves no active table, and noting a VRAM write does not revive it.
  xlate_note_vram_write(0);
  EXPECT_EQ(xlate_state().active, 0);
}

}  // namespace
