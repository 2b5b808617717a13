// The interface message table: every fixed interface text that more than one
// screen needs, by index (Latin-1).
#pragma once

#include <cstdint>

constexpr std::int32_t messageTableSize = 318;

// The text of an index, "Invalid String" outside 0..317; never null.
const char* getMessageString(std::int32_t index);
