// The data objects that back-end calls carry (other than gatherings), and
// the process-wide registry of their prototypes by type name: "Data", the
// generic "DynamicData" stand-in for types without a prototype, and the
// message classes of the messaging and peer clients.
#pragma once

#include <cstdint>

#include "net/runtime/buffer.h"
#include "net/services/common/typed_record.h"

namespace net {

class Data : public TypedRecord {
public:
    TypedRecord* CreateInstance() const override { return new Data; }
    String GetTypeName() const override { return String("Data"); }
    bool IsAKindOf(const char* name) const override;
    bool Add(Message&) const override { return true; }
    bool Extract(Message&) override { return true; }
};

// Stands in for a record whose class is not registered: it keeps the bytes
// and the type name it was made for, and writes back exactly what it read.
class DynamicData : public Data {
public:
    DynamicData();
    ~DynamicData() override;
    TypedRecord* CreateInstance() const override;
    String GetTypeName() const override { return m_strTypeName; }
    bool IsOfType(const char* name) const override;
    bool IsAKindOf(const char* name) const override;
    // The payload raw, without a count.
    bool Add(Message& message) const override;
    // Every byte left in the message.
    bool Extract(Message& message) override;
    void SetTypeName(const String& name) override { m_strTypeName = name; }
    const Buffer& GetPayload() const { return *m_pPayload; }

private:
    Buffer* m_pPayload;
    String m_strTypeName;
};

// A user-to-user message; the meaning of its words is the service's.
class UserMessage : public Data {
public:
    UserMessage();
    TypedRecord* CreateInstance() const override { return new UserMessage; }
    String GetTypeName() const override { return String("UserMessage"); }
    bool IsAKindOf(const char* name) const override;
    bool Add(Message& message) const override;
    bool Extract(Message& message) override;

    std::uint32_t m_auiWords[5] = {0, 0, 0, 0, 0};
    std::uint64_t m_ui64Time;
    std::uint32_t m_uiWord6 = 0;
    std::uint32_t m_uiWord7 = 0;
    String m_strFirst;
    String m_strSecond;
};

class TextMessage : public UserMessage {
public:
    TypedRecord* CreateInstance() const override { return new TextMessage; }
    String GetTypeName() const override { return String("TextMessage"); }
    bool IsAKindOf(const char* name) const override;
    bool Add(Message& message) const override;
    bool Extract(Message& message) override;

    String m_strText;
};

// A message between two players' stations.
class PeerMessage : public UserMessage {
public:
    PeerMessage();
    ~PeerMessage() override;
    TypedRecord* CreateInstance() const override { return new PeerMessage; }
    String GetTypeName() const override { return String("PeerMessage"); }
    bool IsAKindOf(const char* name) const override;
    bool Add(Message& message) const override;
    bool Extract(Message& message) override;

    std::uint32_t m_uiKind = 0;
    String m_strText;
    Buffer* m_pBytes;
};

// The process-wide prototypes of data objects.
class DataPrototypeRegistry {
public:
    static bool Register(TypedRecord* prototype);
    static bool Unregister(const char* typeName);
    static TypedRecord* Find(const char* typeName);
    // A clone of the type's prototype; else a "DynamicData" clone named for
    // the type; else null.
    static TypedRecord* Create(const char* typeName);
    static bool ReadRecord(Message& message, TypedRecord** out);
    static bool WriteRecord(Message& message, const TypedRecord& record);
    static bool ReadList(Message& message, TypedRecordList* list);
    static TypedRecordRegistry& Instance();
};

}  // namespace net
