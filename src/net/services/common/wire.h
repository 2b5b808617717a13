// The value forms the back-end protocols share, read with bounds: a count
// from the network is taken only when the bytes left can hold that many
// elements, so a forged count fails at once instead of looping or
// allocating. The first failed read is kept on the message (0xE0000019).
#pragma once

#include <cstdint>
#include <vector>

#include "net/runtime/message.h"
#include "net/runtime/net_string.h"
#include "net/runtime/station_url.h"

namespace net {

class Buffer;

namespace wire {

// Bytes between the read position and the end of the message.
std::uint32_t Remaining(const Message& message);
// Marks the message as read past its end and moves the cursor there.
void FailExtraction(Message& message);

// A u16 count of the characters and the zero, then both; 0 for a null text.
bool AppendString(Message& message, const String& text);
bool AppendString(Message& message, const char* text);
bool ExtractString(Message& message, String* text);

// A u32 count that the rest of the message can hold, minElementSize bytes
// each at least.
bool ExtractCount(Message& message, std::uint32_t minElementSize, std::uint32_t* count);

bool AppendU32List(Message& message, const std::vector<std::uint32_t>& values);
bool ExtractU32List(Message& message, std::vector<std::uint32_t>* values);
bool AppendU8List(Message& message, const std::vector<std::uint8_t>& values);
bool ExtractU8List(Message& message, std::vector<std::uint8_t>* values);

// A u32 byte count, then the bytes.
bool AppendBytes(Message& message, const Buffer& bytes);
bool ExtractBytes(Message& message, Buffer* bytes);

// The bytes of a buffer without a count, and every byte left of a message
// (the payload of the stand-ins for unknown classes).
bool AppendRaw(Message& message, const Buffer& bytes);
bool ExtractRest(Message& message, Buffer* bytes);

// A list of URLs, bounded like every other list.
bool ExtractURLList(Message& message, StationURLList* list);

}  // namespace wire

}  // namespace net
