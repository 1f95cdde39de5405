// A file-system seam that fails the n-th call (counting open, write, fsync,
// link, rename and directory sync together) with a chosen errno.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lumenforge/saves/save_fs.h"

namespace savetest {

struct FaultPlan {
  int fail_at = 0;  // 1-based call number; 0 = never
  int err = 5;      // EIO
  int calls = 0;
  std::string failed_op;  // the kind of the failed call ("" when none failed)
  std::string last_op;
  // Only calls of this kind count (empty: every kind).
  std::string only;
  // Every counted call from fail_at on fails, not only that one.
  bool onward = false;
  // Besides: each (kind, n) fails the n-th call of that kind.
  std::vector<std::pair<std::string, int>> fail_calls;
  std::map<std::string, int> kind_calls;
};

// Installs the plan (kept by pointer) as the save writers' file system; null
// gives back the system calls.
void install_faults(FaultPlan* plan);

}  // namespace savetest
