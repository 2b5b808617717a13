/*
 * Forwards both calls to the registry that owns the extension, and answers null or false while it
 * has no owner.
 */
#include "net/runtime/discovery_extension.h"

namespace net {

DiscoveredEntry* DiscoveryExtension::GetPublishedDescription()
{
    ExtensionRegistry* owner = GetOwner();
    return owner ? owner->GetPublishedDescription() : nullptr;
}

bool DiscoveryExtension::ReportDiscovered(DiscoveredEntry* description)
{
    ExtensionRegistry* owner = GetOwner();
    return owner && owner->AddDiscovered(description);
}

}  // namespace net
