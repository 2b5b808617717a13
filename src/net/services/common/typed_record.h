// Records whose class is named on the wire: the type name, a u32 byte count
// and the record's own bytes. A registry keeps one prototype per type name
// and makes the receiving object by cloning it. Gatherings and the other data
// objects of the back-end calls share this shape.
#pragma once

#include <cstdint>
#include <vector>

#include "net/runtime/critical_section.h"
#include "net/runtime/memory.h"
#include "net/runtime/message.h"
#include "net/runtime/net_string.h"

namespace net {

class TypedRecord : public RefCountedObject {
public:
    // A new, default-made object of the same class.
    virtual TypedRecord* CreateInstance() const = 0;
    virtual String GetTypeName() const = 0;
    virtual bool IsOfType(const char* name) const;
    virtual bool IsAKindOf(const char* name) const = 0;
    // The fields, base class first.
    virtual bool Add(Message& message) const = 0;
    virtual bool Extract(Message& message) = 0;
    virtual void DoNothing() {}
    // Only the stand-ins for unregistered types keep a type name of their own.
    virtual void SetTypeName(const String&) {}
};

// An owning list of records (each entry holds one reference).
class TypedRecordList {
public:
    TypedRecordList() = default;
    ~TypedRecordList() { Clear(); }
    TypedRecordList(const TypedRecordList&) = delete;
    TypedRecordList& operator=(const TypedRecordList&) = delete;

    void Clear();
    // Takes the caller's reference.
    void Append(TypedRecord* record) { m_vRecords.push_back(record); }
    std::size_t Size() const { return m_vRecords.size(); }
    TypedRecord* At(std::size_t index) const { return m_vRecords[index]; }
    const std::vector<TypedRecord*>& Records() const { return m_vRecords; }
    void Swap(TypedRecordList& other) { m_vRecords.swap(other.m_vRecords); }

private:
    std::vector<TypedRecord*> m_vRecords;
};

class TypedRecordRegistry {
public:
    // Records nest (a competition lists gatherings); reads go no deeper.
    static constexpr std::uint32_t kMaxNesting = 4;

    // kind names the records in the traces ("Data", "gathering"); a type
    // without a prototype is read as the dynamic class when it is registered.
    TypedRecordRegistry(const char* kind, const char* dynamicTypeName);
    ~TypedRecordRegistry();
    TypedRecordRegistry(const TypedRecordRegistry&) = delete;
    TypedRecordRegistry& operator=(const TypedRecordRegistry&) = delete;

    // True when added; the registry then owns the prototype. A type that is
    // present already, or a prototype whose clone names another type, is
    // refused and stays the caller's.
    bool Register(TypedRecord* prototype);
    bool Unregister(const char* typeName);
    // Without a reference; null when absent.
    TypedRecord* Find(const char* typeName);
    // A new object (the caller's reference), or null.
    TypedRecord* CreateByType(const char* typeName);
    void Clear();
    std::size_t GetCount();

    bool Write(Message& message, const TypedRecord& record);
    // The new object (or null when no prototype serves the type) goes to
    // out; the byte count and the bytes are consumed either way. False when
    // the message is short, the object cannot read its bytes, or the records
    // nest too deep.
    bool Read(Message& message, TypedRecord** out);
    // A u32 count and that many records; records of types nothing serves
    // are skipped.
    bool WriteList(Message& message, const TypedRecordList& list);
    bool ReadList(Message& message, TypedRecordList* list);

private:
    TypedRecord* FindLocked(const char* typeName);

    const char* m_szKind;
    const char* m_szDynamicName;
    CriticalSection m_cs;
    std::vector<TypedRecord*> m_vPrototypes;
};

}  // namespace net
