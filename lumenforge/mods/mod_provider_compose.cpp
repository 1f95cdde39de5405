// Two Mods providers composed into one table: counts add up, rows are indexed
// through the first then the second, and operations on a package go to the
// provider that lists it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "kestrel-ui/model/host_records.h"
#include "kestrel-ui/model/mod_provider_records.h"
#include "lumenforge/mods/mod_provider.h"

namespace {
// Merges two provider tables into one whose user_data points at a static cell holding both. Counts
// are summed, row indexes run through a and then b, and a call that names a package goes to the
// first provider listing it. The cell remembers which provider last failed a change, so that
// last_error can ask it for the text. A composed table is an ordinary provider and can be composed
// again.
constexpr int kCells = 16;

// The two providers are borrowed and must outlive the cell. The failed pointer is null until a
// change, install, commit or lobby call fails.
struct Cell {
  KestrelLauncherCModProvider* a;
  KestrelLauncherCModProvider* b;
  KestrelLauncherCModProvider* failed;
  KestrelLauncherCModProvider table;
};

struct ComposedProviders {
  Cell cells[kCells] = {};
  int in_use = 0;
};
// One set per process: the launcher's providers composed for the program's run.
constinit ComposedProviders s_composed;

Cell* cell(void* ud) { return static_cast<Cell*>(ud); }

// Compares addresses, and only with cells in use, so a table from before a reset no longer counts.
bool is_cell_table(const KestrelLauncherCModProvider* p) {
  for (int i = 0; i < s_composed.in_use; i++)
    if (&s_composed.cells[i].table == p) return true;
  return false;
}

// The slot is chosen by member pointer; a provider that leaves it empty counts as 0 rows.
int count_of(KestrelLauncherCModProvider* p, int (*KestrelLauncherCModProvider::*slot)(void*)) {
  return p->*slot ? (p->*slot)(p->user_data) : 0;
}

// Whether p lists the package, as a package row or as the package of a feature row.
bool lists(KestrelLauncherCModProvider* p, const char* package_id) {
  if (p->package_count && p->package_get) {
    int n = p->package_count(p->user_data);
    for (int i = 0; i < n; i++) {
      KestrelLauncherCModPackage rec;
      std::memset(&rec, 0, sizeof rec);
      if (p->package_get(p->user_data, i, &rec) && std::strncmp(rec.id, package_id, sizeof rec.id) == 0) return true;
    }
  }
  // Package rows alone are not enough: the runtime's provider can hide a built-in package there
  // and still list its features.
  if (p->feature_count && p->feature_get) {
    int n = p->feature_count(p->user_data);
    for (int i = 0; i < n; i++) {
      KestrelLauncherCModFeature rec;
      std::memset(&rec, 0, sizeof rec);
      if (p->feature_get(p->user_data, i, &rec) && std::strncmp(rec.package_id, package_id, sizeof rec.package_id) == 0)
        return true;
    }
  }
  return false;
}

// When both list the package, a wins. The rows are searched anew on each call, so ownership
// follows installs and removals.
KestrelLauncherCModProvider* owner(void* ud, const char* package_id) {
  if (!package_id) return nullptr;
  Cell* c = cell(ud);
  if (lists(c->a, package_id)) return c->a;
  if (lists(c->b, package_id)) return c->b;
  return nullptr;
}

// Forwards an operation on a package to its owner; a change that fails makes the
// owner the cell's last failed provider.
template <auto Slot, bool Change, typename... Args>
int forward(void* ud, const char* package_id, Args... args) {
  KestrelLauncherCModProvider* p = owner(ud, package_id);
  if (!p || !(p->*Slot)) return 0;
  int r = (p->*Slot)(p->user_data, package_id, args...);
  // Reads pass Change as false because 0 is an ordinary answer for them, such as a count of no
  // entries.
  if (Change && !r) cell(ud)->failed = p;
  return r;
}

template <auto Count>
int sum(void* ud) {
  Cell* c = cell(ud);
  return count_of(c->a, Count) + count_of(c->b, Count);
}

template <auto Count, auto Get, typename Rec>
int indexed(void* ud, int index, Rec* rec) {
  if (index < 0) return 0;
  Cell* c = cell(ud);
  int na = count_of(c->a, Count);
  if (index < na) return c->a->*Get ? (c->a->*Get)(c->a->user_data, index, rec) : 0;
  // With 3 rows in a and 2 in b, index 4 becomes b's row 1, while index 5 becomes 2 and is
  // refused.
  index -= na;
  if (index >= count_of(c->b, Count) || !(c->b->*Get)) return 0;
  return (c->b->*Get)(c->b->user_data, index, rec);
}

int install(void* ud, const char* path) {
  Cell* c = cell(ud);
  // Only one provider receives the file: b if it can install, otherwise a.
  KestrelLauncherCModProvider* p = c->b->install ? c->b : c->a->install ? c->a : nullptr;
  if (!p) return 0;
  int r = p->install(p->user_data, path);
  if (!r) c->failed = p;
  return r;
}

template <auto Slot>
int both(void* ud, const char* path) {
  Cell* c = cell(ud);
  bool ok = true;
  // Both providers are called even if the first fails, and an empty slot counts as success. If
  // both fail, b is the one remembered, because it runs last.
  for (KestrelLauncherCModProvider* p : {c->a, c->b})
    if (p->*Slot && !(p->*Slot)(p->user_data, path)) {
      c->failed = p;
      ok = false;
    }
  return ok ? 1 : 0;
}

const char* last_error(void* ud) {
  KestrelLauncherCModProvider* p = cell(ud)->failed;
  const char* text = p && p->last_error ? p->last_error(p->user_data) : nullptr;
  // The result is never null, even when nothing has failed yet.
  return text ? text : "";
}
}  // namespace

