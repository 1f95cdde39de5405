// The battery save and the slots publish through the program's one atomic
// file writer (lumenforge/base/atomic_file_writer.h).
#pragma once
#include "lumenforge/base/atomic_file_writer.h"
