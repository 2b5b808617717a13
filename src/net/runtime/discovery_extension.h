// The base of the discovery techniques kept in the extension registry: it
// reaches what the owning registry publishes and collects.
#pragma once

#include <cstdint>

#include "net/runtime/extension_registry.h"

namespace net {

class DiscoveryExtension : public Extension {
public:
    DiscoveryExtension() = default;

    // Sends one discovery probe.
    virtual void SendProbe() = 0;

    // The session description the owner publishes (a new reference), or
    // null when there is no owner or nothing is published.
    DiscoveredEntry* GetPublishedDescription();
    // Hands a discovered description to the owner; false when there is no
    // owner or the owner refuses it (already known, not admitted).
    bool ReportDiscovered(DiscoveredEntry* description);

    std::uint32_t GetWord() const { return m_uiWord; }
    void SetWord(std::uint32_t word) { m_uiWord = word; }

private:
    std::uint32_t m_uiWord = 0;
};

}  // namespace net
