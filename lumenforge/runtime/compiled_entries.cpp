// The compiled-entry table: lookup (binary search, bank mirrors, RAM guards),
// dispatch into compiled code, the program-module registry and the
// execution-mode report.
#include "lumenforge/runtime/compiled_entries.h"
#include "lumenforge/runtime/bounce_entry.h"

#include <cstdlib>
#include <cstring>

#include "lumenforge/machine/bus.h"
#include "lumenforge/machine/cart.h"
#include "lumenforge/base/hashes.h"
#include "lumenforge/runtime/interp_bridge.h"
#include "lumenforge/runtime/paced_bus.h"
#include "lumenforge/runtime/recomp_runtime.h"
#include "lumenforge/machine/snes.h"
#include "lumenforge/base/env_switch.h"
#include "lumenforge/machine/machine_record.h"

namespace {

// The installed tables, the resume table and the lookup caches: the machine's.
constexpr EntryTablesRecord& s_tables = g_machine.runtime.entries;

// The linked program's modules and its own tables (the first module registered
// under the id "main"), used while none is installed: registered at start-up,
// the same for every machine.
struct ModuleImageText {
  const ProgramModule* module;
  // Lowercase hex text, 64 digits here and 8 for the CRC, as hex_text demands. The strings are
  // borrowed, not copied, so they must live as long as the registry refers to them.
  const char* sha256_hex;
  const char* crc32_hex;
};
struct ProgramRegistry {
  const CompiledEntryRecord* own_entries = nullptr;
  uint32_t own_entry_count = 0;
  const RamGuardRecord* own_guards = nullptr;
  uint32_t own_guard_count = 0;
  ProgramModule* modules[16] = {};
  uint32_t module_count = 0;
  ModuleImageText image_text[16] = {};
  uint32_t image_text_count = 0;
};
constinit ProgramRegistry s_program;

struct GuardFailure {
  uint32_t address;
  uint64_t count;
};
// Dispatch counters, guard failures, floor fallbacks and the registered
// optimisations of the execution-mode report: one report per process.
struct DispatchDiag {
  uint64_t dispatches = 0;
  uint64_t misses = 0;
  // The misses of dispatch_compiled_entry where the exact address has no record and no waiting
  // call site took the target as its return.
  uint64_t unlisted = 0;
  GuardFailure guard_failures[32] = {};
  int guard_failure_count = 0;
  uint32_t floor_fallbacks = 0;
  const char* opt_names[32] = {};
  uint32_t opt_count = 0;
  bool mode_reported = false;
};
constinit DispatchDiag s_diag;

// The installed flag chooses the set, not the entry count: an installed table of zero entries
// still hides the linked program's own tables. compiled_tables_clear relies on this.
inline void tables(const CompiledEntryRecord** e, uint32_t* ec, const RamGuardRecord** g, uint32_t* gc) {
  if (s_tables.installed) {
    *e = s_tables.entries;
    *ec = s_tables.entry_count;
    *g = s_tables.guards;
    *gc = s_tables.guard_count;
  } else {
    *e = s_program.own_entries;
    *ec = s_program.own_entry_count;
    *g = s_program.own_guards;
    *gc = s_program.own_guard_count;
  }
}

// Counts a failure per address and returns the new count, which the callers use to thin out their
// messages. Only the first 32 distinct addresses get a slot; a failure at any further address is
// added to slot 0.
uint64_t ram_guard_note_failure(uint32_t address) {
  for (int k = 0; k < s_diag.guard_failure_count; k++)
    if (s_diag.guard_failures[k].address == address) return ++s_diag.guard_failures[k].count;
  if (s_diag.guard_failure_count < 32) {
    s_diag.guard_failures[s_diag.guard_failure_count] = {address, 1};
    return s_diag.guard_failures[s_diag.guard_failure_count++].count;
  }
  return ++s_diag.guard_failures[0].count;
}

// Used to thin out log lines: a message appears at failure counts 1, 2, 4, 8 and so on.
inline bool power_of_two(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The bank sum wraps at 8 bits, so the test works from either half: bank $00 is compared with $80,
// and $80 with $00. An address without a ROM pointer is not equivalent to anything.
bool same_rom_pointer(uint8_t bank, uint16_t off) {
  Cart* c = g_snes ? g_snes->cart : nullptr;
  if (!c) return false;
  uint8_t* a = cart_rom_pointer(c, bank, off);
  uint8_t* b = cart_rom_pointer(c, (uint8_t)(bank + 0x80), off);
  return a && a == b;
}

// Passes a null record through as no entry, so a lookup result can be handed in unchecked.
inline CompiledEntryFn entry_of(const CompiledEntryRecord* r, int mode) { return r ? r->entry[mode & 3] : nullptr; }

// The variant index, m in bit 1 and x in bit 0: m=1, x=0 gives 2. The entry arrays and the resume
// table's keys use the same order.
inline int cpu_mode(const CpuState* cpu) { return ((cpu->m & 1) << 1) | (cpu->x & 1); }

// The caches of recent lookups (s_tables.find_cache, .bounce_cache): a bounce
// looks its target up several times (has an entry, its return offset, the
// entry for the mode), and the same few routines are called again and again.
// Each slot remembers the table it was found in; installing or registering
// tables empties them. The bounce's own cache keeps only the two answers that
// need neither the RAM guard nor the cartridge's mirror mapping: the mode's
// entry of a record outside banks $7E/$7F, and no entry (offset 0) where
// neither address has a record.
void find_cache_clear() {
  // A cleared slot has address 0, which is also a valid address, but its null table cannot match:
  // both readers return or take the long way before looking at a slot when there is no table.
  for (EntryFindSlot& f : s_tables.find_cache) f = {nullptr, 0, 0, nullptr};
  for (EntryBounceSlot& b : s_tables.bounce_cache) b = {nullptr, 0, 0, nullptr, false};
}

// Binary search: the table must be sorted by ascending address, or existing records are not found.
const CompiledEntryRecord* find_in(const CompiledEntryRecord* e, uint32_t ec, uint32_t addr24) {
  uint32_t lo = 0, hi = ec;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (e[mid].address == addr24) return &e[mid];
    if (e[mid].address < addr24) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}
}  // namespace

const CompiledEntryRecord* compiled_entry_find(uint32_t addr24) {
  const CompiledEntryRecord* e;
  const RamGuardRecord* g;
  uint32_t ec, gc;
  tables(&e, &ec, &g, &gc);
  if (!e) return nullptr;
  // The 32-bit product's top 6 bits pick the slot, 0 to 63, so the cache must have at least 64
  // slots. Addresses sharing a slot simply replace each other.
  EntryFindSlot& f = s_tables.find_cache[(addr24 * 2654435761u) >> 26];
  if (f.addr == addr24 && f.table == e && f.count == ec) return f.found;
  const CompiledEntryRecord* r = find_in(e, ec, addr24);
  // A null result is remembered as well, so asking again for an address without a record costs no
  // search.
  f = {e, ec, addr24, r};
  return r;
}

// Searches the guards of the same set that tables() gives for the entries. They too must be sorted
// by ascending address. Nothing is cached here.
const RamGuardRecord* ram_guard_find(uint32_t addr24) {
  const CompiledEntryRecord* e;
  const RamGuardRecord* g;
  uint32_t ec, gc;
  tables(&e, &ec, &g, &gc);
  if (!g) return nullptr;
  uint32_t lo = 0, hi = gc;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (g[mid].address == addr24) return &g[mid];
    if (g[mid].address < addr24) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

// Returns 0 when compiled code may run and 1 when it must not. Code in work RAM can be overwritten
// by the guest, so a compiled body for it counts only while the live bytes hash to the value
// recorded with it. Addresses outside banks $7E/$7F pass at once.
int ram_guard_check(CpuState* cpu, uint32_t addr) {
  uint8_t bank = (uint8_t)(addr >> 16);
  if (bank != 0x7E && bank != 0x7F) return 0;
  const RamGuardRecord* g = ram_guard_find(addr & 0xFFFFFF);
  if (g) {
    uint32_t h = 0x811C9DC5u;
    // The hash reads go through the bus, so the open-bus byte is saved and put back: the check
    // must not change what the guest later reads from it.
    uint8_t ob = cpu->open_bus;
    // 32-bit FNV-1a over the live bytes. The offset wraps inside the bank: for $7EFFFF the second
    // byte comes from $7E0000.
    for (uint32_t i = 0; i < g->length; i++) h = (h ^ bus_read8(cpu, bank, (uint16_t)(addr + i))) * 16777619u;
    cpu->open_bus = ob;
    if (h == g->fnv) return 0;
    uint64_t n = ram_guard_note_failure(addr);
    if (power_of_two(n))
      fprintf(stderr,
              "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot (expected FNV %08X, got "
              "%08X); running interpreter floor [x%llu]\n",
              addr, g->fnv, h, (unsigned long long)n);
    return 1;
  }
  // A work RAM address without a guard is refused as well, since nothing can show that its bytes
  // are still the compiled ones.
  uint64_t n = ram_guard_note_failure(addr);
  if (power_of_two(n))
    fprintf(stderr,
            "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running interpreter floor "
            "[x%llu]\n",
            addr, (unsigned long long)n);
  return 1;
}

// Looks at the exact address only; callers that accept the bank mirror try it themselves. The
// guard is asked last, so an address without an entry for the current mode costs no hashing and
// notes no guard failure.
CompiledEntryFn compiled_entry_for_mode(CpuState* cpu, uint32_t addr24) {
  const CompiledEntryRecord* r = compiled_entry_find(addr24);
  CompiledEntryFn fn = entry_of(r, cpu_mode(cpu));
  if (!fn) return nullptr;
  if (ram_guard_check(cpu, addr24) != 0) return nullptr;
  return fn;
}

bool hirom_mirror_equivalent(uint32_t a) {
  if (!g_snes || !g_snes->cart || g_snes->cart->type != CART_HIROM || a > 0xFFFFFF) return false;
  uint8_t bank = (uint8_t)(a >> 16);
  uint8_t b = bank & 0x7F;
  // Lets through banks $40-$7D and $C0-$FD. Banks $7E/$7F are work RAM, so they and their
  // counterparts $FE/$FF have no mirror here.
  if (b < 0x40 || b > 0x7D) return false;
  return same_rom_pointer(bank, (uint16_t)a);
}

// Tells whether an address and the one with bit 23 flipped reach the same ROM byte. The upper
// halves of banks $00-$3F and $80-$BF are decided here, for example $808000 against $008000; the
// rest is left to the HiROM rule, which also rejects values above 24 bits.
bool bank_mirror_equivalent(uint32_t a) {
  uint8_t bank = (uint8_t)(a >> 16);
  if ((bank & 0x40) || (uint16_t)a < 0x8000 || a > 0xFFFFFF) return hirom_mirror_equivalent(a);
  // With no cartridge to ask, the two system-bank halves are taken as mirrors.
  if (!g_snes || !g_snes->cart) return true;
  return same_rom_pointer(bank, (uint16_t)a);
}

bool same_routine_address(uint32_t a, uint32_t b) {
  a &= 0xFFFFFF;
  b &= 0xFFFFFF;
  if (a == b) return true;
  // The addresses may differ in bit 23 alone; $008000 and $808000 qualify if the cartridge maps
  // both to the same ROM byte.
  return (a ^ b) == 0x800000 && bank_mirror_equivalent(a);
}

bool has_compiled_entry(CpuState* cpu, uint32_t target) {
  uint32_t t = target & 0xFFFFFF;
  if (compiled_entry_for_mode(cpu, t)) return true;
  // The mirror test gets the target unmasked, so a value with bits above 24 is tried at its exact
  // address only.
  return bank_mirror_equivalent(target) && compiled_entry_for_mode(cpu, t ^ 0x800000) != nullptr;
}

// Depends on neither the CPU mode nor the RAM guard. 0 is the answer both for no record and for a
// record whose offset is 0.
uint8_t compiled_entry_return_offset(uint32_t addr24) {
  const CompiledEntryRecord* r = compiled_entry_find(addr24 & 0xFFFFFF);
  if (!r && bank_mirror_equivalent(addr24)) r = compiled_entry_find((addr24 & 0xFFFFFF) ^ 0x800000);
  return r ? r->return_offset : 0;
}

// ram_guard_check for an address outside banks $7E/$7F is 0 (no guard there).
inline bool guard_passes(CpuState* cpu, uint32_t addr24) {
  // Shifting by 17 drops the lowest bank bit, so one comparison covers both work RAM banks:
  // $7E0000 and $7F0000 both give $3F.
  return ((addr24 >> 17) & 0x7F) != (0x7E >> 1) || ram_guard_check(cpu, addr24) == 0;
}

inline bool guard_bank(uint32_t addr24) { return ((addr24 >> 17) & 0x7F) == (0x7E >> 1); }

namespace {
// The bounce's look-up the long way, filling the target's slot of the
// bounce cache when one is given (found in table e of ec records). Out of
// line: the remembered answers need no registers saved.
__attribute__((noinline)) CompiledEntryFn bounce_lookup(CpuState* cpu, uint32_t target, uint8_t* return_offset, EntryBounceSlot* slot,
                              const CompiledEntryRecord* e, uint32_t ec) {
  const uint32_t t = target & 0xFFFFFF;
  const CompiledEntryRecord* r = compiled_entry_find(t);
  // The slot keeps the record, not the chosen function, and is filled before mode and guard are
  // looked at. A later bounce in another m/x mode can therefore use the same slot.
  if (slot) *slot = {e, ec, t, r, false};
  CompiledEntryFn fn = nullptr;
  if (entry_of(r, cpu_mode(cpu)) && guard_passes(cpu, t)) fn = entry_of(r, cpu_mode(cpu));
  if (fn && r) {
    *return_offset = r->return_offset;
    return fn;
  }
  // The bank mirror, for the entry when the address has none, and for the
  // return offset when the address has no record. (Whether the mirror maps
  // the same ROM is only asked when it has a record: most targets' mirrors
  // have none.)
  const CompiledEntryRecord* m = compiled_entry_find(t ^ 0x800000);
  // Noted before the cartridge is asked about the mirror, so the remembered "no record at either
  // address" stays true whatever the mapping is.
  if (slot && !r) slot->mirror_has_none = m == nullptr;
  if (m && !bank_mirror_equivalent(target)) m = nullptr;
  if (entry_of(m, cpu_mode(cpu)) && guard_passes(cpu, t ^ 0x800000)) fn = entry_of(m, cpu_mode(cpu));
  // The exact address's record wins for the return offset, even when it has no entry for this mode
  // and the function comes from the mirror.
  const CompiledEntryRecord* ro = r ? r : m;
  *return_offset = ro ? ro->return_offset : 0;
  return fn;
}
}  // namespace

// Finds the function and the return offset for a bounce in one call. It answers from the slot
// where that is enough and otherwise goes through bounce_lookup, which refills the slot.
CompiledEntryFn compiled_entry_for_bounce(CpuState* cpu, uint32_t target, uint8_t* return_offset) {
  const uint32_t t = target & 0xFFFFFF;
  const CompiledEntryRecord* e;
  const RamGuardRecord* g;
  uint32_t ec, gc;
  tables(&e, &ec, &g, &gc);
  if (!e) return bounce_lookup(cpu, target, return_offset, nullptr, nullptr, 0);
  EntryBounceSlot* slot = &s_tables.bounce_cache[(t * 2654435761u) >> 26];
  // Table pointer and count are compared along with the address, so an answer found in another
  // table is not used.
  if (slot->addr == t && slot->table == e && slot->count == ec) {
    if (slot->at) {
      CompiledEntryFn fn = entry_of(slot->at, cpu_mode(cpu));
      // A work RAM target falls through to the long way each time, because its bytes must be
      // hashed again before every bounce. A record without an entry for this mode falls through
      // too, as the mirror may have one.
      if (fn && !guard_bank(t)) {
        *return_offset = slot->at->return_offset;
        return fn;
      }
    } else if (slot->mirror_has_none) {
      *return_offset = 0;
      return nullptr;
    }
  }
  return bounce_lookup(cpu, target, return_offset, slot, e, ec);
}

// Gives the answer without reading or filling the bounce cache; its record searches still go
// through the find cache.
CompiledEntryFn compiled_entry_for_bounce_long(CpuState* cpu, uint32_t target, uint8_t* return_offset) {
  return bounce_lookup(cpu, target, return_offset, nullptr, nullptr, 0);
}

// Names the first thing that stops a target from running compiled, or returns the function's own
// name when nothing does. Unlike ram_guard_check it counts no failures and prints nothing.
const char* compiled_entry_available_check_policy(uint32_t target, uint32_t mode) {
  target &= 0xFFFFFF;
  const CompiledEntryRecord* r = compiled_entry_find(target);
  if (!r && bank_mirror_equivalent(target)) r = compiled_entry_find(target ^ 0x800000);
  if (!r) return "missing_entry";
  if (!r->entry[mode & 3]) return "missing_exact_variant";
  if (target < 0x7E0000 || target > 0x7FFFFF) return "compiled_entry_available_check_policy";
  const RamGuardRecord* g = ram_guard_find(target);
  if (!g) return "ram_guard_missing";
  uint32_t h = 0x811C9DC5u;
  uint32_t base = ((target >> 16) - 0x7E) << 16;
  // Reads the work RAM array directly, as there is no CpuState to read through. Bank $7F starts at
  // $10000: $7F0010 is index $10010. The offset wraps inside the bank as in ram_guard_check, so
  // both compute the same hash.
  for (uint32_t i = 0; i < g->length; i++) h = (h ^ g_ram[base | ((target + i) & 0xFFFF)]) * 16777619u;
  return h == g->fnv ? "compiled_entry_available_check_policy" : "ram_guard_mismatch";
}

// True when the 1 to 4 bytes from addr24 on are mapped to exactly the consecutive ROM bytes from
// offset on. Each byte is checked by itself, since the mapping may change at a bank border.
bool rom_bytes_at_offset(uint32_t addr24, uint32_t offset, uint32_t count) {
  Cart* c = g_snes ? g_snes->cart : nullptr;
  if (!c || !c->rom || count < 1 || count > 4) return false;
  // The offset is tested first, so the subtraction cannot wrap. With a ROM of $8000 bytes, offset
  // $7FFE and count 4, only 2 bytes are left and the answer is false.
  if (offset >= c->rom_length || count > c->rom_length - offset) return false;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t a = (addr24 + i) & 0xFFFFFF;
    uint8_t* p = cart_rom_pointer(c, (uint8_t)(a >> 16), (uint16_t)a);
    if (!p || p != c->rom + offset + i) return false;
  }
  return true;
}

// ---- Dispatch ----
int dispatch_compiled_entry(CpuState* cpu, uint32_t target, uint16_t return_s, uint32_t site) {
  int mode = cpu_mode(cpu);
  uint32_t t = target & 0xFFFFFF;
  uint8_t bank = (uint8_t)(t >> 16);
  const CompiledEntryRecord* r = compiled_entry_find(t);
  bool mirror = bank_mirror_equivalent(t);
  if (r) {
    CompiledEntryFn fn = entry_of(r, mode);
    if (fn && ram_guard_check(cpu, t) == 0) {
      s_diag.dispatches++;
      cpu->host_return_valid = 0;
      cpu->PB = bank;
      return fn(cpu);
    }
    // The address has a record but no usable entry, and no mirror to try. A known routine is not
    // taken for a return, so it goes straight to the interpreter.
    if (!mirror) {
      s_diag.misses++;
      cpu->host_return_valid = 0;
      cpu->PB = bank;
      return bridge_call_keep_s(cpu, t, site & 0xFFFFFF, return_s);
    }
  }
  if (mirror) {
    CompiledEntryFn fn = compiled_entry_for_mode(cpu, t ^ 0x800000);
    if (fn) {
      s_diag.dispatches++;
      cpu->host_return_valid = 0;
      // PB gets the bank the guest asked for, not the one the code was found under: $808000 served
      // by the entry of $008000 runs with PB=$80.
      cpu->PB = bank;
      return fn(cpu);
    }
  }
  // No compiled form. When the target is exactly where the waiting call site
  // continues (with S at its return slot), finishing as a return lets that
  // site go on. Any other target is guest code that must run: the
  // interpreter floor runs it rather than treating it as a completed return.
  s_diag.misses++;
  // Only an address without a record can count as a continuation; a listed one is a routine that
  // must run.
  int waiting = r ? 0 : call_continuation_check(t, return_s);
  if (waiting != 0) {
    // waiting = 1: the return the site expects. waiting = -1: the site keeps
    // no record (it cannot be told apart); it goes on as after a return.
    cpu->S = return_s;
    cpu->PB = bank;
    return 0;
  }
  if (!r) s_diag.unlisted++;
  cpu->host_return_valid = 0;
  cpu->PB = bank;
  return bridge_call_keep_s(cpu, t, site & 0xFFFFFF, return_s);
}

int dispatch_compiled_entry_nosite(CpuState* cpu, uint32_t target, uint16_t return_s) {
  return dispatch_compiled_entry(cpu, target, return_s, 0xFFFFFF);
}

// The interpreter's way into compiled code. A miss returns 0 with nothing run and
// host_return_valid untouched. Unlike dispatch_compiled_entry it leaves PB alone.
int interp_bounce_to_compiled(CpuState* cpu, uint32_t target, uint8_t call_kind) {
  uint32_t t = target & 0xFFFFFF;
  CompiledEntryFn fn = compiled_entry_for_mode(cpu, t);
  if (!fn && bank_mirror_equivalent(t)) fn = compiled_entry_for_mode(cpu, t ^ 0x800000);
  if (!fn) {
    s_diag.misses++;
    return 0;
  }
  s_diag.dispatches++;
  cpu->host_return_valid = call_kind;
  return fn(cpu);
}

// For a caller that already holds the entry, such as one from compiled_entry_for_bounce. Neither
// mode nor RAM guard is checked again, so the entry must be non-null and looked up for the present
// CPU state.
int interp_bounce_to_entry(CpuState* cpu, CompiledEntryFn entry, uint8_t call_kind) {
  s_diag.dispatches++;
  cpu->host_return_valid = call_kind;
  return entry(cpu);
}

int call_with_pending_target(CpuState* cpu, uint32_t target, uint16_t entry_s, uint8_t hrv, CompiledEntryFn entry) {
  if (entry) s_diag.dispatches++;  // a bounce into a resume case is a native dispatch too
  // The pending target is in place before the entry runs and is taken with no outputs afterwards,
  // whether or not there was an entry. Without an entry nothing runs, no dispatch is counted and
  // the result is 0.
  pending_target_set(target, entry_s, hrv);
  cpu->host_return_valid = hrv;
  int r = entry ? entry(cpu) : 0;
  pending_target_take(nullptr, nullptr);
  return r;
}

static CompiledEntryFn entry_or_mirror(CpuState* cpu, uint32_t t) {
  CompiledEntryFn fn = compiled_entry_for_mode(cpu, t);
  if (!fn && bank_mirror_equivalent(t)) fn = compiled_entry_for_mode(cpu, t ^ 0x800000);
  return fn;
}

int dispatch_call_indirect(CpuState* cpu, uint32_t target, uint32_t site) {
  uint32_t t = target & 0xFFFFFF;
  // Pushes what the 65816's three-byte JSR pushes, the address of its last byte, high byte first.
  // For a site at $8010 that is $8012, stored as $80 then $12, and RTS adds one to continue at
  // $8013. The push comes before the lookup, so compiled code and the interpreter start from the
  // same stack.
  uint16_t ret = (uint16_t)(site + 2);
  bus_write8(cpu, 0, cpu->S, (uint8_t)(ret >> 8));
  cpu->S--;
  bus_write8(cpu, 0, cpu->S, (uint8_t)ret);
  cpu->S--;
  CompiledEntryFn fn = entry_or_mirror(cpu, t);
  if (fn) {
    s_diag.dispatches++;
    cpu->host_return_valid = 2;
    return fn(cpu);
  }
  s_diag.misses++;
  return bridge_call_delta(cpu, t, site, 2, nullptr);
}

// Pushes no return address itself. The out pointer goes to the interpreter path only; a compiled
// body's call does not write through it.
int dispatch_call_kind(CpuState* cpu, uint32_t target, uint32_t site, uint8_t call_kind, uint32_t* out) {
  uint32_t t = target & 0xFFFFFF;
  CompiledEntryFn fn = entry_or_mirror(cpu, t);
  if (fn) {
    s_diag.dispatches++;
    cpu->host_return_valid = call_kind;
    uint8_t pb = cpu->PB;
    // Kind 3 runs in the target's bank, and the caller's PB is put back afterwards: from PB=$00 a
    // call to $028000 runs with $02 and ends with $00 again. Other kinds leave PB to the body.
    if (call_kind == 3) cpu->PB = (uint8_t)(t >> 16);
    int r = fn(cpu);
    if (call_kind == 3) cpu->PB = pb;
    return r;
  }
  s_diag.misses++;
  return bridge_call_delta(cpu, t, site, call_kind, out);
}

void dispatch_counters_get(uint64_t* dispatches, uint64_t* misses) {
  if (dispatches) *dispatches = s_diag.dispatches;
  if (misses) *misses = s_diag.misses;
}

// Starts the dispatch counts and the guard failure list afresh, so guard messages begin again at
// count 1. Floor fallbacks, optimisations and the mode report are kept.
void dispatch_counters_reset() {
  s_diag.dispatches = s_diag.misses = s_diag.unlisted = 0;
  s_diag.guard_failure_count = 0;
}

uint64_t dispatch_unlisted_count() { return s_diag.unlisted; }

void dispatch_log_write_json(FILE* f) {
  // A fixed, empty log. The trailing comma means the caller must be inside a JSON object and write
  // another member after it.
  if (f) fprintf(f, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}

// ---- AOT resume ----
uint32_t aot_resume_count() { return s_tables.aot ? s_tables.aot_count : 0; }

AotResumeFn aot_resume_find(uint32_t pc24, uint8_t mode) {
  if (!s_tables.aot || s_tables.aot_count == 0) return nullptr;
  // Address and mode form one sort key, so the table must be ordered by address and then by mode.
  // $008000 in mode 2 is $20002. 64 bits keep the top address bits from being shifted out.
  uint64_t key = (uint64_t)pc24 * 4 + (mode & 3);
  uint32_t lo = 0, hi = s_tables.aot_count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    uint64_t k = (uint64_t)s_tables.aot[mid].pc * 4 + (s_tables.aot[mid].mode & 3);
    if (k == key) return s_tables.aot[mid].fn;
    if (k < key) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

// Emulation mode and work RAM addresses get no resume point; the resume table has no RAM guards to
// check such code against.
AotResumeFn aot_resume_lookup(CpuState* cpu, uint32_t pc) {
  if (aot_resume_count() == 0 || cpu->e) return nullptr;
  uint8_t bank = (uint8_t)(pc >> 16);
  if (bank == 0x7E || bank == 0x7F) return nullptr;
  uint8_t mode = (uint8_t)cpu_mode(cpu);
  AotResumeFn fn = aot_resume_find(pc & 0xFFFFFF, mode);
  if (!fn && bank_mirror_equivalent(pc)) fn = aot_resume_find((pc & 0xFFFFFF) ^ 0x800000, mode);
  return fn;
}

void aot_resume(CpuState* cpu, uint32_t key) {
  // The key is built as in aot_resume_find: $20002 prints as $8000 m1x0. The process ends here,
  // because there is no code to continue with.
  fprintf(stderr, "[aot_resume] no case for $%04X m%ux%u in %s (PB=$%02X)\n", key >> 2, (key >> 1) & 1, key & 1,
          g_current_function ? g_current_function : "?", cpu ? cpu->PB : 0);
  fflush(stderr);
  abort();
}

void aot_resume_table_set(const AotResumeRecord* table, uint32_t count) {
  s_tables.aot = table;
  s_tables.aot_count = table ? count : 0;
}

// ---- Tables and modules ----
void compiled_tables_install(const CompiledEntryRecord* entries, uint32_t entry_count, const RamGuardRecord* guards,
                             uint32_t guard_count) {
  // Needed although slots remember their table: a new table may have the same address and count as
  // the old one, and old records would then still match.
  find_cache_clear();
  // Null entries mean going back to the linked program's own tables, not having no tables; that is
  // compiled_tables_clear.
  if (!entries) {
    s_tables.installed = false;
    s_tables.entries = nullptr;
    s_tables.entry_count = 0;
    s_tables.guards = nullptr;
    s_tables.guard_count = 0;
  } else {
    s_tables.installed = true;
    s_tables.entries = entries;
    s_tables.entry_count = entry_count;
    s_tables.guards = guards;
    s_tables.guard_count = guards ? guard_count : 0;
  }
  // Resume points belong to the tables being replaced. A caller with its own resume table must
  // therefore set it after this call, as program_module_activate does.
  aot_resume_table_set(nullptr, 0);
}

// Makes every lookup fail, so guest code is interpreted. The table is non-null, empty and marked
// installed; without that mark tables() would fall back to the program's own entries.
void compiled_tables_clear() {
  static const CompiledEntryRecord kEmpty[1] = {};
  find_cache_clear();
  s_tables.installed = true;
  s_tables.entries = kEmpty;
  s_tables.entry_count = 0;
  s_tables.guards = nullptr;
  s_tables.guard_count = 0;
}

// Stores the pointer, not a copy, so the module must stay alive while registered. It is refused if
// it has no id, if its id is already taken or if all 16 places are used.
bool program_module_register(ProgramModule* m) {
  if (!m || !m->id || !m->id[0]) {
    fprintf(stderr, "[program-module] refusing a module with no id\n");
    return false;
  }
  for (uint32_t i = 0; i < s_program.module_count; i++)
    if (strcmp(s_program.modules[i]->id, m->id) == 0) {
      fprintf(stderr,
              "[program-module] duplicate module id '%s' -- two generated trees claim the same identity; the second "
              "is ignored\n",
              m->id);
      return false;
    }
  if (s_program.module_count >= 16) {
    fprintf(stderr, "[program-module] registry full (%u); module '%s' dropped\n", 16u, m->id);
    return false;
  }
  s_program.modules[s_program.module_count++] = m;
  if (strcmp(m->id, "main") == 0 && !s_program.own_entries) {
    // The program's own tables change here, so answers remembered from before must go.
    find_cache_clear();
    s_program.own_entries = m->entries;
    s_program.own_entry_count = m->entries ? m->entry_count : 0;
    s_program.own_guards = m->guards;
    s_program.own_guard_count = m->guards ? m->guard_count : 0;
  }
  return true;
}

ProgramModule* program_module_find(const char* id) {
  if (!id) return nullptr;
  for (uint32_t i = 0; i < s_program.module_count; i++)
    if (strcmp(s_program.modules[i]->id, id) == 0) return s_program.modules[i];
  return nullptr;
}

namespace {
bool hex_text(const char* t, size_t digits) {
  // The length must match exactly, and uppercase digits are refused.
  if (!t || strlen(t) != digits) return false;
  for (size_t i = 0; i < digits; i++)
    if (!((t[i] >= '0' && t[i] <= '9') || (t[i] >= 'a' && t[i] <= 'f'))) return false;
  return true;
}
}  // namespace

// Both texts must be well formed or nothing is stored. A second call for the same module replaces
// its texts; a new module is refused once all 16 places are taken.
bool program_module_set_image_text(const ProgramModule* m, const char* sha256_hex, const char* crc32_hex) {
  if (!m || !hex_text(sha256_hex, 64) || !hex_text(crc32_hex, 8)) return false;
  for (uint32_t i = 0; i < s_program.image_text_count; i++)
    if (s_program.image_text[i].module == m) {
      s_program.image_text[i] = {m, sha256_hex, crc32_hex};
      return true;
    }
  if (s_program.image_text_count == sizeof s_program.image_text / sizeof s_program.image_text[0]) return false;
  s_program.image_text[s_program.image_text_count++] = {m, sha256_hex, crc32_hex};
  return true;
}

bool program_module_image_text(const ProgramModule* m, const char** sha256_hex, const char** crc32_hex) {
  for (uint32_t i = 0; m && i < s_program.image_text_count; i++)
    if (s_program.image_text[i].module == m) {
      if (sha256_hex) *sha256_hex = s_program.image_text[i].sha256_hex;
      if (crc32_hex) *crc32_hex = s_program.image_text[i].crc32_hex;
      return true;
    }
  return false;
}

uint32_t program_module_count() { return s_program.module_count; }
ProgramModule* program_module_at(uint32_t i) { return i < s_program.module_count ? s_program.modules[i] : nullptr; }

bool program_module_matches_image(const ProgramModule* m, const uint8_t* data, uint32_t size) {
  if (!m || !data || size == 0) return false;
  // An image size of 0 in the module means that the size is not checked. A differing size is
  // refused before the whole image is hashed.
  if (m->image_size != 0 && m->image_size != size) return false;
  uint8_t digest[32];
  sha256_compute(data, size, digest);
  return memcmp(digest, m->image_sha256, 32) == 0;
}

void program_module_activate(ProgramModule* m) {
  s_tables.active = m;
  if (!m) {
    compiled_tables_install(nullptr, 0, nullptr, 0);
    return;
  }
  compiled_tables_install(m->entries, m->entry_count, m->guards, m->guard_count);
  // Must follow the install, which drops the resume table.
  aot_resume_table_set(m->aot, m->compiled_count);
}

ProgramModule* program_module_active() { return s_tables.active; }

// Lets the linked program's compiled code run only with the image it was built from. Returns true
// if that holds or there is nothing to hold, and false after emptying the tables, which leaves the
// guest code to the interpreter.
bool program_module_hold_to_image(const uint8_t* data, uint32_t size) {
  if (s_tables.active) return true;  // an activated module was checked against its own image
  const ProgramModule* m = program_module_find("main");
  if (!m || !m->entries || m->entry_count == 0) return true;
  if (program_module_matches_image(m, data, size)) {
    // Brings the program's own tables back if an earlier image that did not match had emptied
    // them.
    compiled_tables_install(nullptr, 0, nullptr, 0);
    return true;
  }
  compiled_tables_clear();
  return false;
}

void program_module_registry_reset() {
  s_program.module_count = 0;
  s_tables.active = nullptr;
  s_program.own_entries = nullptr;
  s_program.own_entry_count = 0;
  s_program.own_guards = nullptr;
  s_program.own_guard_count = 0;
  // Comes last and also empties the lookup caches and the resume table, which could still point
  // into the modules just dropped.
  compiled_tables_install(nullptr, 0, nullptr, 0);
}

// ---- Execution mode ----
int execution_mode(int v) {
  (void)v;
  // The environment check and the report happen once per process; later calls return at once.
  if (s_diag.mode_reported) return 1;
  const char* em = env_raw("LUMENFORGE_EXECUTION_MODE");
  const char* ff = env_raw("LUMENFORGE_FORCE_FLOOR");
  // Any non-empty execution mode ends the process, even "0", while the force-floor switch may be
  // empty or start with "0".
  if ((em && *em) || (ff && ff[0] && ff[0] != '0')) {
    fprintf(stderr,
            "[execution_mode] runtime execution overrides are retired; build LUMENFORGE_ENGINE_PATH=lle or qa-stop "
            "explicitly\n");
    fflush(stderr);
    exit(2);
  }
  fprintf(stderr,
          "[execution_mode] path=%s build_profile=%s debug_rings=%d interpreter_fallback=linked optimized=%s "
          "publishes=%s registered=%u\n",
          "hle", "quick", 0, "allowed", "optimized", s_diag.opt_count);
  // The count can pass 32, but only the first 32 names are kept, hence the second bound.
  for (uint32_t i = 0; i < s_diag.opt_count && i < 32; i++)
    fprintf(stderr, "[execution_mode]   optimization[%u]=%s\n", i, s_diag.opt_names[i]);
  s_diag.mode_reported = true;
  return 1;
}

bool execution_mode_active(int v) { return v != 0; }

uint32_t floor_fallback_note(const char* what) {
  s_diag.floor_fallbacks++;
  // Prints the first 8 fallbacks and then every 256th, so a frequent one does not flood the log;
  // all are counted.
  if (s_diag.floor_fallbacks <= 8 || s_diag.floor_fallbacks % 256 == 0)
    fprintf(stderr, "[execution_mode] FALLBACK to floor: %s (total %u)\n", what ? what : "(unnamed)", s_diag.floor_fallbacks);
  return s_diag.floor_fallbacks;
}

uint32_t floor_fallback_count() { return s_diag.floor_fallbacks; }

void execution_optimization_register(const char* name) {
  if (!name || !name[0]) return;
  // Keeps the pointer only, so the name must outlive the report. Past 32 the name is dropped but
  // still counted.
  if (s_diag.opt_count < 32) s_diag.opt_names[s_diag.opt_count] = name;
  s_diag.opt_count++;
  fprintf(stderr, "[execution_mode] registered optimization: %s\n", name);
}

uint32_t execution_optimization_count() { return s_diag.opt_count; }

const char* execution_path_name(uint32_t v) {
  switch (v) {
    case 1: return "on";
    case 2: return "qa-stop";
    case 3: return "verify";
    case 4: return "auto";
    default: return "off";
  }
}

bool execution_path_is_off_or_verify(uint32_t v) { return v == 0 || v == 3; }
