// The gathering queries the clients send are SQL-like texts. They never
// reach the database as they stand: this parser takes an optional
// "LEFT JOIN ZEPTOnlineGame ON Gatherings.id=ZEPTOnlineGame.id" and a WHERE
// clause of conditions joined by AND (a known column compared with a number
// or a quoted text, or tested IS [NOT] NULL) and rebuilds it with bound
// values.
#pragma once

#include <string>

#include "backend/store.h"

namespace backend {

constexpr std::size_t kMaxQueryLength = 2048;
constexpr std::size_t kMaxConditions = 32;

// False, with a reason, for anything outside that form.
bool CompileQuery(const std::string& text, CompiledQuery* query, std::string* error);

}  // namespace backend
