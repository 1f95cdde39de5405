// The title's rules hold for every test here: the title's own units and the
// random routines, whose configuration copies the title's PEA rule, run in
// the interpreter floor under them, as the program runs the title's ROM.
#include "src/title_rules.h"

namespace {
const bool kBound = [] {
  starward_rules_bind();
  return true;
}();
}  // namespace
