// The process-wide register of remote method ids by method name: ids are
// handed out in registration order from 1; 0 means "not registered".
#pragma once

#include <cstdint>

namespace net {

class MethodIDGenerator {
public:
    // The name's id, made when the name is new.
    static std::uint16_t RegisterMethod(const char* name);
    // 0 (with warning 0xA0030003) when the name is not registered.
    static std::uint16_t GetID(const char* name);
    // Empties the register and starts again at 1.
    static void Reset();
};

}  // namespace net
