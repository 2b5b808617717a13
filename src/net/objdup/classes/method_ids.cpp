/*
 * Maps method names to 16-bit ids through one table behind one mutex. RegisterMethod adds names,
 * GetID only looks them up and reports a missing one, and Reset makes earlier ids meaningless,
 * since names registered in another order get other numbers.
 */
#include "net/objdup/classes/method_ids.h"

#include <map>
#include <mutex>
#include <string>

#include "net/runtime/log.h"
#include "net/runtime/result.h"

namespace net {

namespace {

constexpr std::uint32_t kMethodNotDefined = 0xA0030003;

struct Register {
    std::mutex lock;
    std::map<std::string, std::uint16_t> ids;
    std::uint16_t next = 1;
};

Register& methods()
{
    // Built on first use, so registrations made during static initialization find it ready.
    static Register instance;
    return instance;
}

}  // namespace

std::uint16_t MethodIDGenerator::RegisterMethod(const char* name)
{
    if (!name)
        return 0;
    Register& r = methods();
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.ids.find(name);
    if (found != r.ids.end())
        return found->second;
    if (r.next == 0)
        return 0;  // every id is taken
    // Giving out 65535 wraps next to 0, which the test above takes as full until Reset.
    std::uint16_t id = r.next++;
    r.ids.emplace(name, id);
    return id;
}

std::uint16_t MethodIDGenerator::GetID(const char* name)
{
    Register& r = methods();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        if (name) {
            auto found = r.ids.find(name);
            if (found != r.ids.end())
                return found->second;
        }
    }
    // The lock is already released here, so logging and signalling do not hold up other threads.
    TraceLog& trace = TraceLog::GetInstance();
    if (trace.GetThreshold() < 5)
        trace.Trace(LogError, "MethodIDGenerator::GetID - Method %s is incorrectly defined", name ? name : "");
    SystemError::SignalError(kMethodNotDefined);
    return 0;
}

void MethodIDGenerator::Reset()
{
    Register& r = methods();
    std::lock_guard<std::mutex> guard(r.lock);
    r.ids.clear();
    r.next = 1;
}

}  // namespace net
