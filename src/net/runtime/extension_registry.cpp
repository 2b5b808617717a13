/*
 * Keeps named extensions with one of them current, and apart from these the discovered entries and
 * the published description. Changes to the extension list and the current extension are made
 * under m_cs, those to the discovery state under m_csDiscovered. The current pointer has no
 * reference of its own and relies on the list's, so Remove clears it.
 */
#include "net/runtime/extension_registry.h"

#include <strings.h>

namespace net {

void Extension::OnSelectDefault(const char*) {}
void Extension::OnRegistryDestroyed() {}
void Extension::Notify(std::uintptr_t, std::uintptr_t, std::uintptr_t) {}

ExtensionRegistry::ExtensionRegistry() : m_cs(kLockLevelInner), m_csDiscovered(kLockLevelInner) {}

ExtensionRegistry::~ExtensionRegistry()
{
    for (Extension* extension : m_lExtensions) {
        // Called while the owner is still set, so the extension can reach the registry one last
        // time.
        extension->OnRegistryDestroyed();
        extension->SetOwner(nullptr);
        extension->ReleaseRef();
    }
    for (DiscoveredEntry* entry : m_lDiscovered)
        entry->ReleaseRef();
    if (m_pPublished)
        m_pPublished->ReleaseRef();
}

// The result carries no new reference; the list's reference keeps it alive. With equal names the
// one added first wins.
Extension* ExtensionRegistry::Find(const char* name)
{
    if (!name)
        return nullptr;
    ScopedCS guard(m_cs);
    for (Extension* extension : m_lExtensions) {
        const char* own = extension->GetName();
        if (own && strcasecmp(own, name) == 0)
            return extension;
    }
    return nullptr;
}

void ExtensionRegistry::Add(Extension* extension, bool makeCurrent)
{
    if (!extension)
        return;
    ScopedCS guard(m_cs);
    extension->AcquireRef();
    extension->SetOwner(this);
    m_lExtensions.push_back(extension);
    if (makeCurrent)
        m_pCurrent = extension;
}

void ExtensionRegistry::Remove(Extension* extension)
{
    ScopedCS guard(m_cs);
    for (auto it = m_lExtensions.begin(); it != m_lExtensions.end(); ++it) {
        if (*it == extension) {
            m_lExtensions.erase(it);
            if (m_pCurrent == extension)
                m_pCurrent = nullptr;
            extension->SetOwner(nullptr);
            extension->ReleaseRef();
            // Has to leave the loop here, since erase made the iterator invalid.
            return;
        }
    }
}

bool ExtensionRegistry::SelectByName(const char* name)
{
    Extension* found = Find(name);
    if (!found)
        return false;
    ScopedCS guard(m_cs);
    m_pCurrent = found;
    return true;
}

// When no extension has the default name, the current one stays and is the one told.
void ExtensionRegistry::SelectDefault()
{
    SelectByName(m_strDefaultName.CStr());
    ScopedCS guard(m_cs);
    if (m_pCurrent)
        m_pCurrent->OnSelectDefault(m_strDefaultName.CStr());
}

// Both calls run with m_cs held, so a slow extension holds up other users of the list.
void ExtensionRegistry::Notify(std::uintptr_t a, std::uintptr_t b, std::uintptr_t c)
{
    ScopedCS guard(m_cs);
    Extension* lan = nullptr;
    for (Extension* extension : m_lExtensions) {
        if (extension->GetName() && strcasecmp(extension->GetName(), "LAN") == 0) {
            lan = extension;
            break;
        }
    }
    if (lan)
        lan->Notify(a, b, c);
    if (m_pCurrent && m_pCurrent != lan)
        m_pCurrent->Notify(a, b, c);
}

// A further call replaces the predicate but keeps the entries already collected.
void ExtensionRegistry::EnableDiscoveredList(AdmissionPredicate predicate, void* context)
{
    ScopedCS guard(m_csDiscovered);
    m_bDiscoveredList = true;
    m_pfnPredicate = predicate;
    m_pPredicateContext = context;
}

bool ExtensionRegistry::AddDiscovered(DiscoveredEntry* entry)
{
    if (!entry)
        return false;
    ScopedCS guard(m_csDiscovered);
    if (!m_bDiscoveredList)
        return false;
    // Runs with m_csDiscovered held and before the id check, so it also sees entries already
    // known.
    if (m_pfnPredicate && !m_pfnPredicate(entry, m_pPredicateContext))
        return false;
    for (DiscoveredEntry* known : m_lDiscovered)
        if (known->GetID() == entry->GetID())
            return false;
    // Taken after the last refusal, so a refused entry gains no reference.
    entry->AcquireRef();
    // Adds the bit to the flags already set; it does not replace them.
    entry->SetFlags(DiscoveredEntry::kFlagDiscovered);
    m_lDiscovered.push_back(entry);
    return true;
}

std::size_t ExtensionRegistry::GetDiscoveredCount()
{
    ScopedCS guard(m_csDiscovered);
    return m_lDiscovered.size();
}

void ExtensionRegistry::SetPublishedDescription(DiscoveredEntry* description)
{
    // Acquired before the previous one is released, so publishing the same description again
    // cannot free it.
    if (description)
        description->AcquireRef();
    DiscoveredEntry* previous;
    {
        ScopedCS guard(m_csDiscovered);
        previous = m_pPublished;
        m_pPublished = description;
    }
    // Released outside the lock, so a destructor it triggers does not run with this guard held.
    if (previous)
        previous->ReleaseRef();
}

DiscoveredEntry* ExtensionRegistry::GetPublishedDescription()
{
    ScopedCS guard(m_csDiscovered);
    // Acquired under the lock, so SetPublishedDescription cannot release the description before
    // the caller has its reference.
    if (m_pPublished)
        m_pPublished->AcquireRef();
    return m_pPublished;
}

}  // namespace net
