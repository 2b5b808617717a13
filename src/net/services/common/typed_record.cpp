/*
 * Turns objects into named, length-counted records and back, with a table of prototypes supplying
 * the class on the reading side. A writer composes the fields in a scratch message, because their
 * size must go out before them. A reader first takes the whole body off the outer message, then
 * lets a clone parse a private copy, so a clone that reads too little or too much cannot shift the
 * records after it. The prototype table is guarded by one lock, while the nesting depth is kept
 * per thread and shared by the registries.
 */
#include "net/services/common/typed_record.h"

#include <string>

#include "net/runtime/buffer.h"
#include "net/runtime/log.h"
#include "net/services/common/wire.h"

namespace net {

namespace {

// Counts the Extract calls of records now open on this thread. An outermost record is read at
// depth 0 and its children at 1, so with kMaxNesting at 4 the depths 0 to 3 are accepted and a
// fifth level fails.
thread_local std::uint32_t readDepth = 0;

// The smallest record on the wire: an empty type name (u16 0) and a zero
// byte count.
constexpr std::uint32_t kMinRecordSize = 6;

void traceLevel5(const std::string& text)
{
    TraceLog& trace = TraceLog::GetInstance();
    if (trace.GetThreshold() <= LogFatal)
        trace.Trace(LogFatal, "%s", text.c_str());
}

const char* nameOf(const String& name)
{
    return name.CStr() ? name.CStr() : "";
}

}  // namespace

bool TypedRecord::IsOfType(const char* name) const
{
    return name && GetTypeName().IsEqual(name);
}

void TypedRecordList::Clear()
{
    for (TypedRecord* record : m_vRecords)
        if (record)
            record->ReleaseRef();
    m_vRecords.clear();
}

TypedRecordRegistry::TypedRecordRegistry(const char* kind, const char* dynamicTypeName)
    : m_szKind(kind), m_szDynamicName(dynamicTypeName)
{
}

TypedRecordRegistry::~TypedRecordRegistry()
{
    Clear();
}

// The caller must hold m_cs. The pointer carries no reference of its own, so it stays valid only
// as long as the prototype remains in the table.
TypedRecord* TypedRecordRegistry::FindLocked(const char* typeName)
{
    if (!typeName)
        return nullptr;
    for (TypedRecord* prototype : m_vPrototypes)
        if (prototype->GetTypeName().IsEqual(typeName))
            return prototype;
    return nullptr;
}

bool TypedRecordRegistry::Register(TypedRecord* prototype)
{
    if (!prototype)
        return false;
    ScopedCS guard(m_cs);
    String name = prototype->GetTypeName();
    if (FindLocked(nameOf(name)))
        return false;
    // A trial clone proves that CreateInstance yields the same type name. Otherwise a record read
    // under this name would come back as an object of another type.
    TypedRecord* clone = prototype->CreateInstance();
    bool same = clone && clone->GetTypeName().IsEqual(name);
    if (clone)
        clone->ReleaseRef();
    if (!same) {
        traceLevel5(std::string("Prototype for ") + m_szKind + " " + nameOf(name) +
                    " wasn't registered.  It produces invalid clones");
        return false;
    }
    m_vPrototypes.push_back(prototype);
    return true;
}

bool TypedRecordRegistry::Unregister(const char* typeName)
{
    // The entry leaves the table under the lock, but its reference is dropped after the lock is
    // gone, so a destructor run by that release does not execute while m_cs is held.
    TypedRecord* found = nullptr;
    {
        ScopedCS guard(m_cs);
        for (auto it = m_vPrototypes.begin(); it != m_vPrototypes.end(); ++it) {
            if ((*it)->GetTypeName().IsEqual(typeName)) {
                found = *it;
                m_vPrototypes.erase(it);
                break;
            }
        }
    }
    if (found)
        found->ReleaseRef();
    return found != nullptr;
}

TypedRecord* TypedRecordRegistry::Find(const char* typeName)
{
    ScopedCS guard(m_cs);
    return FindLocked(typeName);
}

TypedRecord* TypedRecordRegistry::CreateByType(const char* typeName)
{
    // The lock stays held while cloning, so Unregister or Clear on another thread cannot release
    // the prototype in the middle of CreateInstance.
    ScopedCS guard(m_cs);
    if (TypedRecord* prototype = FindLocked(typeName))
        return prototype->CreateInstance();
    // The fallback object is told the requested name, since its prototype answers to the dynamic
    // name instead of the one that was on the wire.
    if (TypedRecord* dynamic = FindLocked(m_szDynamicName)) {
        TypedRecord* record = dynamic->CreateInstance();
        if (record)
            record->SetTypeName(String(typeName ? typeName : ""));
        return record;
    }
    traceLevel5(std::string("Prototype for ") + m_szKind + " of type " + (typeName ? typeName : "") +
                " wasn't found");
    return nullptr;
}

void TypedRecordRegistry::Clear()
{
    std::vector<TypedRecord*> prototypes;
    {
        ScopedCS guard(m_cs);
        prototypes.swap(m_vPrototypes);
    }
    for (TypedRecord* prototype : prototypes)
        prototype->ReleaseRef();
}

std::size_t TypedRecordRegistry::GetCount()
{
    ScopedCS guard(m_cs);
    return m_vPrototypes.size();
}

bool TypedRecordRegistry::Write(Message& message, const TypedRecord& record)
{
    Message* body = new Message;
    if (!body)
        return false;
    bool ok = wire::AppendString(message, record.GetTypeName()) && record.Add(*body);
    if (ok) {
        std::uint32_t size = body->GetPayloadSize();
        // GetBuffer also holds the scratch message's own header, so the copy starts kHeaderSize
        // bytes in and covers the payload alone.
        ok = message.AppendU32(size) &&
             (size == 0 || message.AppendBytes(body->GetBuffer()->GetContentPtr() + Message::kHeaderSize, size));
    }
    body->ReleaseRef();
    return ok;
}

bool TypedRecordRegistry::Read(Message& message, TypedRecord** out)
{
    if (out)
        *out = nullptr;
    String typeName;
    if (!wire::ExtractString(message, &typeName))
        return false;
    Buffer* bytes = new Buffer(1024);
    if (!bytes)
        return false;
    bool ok = wire::ExtractBytes(message, bytes);
    if (ok && readDepth >= kMaxNesting) {
        // Deeper records are not read: a sender could nest them until the
        // stack runs out.
        ok = false;
    }
    // A null record with ok still true means that no object could be made for the type. The body
    // is already consumed by then, so the caller can go on with the next record.
    TypedRecord* record = ok ? CreateByType(nameOf(typeName)) : nullptr;
    if (record) {
        Message* inner = new Message;
        ++readDepth;
        ok = inner && inner->AppendBytes(bytes->GetContentPtr(), bytes->GetContentSize());
        if (ok) {
            inner->RewindExtraction();
            ok = record->Extract(*inner);
        }
        --readDepth;
        if (inner)
            inner->ReleaseRef();
        if (!ok) {
            record->ReleaseRef();
            record = nullptr;
        }
    }
    bytes->ReleaseRef();
    if (out)
        *out = record;
    else if (record)
        record->ReleaseRef();
    return ok;
}

bool TypedRecordRegistry::WriteList(Message& message, const TypedRecordList& list)
{
    if (!message.AppendU32(static_cast<std::uint32_t>(list.Size())))
        return false;
    for (TypedRecord* record : list.Records())
        if (!record || !Write(message, *record))
            return false;
    return true;
}

bool TypedRecordRegistry::ReadList(Message& message, TypedRecordList* list)
{
    std::uint32_t count = 0;
    if (!wire::ExtractCount(message, kMinRecordSize, &count))
        return false;
    // Records gather in a local list, whose destructor releases them on an early return; the
    // caller's list changes only after the whole read succeeds. The swap leaves the old entries in
    // the local list, which releases them too.
    TypedRecordList read;
    for (std::uint32_t i = 0; i < count; ++i) {
        TypedRecord* record = nullptr;
        if (!Read(message, &record))
            return false;
        if (record)
            read.Append(record);
    }
    if (list)
        list->Swap(read);
    return true;
}

}  // namespace net
