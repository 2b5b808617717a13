/*
 * Writes the small list records to a message and reads them back, field by field in a fixed order.
 * Add and Extract of a record must name the same fields with the same widths in the same order,
 * since the reader goes by position alone. The && chains stop at the first failure, so a failed
 * Extract can leave a record half filled. ExtractRecordList therefore reads into a local vector
 * and hands it over only when every record was read.
 */
#include "net/services/clients/records.h"

#include "net/services/common/wire.h"

namespace net {

bool ExtractRecordCount(Message& message, std::uint32_t minSize, std::uint32_t* count)
{
    // ExtractRecordList sizes its vector by this count before it reads a single record, so the
    // bound has to be applied here, ahead of the allocation.
    return wire::ExtractCount(message, minSize, count);
}

bool StatsRecord::Add(Message& message) const
{
    // Two words of 4 bytes and at least 4 for the list give the kMinSize of 12. A kMinSize larger
    // than the real minimum would make the count check refuse valid lists.
    return message.AppendU32(pid) && message.AppendU32(kind) && wire::AppendU32List(message, values);
}

bool StatsRecord::Extract(Message& message)
{
    return message.ExtractU32(&pid) && message.ExtractU32(&kind) && wire::ExtractU32List(message, &values);
}

bool IdTextRecord::Add(Message& message) const
{
    return message.AppendU32(id) && wire::AppendString(message, text);
}

bool IdTextRecord::Extract(Message& message)
{
    return message.ExtractU32(&id) && wire::ExtractString(message, &text);
}

bool IdTwoTextRecord::Add(Message& message) const
{
    return message.AppendU32(id) && wire::AppendString(message, first) && wire::AppendString(message, second);
}

bool IdTwoTextRecord::Extract(Message& message)
{
    return message.ExtractU32(&id) && wire::ExtractString(message, &first) && wire::ExtractString(message, &second);
}

bool IdPairTextRecord::Add(Message& message) const
{
    return message.AppendU32(first) && message.AppendU32(second) && wire::AppendString(message, text);
}

bool IdPairTextRecord::Extract(Message& message)
{
    return message.ExtractU32(&first) && message.ExtractU32(&second) && wire::ExtractString(message, &text);
}

bool IdTripleRecord::Add(Message& message) const
{
    return message.AppendU32(first) && message.AppendU32(second) && message.AppendU32(third);
}

bool IdTripleRecord::Extract(Message& message)
{
    return message.ExtractU32(&first) && message.ExtractU32(&second) && message.ExtractU32(&third);
}

bool IdURLsRecord::Add(Message& message) const
{
    return message.AppendU32(id) && message.AppendURLList(urls);
}

bool IdURLsRecord::Extract(Message& message)
{
    return message.ExtractU32(&id) && wire::ExtractURLList(message, &urls);
}

bool IdTextFlagRecord::Add(Message& message) const
{
    // With both texts empty, at 2 bytes each, the record takes 4 + 2 + 1 + 4 + 2 = 13 bytes, which
    // is its kMinSize.
    return message.AppendU32(id) && wire::AppendString(message, name) && message.AppendU8(flag) &&
           message.AppendU32(value) && wire::AppendString(message, text);
}

bool IdTextFlagRecord::Extract(Message& message)
{
    return message.ExtractU32(&id) && wire::ExtractString(message, &name) && message.ExtractU8(&flag) &&
           message.ExtractU32(&value) && wire::ExtractString(message, &text);
}

bool AccountRecord::Add(Message& message) const
{
    return message.AppendU32(pid) && wire::AppendString(message, name) && message.AppendU32(groups) &&
           wire::AppendString(message, email) && message.AppendU64(created) && message.AppendU64(lastLogin) &&
           wire::AppendString(message, address) && message.AppendU64(expires) && wire::AppendString(message, text);
}

bool AccountRecord::Extract(Message& message)
{
    // This record has no kMinSize, so ExtractRecordList cannot be used with it;
    // ResponseReader::OneRecord needs only Extract.
    return message.ExtractU32(&pid) && wire::ExtractString(message, &name) && message.ExtractU32(&groups) &&
           wire::ExtractString(message, &email) && message.ExtractU64(&created) &&
           message.ExtractU64(&lastLogin) && wire::ExtractString(message, &address) &&
           message.ExtractU64(&expires) && wire::ExtractString(message, &text);
}

}  // namespace net
