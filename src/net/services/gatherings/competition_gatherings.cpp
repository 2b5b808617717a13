/*
 * Writes and reads competitions: the gathering's base fields, a second description, then the
 * member gatherings as a typed list made through the shared gathering registry. Rankings and
 * tournaments add only their names to the type test and inherit the rest.
 */
#include "net/services/gatherings/competition_gatherings.h"

#include <cstring>

#include "net/services/common/wire.h"

namespace net {

namespace {

bool is(const char* name, const char* type)
{
    return name && std::strcmp(name, type) == 0;
}

}  // namespace

bool Competition::IsAKindOf(const char* name) const
{
    return is(name, "Competition") || Gathering::IsAKindOf(name);
}

bool Competition::Add(Message& message) const
{
    if (!Gathering::Add(message) || !wire::AppendString(message, m_strSecondDescription))
        return false;
    GatheringPrototypeRegistry* registry = GatheringPrototypeRegistry::GetInstance();
    // With no registry nobody can write typed members, so only an empty list passes, as a bare
    // count of 0. Extract accepts that same form.
    if (!registry)
        return m_lMembers.Size() == 0 && message.AppendU32(0);
    return registry->WriteGatheringList(message, m_lMembers);
}

bool Competition::Extract(Message& message)
{
    // The base fields and the description are overwritten here, before the list is known to be
    // readable.
    if (!Gathering::Extract(message) || !wire::ExtractString(message, &m_strSecondDescription))
        return false;
    GatheringPrototypeRegistry* registry = GatheringPrototypeRegistry::GetInstance();
    if (!registry) {
        // Without a registry only an empty member list can be read.
        std::uint32_t count = 1;
        return message.ExtractU32(&count) && count == 0;
    }
    TypedRecordList members;
    if (!registry->ReadGatheringList(message, &members))
        return false;
    // The list is read into a local one and swapped in only once it is complete, so a failed read
    // leaves the previous members in place.
    m_lMembers.Swap(members);
    return true;
}

// Each level tries its own name and then asks its base, so a ranking answers to "Ranking",
// "Competition" and "Gathering".
bool Ranking::IsAKindOf(const char* name) const
{
    return is(name, "Ranking") || Competition::IsAKindOf(name);
}

bool Tournament::IsAKindOf(const char* name) const
{
    return is(name, "Tournament") || Competition::IsAKindOf(name);
}

}  // namespace net
