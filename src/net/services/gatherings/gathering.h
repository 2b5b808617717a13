// Gatherings: the match-making records the back end keeps (a game to join, a
// ranking, a tournament). They travel with their type name so the receiver
// makes the right class from the prototype registered for it. A gathering is
// plain data, not a duplicated object.
#pragma once

#include <cstdint>

#include "net/runtime/buffer.h"
#include "net/services/common/typed_record.h"

namespace net {

class Gathering : public TypedRecord {
public:
    TypedRecord* CreateInstance() const override { return new Gathering; }
    String GetTypeName() const override { return String("Gathering"); }
    bool IsAKindOf(const char* name) const override;
    bool Add(Message& message) const override;
    bool Extract(Message& message) override;

    void SetDescription(const String& description) { m_strDescription = description; }
    // The first and the second parameter, set together.
    void SetParticipationPolicy(std::uint32_t policy, std::uint32_t argument);

    // Given by the back end when the gathering is registered.
    std::uint32_t m_idMyself = 0;
    // As the back end answers them: the registering player, and whether the
    // player asking takes part (1) or not (0).
    std::uint32_t m_pidOwner = 0;
    std::uint32_t m_uiParticipating = 0;
    std::uint16_t m_uiMinParticipants = 0;
    std::uint16_t m_uiMaxParticipants = 0;
    std::uint32_t m_uiPolicy = 1;
    std::uint32_t m_uiPolicyArgument = 0;
    std::uint32_t m_uiFlags = 0;
    // The back end answers with the gathering's state here (0 open).
    std::uint32_t m_uiState = 0;
    String m_strDescription;
};

class GameSession : public Gathering {
public:
    TypedRecord* CreateInstance() const override { return new GameSession; }
    String GetTypeName() const override { return String("GameSession"); }
    bool IsAKindOf(const char* name) const override;
};

// Stands in for a gathering class that is not registered: it keeps the
// bytes after the base fields and the type name it was made for.
class DynamicGathering : public Gathering {
public:
    DynamicGathering();
    ~DynamicGathering() override;
    TypedRecord* CreateInstance() const override;
    String GetTypeName() const override { return m_strTypeName; }
    bool IsOfType(const char* name) const override;
    bool IsAKindOf(const char* name) const override;
    bool Add(Message& message) const override;
    bool Extract(Message& message) override;
    void SetTypeName(const String& name) override { m_strTypeName = name; }
    const Buffer& GetPayload() const { return *m_pPayload; }

private:
    Buffer* m_pPayload;
    String m_strTypeName;
};

// The process-wide registry of gathering classes, alive while it has users
// (every match-making client is one).
class GatheringPrototypeRegistry {
public:
    // The new use count; the caller registers the default prototypes at 1.
    static std::uint32_t Acquire();
    // The new use count; at 0 every prototype goes.
    static std::uint32_t Release();
    static std::uint32_t GetUseCount();
    // Null while the registry has no user.
    static GatheringPrototypeRegistry* GetInstance();
    // The registry's prototypes whether or not it has a user (prototypes
    // registered before the first user stay until the last one goes).
    static GatheringPrototypeRegistry& Shared() { return Storage(); }

    bool Register(Gathering* prototype);
    bool Unregister(const char* typeName);
    Gathering* Find(const char* typeName);
    Gathering* CreateByType(const char* typeName);
    void Clear();
    std::size_t GetCount();

    virtual ~GatheringPrototypeRegistry();
    virtual bool WriteGathering(Message& message, const Gathering& gathering);
    // out receives the new gathering, or null for a type nothing serves.
    virtual bool ReadGathering(Message& message, Gathering** out);
    bool ReadGatheringList(Message& message, TypedRecordList* list);
    bool WriteGatheringList(Message& message, const TypedRecordList& list);

private:
    GatheringPrototypeRegistry();
    static GatheringPrototypeRegistry& Storage();

    TypedRecordRegistry m_registry;
    CriticalSection m_cs;
    std::uint32_t m_uiUseCount = 0;
};

}  // namespace net
