// The held-memory meter replaces operator new and delete for the whole
// test program (the 3D and the game tests): a block freed by the wrong form
// must still be reported by the sanitizer.
#include "support/held_memory_meter.h"

#include <gtest/gtest.h>

#include "support/mismatched_delete.h"

namespace {

TEST(HeldMemoryMeter, LeavesTheSanitizerItsCheckOfTheFormOfDelete) { ExpectMismatchedDeleteReported(); }

}  // namespace
