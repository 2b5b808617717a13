/*
 * Writes and reads the data records that calls carry, field by field, and forwards the static
 * registry calls to one process-wide registry of prototypes. A derived message handles its base's
 * fields first and its own after them, and each Extract reads in the order its Add wrote, so the
 * two must change together. A DynamicData has no fields of its own to name: it takes the rest of
 * the message as raw bytes and puts the same bytes back.
 */
#include "net/services/data/dynamic_data.h"

#include <cstring>

#include "net/services/common/wire.h"

namespace net {

namespace {

// A null name matches no type, so the IsAKindOf and IsOfType methods can be asked about a missing
// name. The comparison is exact and case-sensitive.
bool is(const char* name, const char* type)
{
    return name && std::strcmp(name, type) == 0;
}

// The time a new message carries until it is set.
constexpr std::uint64_t kDefaultTime = 0;

}  // namespace

// The end of the chain the derived classes fall back on, which makes each record in this group a
// "Data" too.
bool Data::IsAKindOf(const char* name) const
{
    return is(name, "Data");
}

DynamicData::DynamicData() : m_pPayload(new Buffer(1024)), m_strTypeName("DynamicData") {}

DynamicData::~DynamicData()
{
    m_pPayload->ReleaseRef();
}

// The clone gets the type name but not the payload: it starts with a new buffer of its own, to be
// filled by Extract.
TypedRecord* DynamicData::CreateInstance() const
{
    DynamicData* copy = new DynamicData;
    if (copy)
        copy->m_strTypeName = m_strTypeName;
    return copy;
}

// Tests the class and not the name it stands for. After SetTypeName("X"), GetTypeName answers "X"
// while IsOfType("X") is false and IsOfType("DynamicData") is true.
bool DynamicData::IsOfType(const char* name) const
{
    return is(name, "DynamicData");
}

bool DynamicData::IsAKindOf(const char* name) const
{
    return is(name, "DynamicData") || Data::IsAKindOf(name);
}

bool DynamicData::Add(Message& message) const
{
    return wire::AppendRaw(message, *m_pPayload);
}

bool DynamicData::Extract(Message& message)
{
    return wire::ExtractRest(message, m_pPayload);
}

UserMessage::UserMessage() : m_ui64Time(kDefaultTime), m_strFirst("") {}

bool UserMessage::IsAKindOf(const char* name) const
{
    return is(name, "UserMessage") || Data::IsAKindOf(name);
}

// Writes five words, the 64-bit time, two more words and then the two strings. The first failed
// append stops the rest, but what was already appended stays in the message.
bool UserMessage::Add(Message& message) const
{
    bool ok = Data::Add(message);
    for (std::uint32_t word : m_auiWords)
        ok = ok && message.AppendU32(word);
    return ok && message.AppendU64(m_ui64Time) && message.AppendU32(m_uiWord6) && message.AppendU32(m_uiWord7) &&
           wire::AppendString(message, m_strFirst) && wire::AppendString(message, m_strSecond);
}

// Fields are read straight into the object, so a message that ends early leaves the earlier fields
// overwritten and the later ones as they were.
bool UserMessage::Extract(Message& message)
{
    bool ok = Data::Extract(message);
    for (std::uint32_t& word : m_auiWords)
        ok = ok && message.ExtractU32(&word);
    return ok && message.ExtractU64(&m_ui64Time) && message.ExtractU32(&m_uiWord6) &&
           message.ExtractU32(&m_uiWord7) && wire::ExtractString(message, &m_strFirst) &&
           wire::ExtractString(message, &m_strSecond);
}

bool TextMessage::IsAKindOf(const char* name) const
{
    return is(name, "TextMessage") || UserMessage::IsAKindOf(name);
}

bool TextMessage::Add(Message& message) const
{
    return UserMessage::Add(message) && wire::AppendString(message, m_strText);
}

bool TextMessage::Extract(Message& message)
{
    return UserMessage::Extract(message) && wire::ExtractString(message, &m_strText);
}

PeerMessage::PeerMessage() : m_pBytes(new Buffer(64)) {}

PeerMessage::~PeerMessage()
{
    m_pBytes->ReleaseRef();
}

bool PeerMessage::IsAKindOf(const char* name) const
{
    return is(name, "PeerMessage") || UserMessage::IsAKindOf(name);
}

bool PeerMessage::Add(Message& message) const
{
    return UserMessage::Add(message) && message.AppendU32(m_uiKind) && wire::AppendString(message, m_strText) &&
           wire::AppendBytes(message, *m_pBytes);
}

// The kind sits between the base fields and the text, as in Add. The bytes go into the buffer the
// constructor made, which the destructor releases.
bool PeerMessage::Extract(Message& message)
{
    return UserMessage::Extract(message) && message.ExtractU32(&m_uiKind) &&
           wire::ExtractString(message, &m_strText) && wire::ExtractBytes(message, m_pBytes);
}

TypedRecordRegistry& DataPrototypeRegistry::Instance()
{
    // Made on the first call and shared from then on. The second name is the type whose prototype
    // is cloned when the wanted type has none.
    static TypedRecordRegistry registry("Data", "DynamicData");
    return registry;
}

bool DataPrototypeRegistry::Register(TypedRecord* prototype)
{
    return Instance().Register(prototype);
}

bool DataPrototypeRegistry::Unregister(const char* typeName)
{
    return Instance().Unregister(typeName);
}

TypedRecord* DataPrototypeRegistry::Find(const char* typeName)
{
    return Instance().Find(typeName);
}

TypedRecord* DataPrototypeRegistry::Create(const char* typeName)
{
    return Instance().CreateByType(typeName);
}

bool DataPrototypeRegistry::ReadRecord(Message& message, TypedRecord** out)
{
    return Instance().Read(message, out);
}

bool DataPrototypeRegistry::WriteRecord(Message& message, const TypedRecord& record)
{
    return Instance().Write(message, record);
}

bool DataPrototypeRegistry::ReadList(Message& message, TypedRecordList* list)
{
    return Instance().ReadList(message, list);
}

}  // namespace net

#include "net/services/common/data_holder.h"

namespace net {

bool DataHolder::Write(Message& message) const
{
    // An empty holder fails before anything is written, so a caller with nothing to send has to
    // deal with that case itself.
    return m_pData && DataPrototypeRegistry::WriteRecord(message, *m_pData);
}

}  // namespace net
