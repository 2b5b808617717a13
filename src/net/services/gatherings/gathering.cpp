/*
 * Writes and reads match-making records and keeps the registry that makes them from a type name.
 * The registry is one static object with a use count: Acquire publishes its address for
 * GetInstance, and the Release that brings the count to 0 clears the prototypes and withdraws the
 * address. An unregistered type is carried by DynamicGathering, which understands the base fields
 * and keeps what follows as raw bytes.
 */
#include "net/services/gatherings/gathering.h"

#include <atomic>
#include <cstring>

#include "net/services/common/wire.h"

namespace net {

namespace {

bool is(const char* name, const char* type)
{
    return name && std::strcmp(name, type) == 0;
}

// Null while the use count is 0. It is atomic because GetInstance reads it without taking the
// registry's lock.
std::atomic<GatheringPrototypeRegistry*> published{nullptr};

}  // namespace

bool Gathering::IsAKindOf(const char* name) const
{
    return is(name, "Gathering");
}

void Gathering::SetParticipationPolicy(std::uint32_t policy, std::uint32_t argument)
{
    m_uiPolicy = policy;
    m_uiPolicyArgument = argument;
}

// The order is the wire layout: three 32-bit values, two 16-bit values, four 32-bit values, then
// the description. Extract has to follow any change made here.
bool Gathering::Add(Message& message) const
{
    return message.AppendU32(m_idMyself) && message.AppendU32(m_pidOwner) && message.AppendU32(m_uiParticipating) &&
           message.AppendU16(m_uiMinParticipants) && message.AppendU16(m_uiMaxParticipants) &&
           message.AppendU32(m_uiPolicy) && message.AppendU32(m_uiPolicyArgument) && message.AppendU32(m_uiFlags) &&
           message.AppendU32(m_uiState) && wire::AppendString(message, m_strDescription);
}

bool Gathering::Extract(Message& message)
{
    return message.ExtractU32(&m_idMyself) && message.ExtractU32(&m_pidOwner) &&
           message.ExtractU32(&m_uiParticipating) && message.ExtractU16(&m_uiMinParticipants) &&
           message.ExtractU16(&m_uiMaxParticipants) && message.ExtractU32(&m_uiPolicy) &&
           message.ExtractU32(&m_uiPolicyArgument) && message.ExtractU32(&m_uiFlags) &&
           message.ExtractU32(&m_uiState) && wire::ExtractString(message, &m_strDescription);
}

bool GameSession::IsAKindOf(const char* name) const
{
    return is(name, "GameSession") || Gathering::IsAKindOf(name);
}

DynamicGathering::DynamicGathering() : m_pPayload(new Buffer(1024)), m_strTypeName("DynamicGathering") {}

DynamicGathering::~DynamicGathering()
{
    m_pPayload->ReleaseRef();
}

// The clone carries the type name only; its payload buffer is new and not shared with the
// prototype.
TypedRecord* DynamicGathering::CreateInstance() const
{
    DynamicGathering* copy = new DynamicGathering;
    if (copy)
        copy->m_strTypeName = m_strTypeName;
    return copy;
}

bool DynamicGathering::IsOfType(const char* name) const
{
    return is(name, "DynamicGathering");
}

bool DynamicGathering::IsAKindOf(const char* name) const
{
    return is(name, "DynamicGathering") || Gathering::IsAKindOf(name);
}

bool DynamicGathering::Add(Message& message) const
{
    return Gathering::Add(message) && wire::AppendRaw(message, *m_pPayload);
}

// The base fields must be read first, because ExtractRest takes whatever is left in the message.
bool DynamicGathering::Extract(Message& message)
{
    return Gathering::Extract(message) && wire::ExtractRest(message, m_pPayload);
}

GatheringPrototypeRegistry::GatheringPrototypeRegistry() : m_registry("gathering", "DynamicGathering") {}

GatheringPrototypeRegistry::~GatheringPrototypeRegistry() = default;

GatheringPrototypeRegistry& GatheringPrototypeRegistry::Storage()
{
    // The object itself lasts until the process ends; Release empties it but does not destroy it,
    // so a later Acquire uses the same one again.
    static GatheringPrototypeRegistry registry;
    return registry;
}

// The count is returned while the lock is held, so just one caller sees 1 for each start from zero
// and knows that the default prototypes are its to register.
std::uint32_t GatheringPrototypeRegistry::Acquire()
{
    GatheringPrototypeRegistry& registry = Storage();
    ScopedCS guard(registry.m_cs);
    ++registry.m_uiUseCount;
    published.store(&registry);
    return registry.m_uiUseCount;
}

std::uint32_t GatheringPrototypeRegistry::Release()
{
    GatheringPrototypeRegistry& registry = Storage();
    ScopedCS guard(registry.m_cs);
    // A Release too many returns 0 here; without this test the unsigned count would wrap round to
    // its largest value.
    if (registry.m_uiUseCount == 0)
        return 0;
    // From 2 users the first Release gives 1 and keeps everything; the second gives 0, drops the
    // prototypes and makes GetInstance return null.
    if (--registry.m_uiUseCount == 0) {
        registry.Clear();
        published.store(nullptr);
    }
    return registry.m_uiUseCount;
}

std::uint32_t GatheringPrototypeRegistry::GetUseCount()
{
    GatheringPrototypeRegistry& registry = Storage();
    ScopedCS guard(registry.m_cs);
    return registry.m_uiUseCount;
}

GatheringPrototypeRegistry* GatheringPrototypeRegistry::GetInstance()
{
    return published.load();
}

bool GatheringPrototypeRegistry::Register(Gathering* prototype)
{
    return m_registry.Register(prototype);
}

bool GatheringPrototypeRegistry::Unregister(const char* typeName)
{
    return m_registry.Unregister(typeName);
}

Gathering* GatheringPrototypeRegistry::Find(const char* typeName)
{
    // The cast holds because Register takes only Gathering pointers, so the inner registry has no
    // other kind of record to return. CreateByType relies on the same rule.
    return static_cast<Gathering*>(m_registry.Find(typeName));
}

Gathering* GatheringPrototypeRegistry::CreateByType(const char* typeName)
{
    return static_cast<Gathering*>(m_registry.CreateByType(typeName));
}

void GatheringPrototypeRegistry::Clear()
{
    m_registry.Clear();
}

std::size_t GatheringPrototypeRegistry::GetCount()
{
    return m_registry.GetCount();
}

bool GatheringPrototypeRegistry::WriteGathering(Message& message, const Gathering& gathering)
{
    return m_registry.Write(message, gathering);
}

bool GatheringPrototypeRegistry::ReadGathering(Message& message, Gathering** out)
{
    // Starts as null so that out receives null when Read makes no record. If the caller passed no
    // out, the new record is released here, as nobody else would hold it.
    TypedRecord* record = nullptr;
    bool ok = m_registry.Read(message, &record);
    if (out)
        *out = static_cast<Gathering*>(record);
    else if (record)
        record->ReleaseRef();
    return ok;
}

bool GatheringPrototypeRegistry::ReadGatheringList(Message& message, TypedRecordList* list)
{
    return m_registry.ReadList(message, list);
}

bool GatheringPrototypeRegistry::WriteGatheringList(Message& message, const TypedRecordList& list)
{
    return m_registry.WriteList(message, list);
}

}  // namespace net
