#pragma once

#include <cstdint>

// The race's hooks for tests, each a number of milliseconds read once from
// the environment: 1 to 60000, anything else (or unset) 0, no change.
// ZEPT_TEST_FINISH_MS: every run timed at the line takes this long from the
// green, reaction and elapsed time together, so two games' runs tie exactly.
std::int32_t carTestFinishMs();
// ZEPT_TEST_TREE_LATE_MS: this station's online tree comes down this much
// later, as on a game whose race fell behind the other's.
std::int32_t carTestTreeLateMs();
