// The registry of named extensions (discovery techniques and the like), with
// a current extension and an optional list of discovered entries.
#pragma once

#include <cstdint>
#include <list>

#include "net/runtime/critical_section.h"
#include "net/runtime/memory.h"
#include "net/runtime/net_string.h"

namespace net {

class ExtensionRegistry;

class Extension : public RefCountedObject {
public:
    virtual const char* GetName() const = 0;
    // Asked by SelectDefault with the default extension's name.
    virtual void OnSelectDefault(const char* name);
    // The registry is going away.
    virtual void OnRegistryDestroyed();
    virtual void Notify(std::uintptr_t a, std::uintptr_t b, std::uintptr_t c);

    ExtensionRegistry* GetOwner() const { return m_pOwner; }
    void SetOwner(ExtensionRegistry* owner) { m_pOwner = owner; }

private:
    ExtensionRegistry* m_pOwner = nullptr;
};

class DiscoveredEntry : public RefCountedObject {
public:
    static constexpr std::uint32_t kFlagDiscovered = 8192;

    virtual std::uint32_t GetID() const = 0;
    std::uint32_t GetFlags() const { return m_uiFlags; }
    void SetFlags(std::uint32_t bits) { m_uiFlags |= bits; }

private:
    std::uint32_t m_uiFlags = 0;
};

class ExtensionRegistry {
public:
    using AdmissionPredicate = bool (*)(DiscoveredEntry* entry, void* context);

    ExtensionRegistry();
    ~ExtensionRegistry();
    ExtensionRegistry(const ExtensionRegistry&) = delete;
    ExtensionRegistry& operator=(const ExtensionRegistry&) = delete;

    // By name, ignoring case; null when none.
    Extension* Find(const char* name);
    // Takes a reference.
    void Add(Extension* extension, bool makeCurrent);
    void Remove(Extension* extension);
    bool SelectByName(const char* name);
    void SetDefaultName(const char* name) { m_strDefaultName = name; }
    void SelectDefault();
    Extension* GetCurrent() const { return m_pCurrent; }
    // To "LAN" when present, then to the current extension when it is another.
    void Notify(std::uintptr_t a, std::uintptr_t b, std::uintptr_t c);

    // Starts keeping discovered entries, admitted by the predicate when one
    // is given.
    void EnableDiscoveredList(AdmissionPredicate predicate, void* context);
    // False when there is no list, the predicate refuses, or the id is known.
    bool AddDiscovered(DiscoveredEntry* entry);
    std::size_t GetDiscoveredCount();

    // The local session's description that the extensions publish; the
    // registry holds a reference. Null withdraws it.
    void SetPublishedDescription(DiscoveredEntry* description);
    // A new reference, or null when none is published.
    DiscoveredEntry* GetPublishedDescription();

private:
    CriticalSection m_cs;
    std::list<Extension*> m_lExtensions;
    Extension* m_pCurrent = nullptr;
    String m_strDefaultName{nullptr};
    CriticalSection m_csDiscovered;
    bool m_bDiscoveredList = false;
    std::list<DiscoveredEntry*> m_lDiscovered;
    AdmissionPredicate m_pfnPredicate = nullptr;
    void* m_pPredicateContext = nullptr;
    DiscoveredEntry* m_pPublished = nullptr;
};

}  // namespace net
