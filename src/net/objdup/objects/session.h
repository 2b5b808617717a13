// The well-known object that stands for the session itself. The session
// layer gives it its datasets and behaviour; here it is the object whose
// existence and state the object layer tests.
#pragma once

#include <cstdint>
#include <tuple>

#include "net/objdup/objects/root_do.h"

namespace net {

class Session : public ddl::DDLObject<Session, RootDO> {
public:
    static constexpr const char* kClassName = "Session";
    // The session state in which the session ends without a successor:
    // removals send no DELETE and faults are no longer processed.
    static constexpr std::uint32_t kStateEnding = 3;

    bool HasFirstClassFlag() const override { return true; }

    // The session object of the current store, or null.
    static Session* GetInstance();
    static DOHandle GetWellKnownHandle();
    static void SetWellKnownHandle(DOHandle handle);

    // The session state of the current core (0 without one).
    static std::uint32_t GetSessionState();
    static void SetSessionState(std::uint32_t state);

    static constexpr auto Methods() { return std::tuple<>(); }
    static constexpr auto DataSets() { return std::tuple<>(); }
};

using SessionDOClass = ddl::DDLClass<Session, RootDOClass>;

}  // namespace net