KestrelLauncherCModProvider* mods_provider_compose(KestrelLauncherCModProvider* a, KestrelLauncherCModProvider* b) {
  if (!a) return b;
  if (!b) return a;
  // Two plain providers start a new chain, so cells are reused from the first and tables composed
  // earlier must no longer be in use. If either input is itself a cell's table, its cell has to
  // survive: composing x with y takes cell 0, and composing that result with z takes cell 1.
  if (!is_cell_table(a) && !is_cell_table(b)) s_composed.in_use = 0;
  // The cells are never freed and tables handed out point into them, so running
  // out of them is a fault of the program that composes, not a state to go on in.
  if (s_composed.in_use >= kCells) {
    std::fprintf(stderr, "Too many composed Mods providers\n");
    std::abort();
  }
  Cell& c = s_composed.cells[s_composed.in_use++];
  std::memset(&c, 0, sizeof c);
  c.a = a;
  c.b = b;
  using P = KestrelLauncherCModProvider;
  P& t = c.table;
  // The slots get this pointer back as ud, and cell() turns it into the pair of providers.
  t.user_data = &c;
  t.package_count = sum<&P::package_count>;
  t.feature_count = sum<&P::feature_count>;
  t.load_failure_count = sum<&P::load_failure_count>;
  t.package_get = indexed<&P::package_count, &P::package_get, KestrelLauncherCModPackage>;
  t.feature_get = indexed<&P::feature_count, &P::feature_get, KestrelLauncherCModFeature>;
  t.load_failure_get = indexed<&P::load_failure_count, &P::load_failure_get, KestrelLauncherCModIssue>;
  t.package_option_get = forward<&P::package_option_get, false, int, KestrelLauncherCModOption*>;
  t.package_choice_get = forward<&P::package_choice_get, false, const char*, int, KestrelLauncherCModChoice*>;
  t.version_count = forward<&P::version_count, false>;
  t.version_get = forward<&P::version_get, false, int, KestrelLauncherCModVersion*>;
  t.feature_option_get = forward<&P::feature_option_get, false, const char*, int, KestrelLauncherCModOption*>;
  t.feature_choice_get =
      forward<&P::feature_choice_get, false, const char*, const char*, int, KestrelLauncherCModChoice*>;
  t.feature_entry_count = forward<&P::feature_entry_count, false, const char*>;
  t.feature_entry_get = forward<&P::feature_entry_get, false, const char*, int, KestrelLauncherCModIssue*>;
  t.feature_resource_count = forward<&P::feature_resource_count, false, const char*>;
  t.feature_resource_get = forward<&P::feature_resource_get, false, const char*, int, KestrelLauncherCModResource*>;
  t.remove = forward<&P::remove, true, const char*>;
  t.enable = forward<&P::enable, true, int>;
  t.select = forward<&P::select, true, const char*>;
  t.set_option = forward<&P::set_option, true, const char*, const char*>;
  t.feature_enable = forward<&P::feature_enable, true, const char*, int>;
  t.feature_set_option = forward<&P::feature_set_option, true, const char*, const char*, const char*>;
  t.feature_resource_set_path = forward<&P::feature_resource_set_path, true, const char*, const char*, const char*>;
  t.install = install;
  t.commit = both<&P::commit>;
  // Stays null unless at least one provider has the slot, so a caller can still see that neither
  // supports it.
  if (a->apply_lobby || b->apply_lobby) t.apply_lobby = both<&P::apply_lobby>;
  t.last_error = last_error;
  // Prefers b, as install does.
  t.package_extension = b->package_extension ? b->package_extension : a->package_extension;
  t.package_label = b->package_label ? b->package_label : a->package_label;
  return &t;
}

// Only the count is reset; a cell's old contents are cleared when it is next handed out.
void mods_provider_compose_reset() { s_composed.in_use = 0; }
