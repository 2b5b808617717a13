// What the layer sets up before any session exists: the modules whose
// classes register at start-up, the class id counter, the well-known
// objects, and the application name that the join check compares.
#pragma once

#include <cstdint>

#include "net/runtime/do_ref.h"

namespace net {

class DDLRegistration {
public:
    // A user module's classes take ids from the first user class id on.
    explicit DDLRegistration(bool userModule);
    virtual ~DDLRegistration();
    DDLRegistration(const DDLRegistration&) = delete;
    DDLRegistration& operator=(const DDLRegistration&) = delete;

    // Registers the module's classes (taking ids from the next class id).
    virtual void RegisterClasses() = 0;

    // Links the entry once (newest first); returns the previous head.
    DDLRegistration* Register();
    // Every linked entry: one more use; an entry at its first use registers
    // its classes, and a user module fixes the first user class id then.
    static void InitializeAll();
    static void ReleaseAll();
    // Unlinks every entry.
    static void UnlinkAll();

    std::uint32_t GetUseCount() const { return m_uiUseCount; }
    bool IsLinked() const { return m_uiLinked != 0; }
    bool IsUserModule() const { return m_byUserModule != 0; }

    // The class id counter: 2 at start and after teardown.
    static std::uint32_t GetNextClassID();
    // Takes the next class id and advances the counter.
    static std::uint32_t TakeClassID();
    static void AdvanceClassIDs(std::uint32_t count);
    static void ResetClassIDs();
    static std::uint32_t GetFirstUserClassID();

private:
    std::uint32_t m_uiUseCount = 0;
    std::uint32_t m_uiLinked = 0;
    DDLRegistration* m_pNext = nullptr;
    std::uint8_t m_byUserModule;
};

class WellKnownObject {
public:
    // A handle of the class with the next well-known object id.
    static DOHandle Register(std::uint32_t classID);
    // Empties the list; the ids start at 1 again.
    static void ResetAll();
    static bool IsWellKnown(DOHandle handle);
    // Whether any, respectively every, well-known handle resolves to an object
    // of the current store (every: true for an empty list).
    static bool AnyExists();
    static bool AllExist();
    static std::uint32_t GetCount();
    // The handle of the n-th registered object (0 past the end).
    static DOHandle GetHandle(std::uint32_t index);
};

// Start-up: the layer's own classes, then every linked module's.
bool RegisterAllClasses();
// Teardown: the modules released, the class table cleared, the class ids,
// the well-known objects and the method ids back to their start.
void UnregisterAllClasses();

// The name whose character sum the join check compares ("" when none).
void SetApplicationName(const char* name);
const char* GetApplicationName();

}  // namespace net
