/*
 * Keeps the process-wide registration state behind one mutex: a linked list of modules, the class
 * id counter, the handles of well-known objects and the application name. RegisterAllClasses sets
 * up the core classes and then runs the linked modules, which can draw class ids from the counter.
 * UnregisterAllClasses lowers the modules' use counts and puts the table, counters and handles
 * back to their starting state, while the modules stay linked for another round.
 */
#include "net/objdup/classes/registration.h"

#include <mutex>
#include <vector>

#include "net/objdup/classes/classes_table.h"
#include "net/objdup/classes/method_ids.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/do_handle.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/promotion_referee.h"
#include "net/objdup/objects/session.h"
#include "net/runtime/net_string.h"
#include "net/runtime/scheduler.h"

namespace net {

namespace {

constexpr std::uint32_t kFirstClassID = 2;

struct Registrations {
    std::mutex lock;
    DDLRegistration* head = nullptr;
    std::uint32_t nextClassID = kFirstClassID;
    // 0 means that no user module has been initialized yet; class ids start at 2, so it cannot be
    // mistaken for one.
    std::uint32_t firstUserClassID = 0;
    std::vector<DOHandle> wellKnown;
    std::uint32_t nextWellKnownID = 1;
    String applicationName{nullptr};
};

Registrations& registrations()
{
    static Registrations instance;
    return instance;
}

}  // namespace

DDLRegistration::DDLRegistration(bool userModule) : m_byUserModule(userModule ? 1 : 0) {}

DDLRegistration::~DDLRegistration()
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    // The walk goes over the links rather than the entries, so removing the head and removing a
    // later entry are the same assignment. An entry that was never linked is simply not found.
    for (DDLRegistration** link = &r.head; *link; link = &(*link)->m_pNext) {
        if (*link == this) {
            *link = m_pNext;
            break;
        }
    }
}

// Puts the entry at the front and returns the former head. A repeated call changes nothing and
// returns the current head, which may be this entry itself; linking it twice would make the list
// circular.
DDLRegistration* DDLRegistration::Register()
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    DDLRegistration* previous = r.head;
    if (m_uiLinked)
        return previous;
    m_pNext = r.head;
    r.head = this;
    m_uiLinked = 1;
    return previous;
}

void DDLRegistration::InitializeAll()
{
    // The list is copied under the lock and worked through without it. The mutex is not recursive,
    // so a RegisterClasses that called TakeClassID with the lock held would deadlock. Since
    // Register adds at the front, the module linked last runs first.
    std::vector<DDLRegistration*> entries;
    {
        Registrations& r = registrations();
        std::lock_guard<std::mutex> guard(r.lock);
        for (DDLRegistration* entry = r.head; entry; entry = entry->m_pNext)
            entries.push_back(entry);
    }
    for (DDLRegistration* entry : entries) {
        // Only the step from 0 to 1 registers the classes; further calls just raise the count that
        // ReleaseAll lowers again.
        if (++entry->m_uiUseCount != 1)
            continue;
        if (entry->m_byUserModule) {
            Registrations& r = registrations();
            std::lock_guard<std::mutex> guard(r.lock);
            // Noted before the module takes any id. If the counter stands at 12 when the first
            // user module comes up, this becomes 12 and later user modules leave it alone.
            if (r.firstUserClassID == 0)
                r.firstUserClassID = r.nextClassID;
        }
        entry->RegisterClasses();
    }
}

void DDLRegistration::ReleaseAll()
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    for (DDLRegistration* entry = r.head; entry; entry = entry->m_pNext)
        if (entry->m_uiUseCount > 0)
            --entry->m_uiUseCount;
}

// Clearing m_uiLinked lets Register link the entry again later; the use count is left as it is.
void DDLRegistration::UnlinkAll()
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    while (DDLRegistration* entry = r.head) {
        r.head = entry->m_pNext;
        entry->m_pNext = nullptr;
        entry->m_uiLinked = 0;
    }
}

std::uint32_t DDLRegistration::GetNextClassID()
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.nextClassID;
}

// Reading and advancing under one lock keeps two callers from getting the same id; GetNextClassID
// only looks and reserves nothing.
std::uint32_t DDLRegistration::TakeClassID()
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.nextClassID++;
}

// Reserves a block: with the counter at 5, a count of 3 sets aside 5 to 7 and the next id is 8.
void DDLRegistration::AdvanceClassIDs(std::uint32_t count)
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    r.nextClassID += count;
}

void DDLRegistration::ResetClassIDs()
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    r.nextClassID = kFirstClassID;
    r.firstUserClassID = 0;
}

std::uint32_t DDLRegistration::GetFirstUserClassID()
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.firstUserClassID;
}

// The object id counter is shared by all classes: a first call for class 4 gets object id 1, and a
// second for class 7 gets 2. The order of calls therefore decides the handles.
DOHandle WellKnownObject::Register(std::uint32_t classID)
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    DOHandle handle = MakeHandle(classID, r.nextWellKnownID++);
    r.wellKnown.push_back(handle);
    return handle;
}

void WellKnownObject::ResetAll()
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    r.wellKnown.clear();
    r.nextWellKnownID = 1;
}

bool WellKnownObject::IsWellKnown(DOHandle handle)
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    for (DOHandle known : r.wellKnown)
        if (known == handle)
            return true;
    return false;
}

bool WellKnownObject::AnyExists()
{
    CoreLock lock;
    DOCore* core = DOCore::GetInstance();
    if (!core || !core->GetStore())
        return false;
    // GetCount and GetHandle take the registration lock for themselves, inside the core lock, so
    // this loop must not hold it already.
    for (std::uint32_t i = 0; i < GetCount(); ++i)
        if (core->GetStore()->Find(GetHandle(i)))
            return true;
    return false;
}

// With no well-known objects registered this is true even without a core; with at least one, a
// missing core or store makes it false.
bool WellKnownObject::AllExist()
{
    CoreLock lock;
    DOCore* core = DOCore::GetInstance();
    for (std::uint32_t i = 0; i < GetCount(); ++i)
        if (!core || !core->GetStore() || !core->GetStore()->Find(GetHandle(i)))
            return false;
    return true;
}

std::uint32_t WellKnownObject::GetCount()
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    return static_cast<std::uint32_t>(r.wellKnown.size());
}

DOHandle WellKnownObject::GetHandle(std::uint32_t index)
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    // An index past the end gives 0, which also covers a list that was emptied between GetCount
    // and this call.
    return index < r.wellKnown.size() ? r.wellKnown[index] : 0;
}

// The modules are initialized even when the core classes fail, and the result tells only about the
// core classes.
bool RegisterAllClasses()
{
    bool ok = DOClassesTable::RegisterCoreClasses();
    DDLRegistration::InitializeAll();
    return ok;
}

void UnregisterAllClasses()
{
    DDLRegistration::ReleaseAll();
    DOClassesTable::Clear();
    DDLRegistration::ResetClassIDs();
    // Well-known handles are made from class ids, so they are dropped along with the ids they were
    // built on.
    WellKnownObject::ResetAll();
    MethodIDGenerator::Reset();
    Session::SetWellKnownHandle(0);
    PromotionReferee::SetRefereeHandle(0);
}

void SetApplicationName(const char* name)
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    r.applicationName = name;
}

const char* GetApplicationName()
{
    Registrations& r = registrations();
    std::lock_guard<std::mutex> guard(r.lock);
    // A null name comes back as an empty string, so callers need no null check.
    return r.applicationName.CStr() ? r.applicationName.CStr() : "";
}

}  // namespace net
