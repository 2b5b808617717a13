/*
 * Checks how messages are written, read back and refused when malformed. A message is a four-byte
 * length word followed by its payload, with numbers stored low byte first. Appending keeps the
 * length word up to date in a message built here but not in a received one. Extraction moves a
 * read position forward and remembers the first error until it is rewound. The helpers turn whole
 * buffers into byte vectors, so the tests compare exact contents.
 */
#include "net/runtime/message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using net::Buffer;
using net::Message;
using Bytes = std::vector<std::uint8_t>;

// Copies the whole buffer, length word included, whatever the read position is.
Bytes bytesOf(const Message& message)
{
    const Buffer* buffer = message.GetBuffer();
    return {buffer->GetContentPtr(), buffer->GetContentPtr() + buffer->GetContentSize()};
}

// Messages are reference counted, so the smart pointer must drop a reference rather than delete
// the object.
struct MessageDeleter {
    void operator()(Message* message) const { message->ReleaseRef(); }
};
using MessagePtr = std::unique_ptr<Message, MessageDeleter>;

// Builds a message the way it arrives: the bytes include the length word, which may disagree with
// the payload on purpose. The local buffer reference is dropped before returning, so the message
// must not depend on it.
MessagePtr received(const Bytes& bytes)
{
    Buffer* buffer = new Buffer(64);
    buffer->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0);
    MessagePtr message(new Message);
    message->MessageFromBuffer(buffer);
    buffer->ReleaseRef();
    return message;
}

TEST(Message, AFreshMessageIsItsLengthWord)
{
    MessagePtr message(new Message);
    // The length counts the payload and not its own four bytes, so an empty message holds zero and
    // reading starts at 4.
    EXPECT_EQ(bytesOf(*message), (Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(message->IsComplete());
    EXPECT_EQ(message->GetReadPosition(), 4u);
    EXPECT_TRUE(message->GetLastExtractionResult().IsSuccess());
}

TEST(Message, AppendedBytes)
{
    const std::uint16_t shorts[2] = {0x0102, 0x0304};
    const std::uint32_t words[2] = {1, 0x0A0B0C0D};
    struct Case {
        const char* name;
        std::function<bool(Message&)> append;
        Bytes payload;
    };
    // Strings carry a 16-bit count that includes the terminator: "abc" is written as 4, three
    // letters and a zero. A null string succeeds and adds nothing, unlike an empty one, which adds
    // a count of 1 and a zero. The counted row takes two letters of a longer text and so writes 3.
    const Case cases[] = {
        {"u8", [](Message& m) { return m.AppendU8(0xAB); }, {0xAB}},
        {"bool", [](Message& m) { return m.AppendBool(true) && m.AppendBool(false); }, {1, 0}},
        {"u16 u32", [](Message& m) { return m.AppendU16(0x0102) && m.AppendU32(7); }, {2, 1, 7, 0, 0, 0}},
        {"u64", [](Message& m) { return m.AppendU64(0x0102030405060708ull); }, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"time", [](Message& m) { return m.AppendTime(0x1122334455ull); }, {0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0}},
        {"bytes", [](Message& m) { return m.AppendBytes("xyz", 3); }, {'x', 'y', 'z'}},
        {"u16 array", [&](Message& m) { return m.AppendU16Array(shorts, 2); }, {2, 1, 4, 3}},
        {"u32 array", [&](Message& m) { return m.AppendU32Array(words, 2); }, {1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A}},
        {"string", [](Message& m) { return m.AppendCString("abc"); }, {4, 0, 'a', 'b', 'c', 0}},
        {"empty string", [](Message& m) { return m.AppendCString(""); }, {1, 0, 0}},
        {"null string", [](Message& m) { return m.AppendCString(nullptr); }, {}},
        {"counted", [](Message& m) { return m.AppendCountedString("abcdef", 100, 2); }, {3, 0, 'a', 'b', 0}},
        {"string at its maximum", [](Message& m) { return m.AppendCString("abc", 4); }, {4, 0, 'a', 'b', 'c', 0}},
    };
    for (const Case& c : cases) {
        MessagePtr message(new Message);
        EXPECT_TRUE(c.append(*message)) << c.name;
        // The payloads in the table are far below 256 bytes, so the low byte alone holds the
        // length.
        Bytes expected{static_cast<std::uint8_t>(c.payload.size()), 0, 0, 0};
        expected.insert(expected.end(), c.payload.begin(), c.payload.end());
        EXPECT_EQ(bytesOf(*message), expected) << c.name;
        EXPECT_TRUE(message->IsComplete()) << c.name;
    }
}

TEST(Message, BuffersAndMessageBodies)
{
    MessagePtr inner(new Message);
    inner->AppendU16(0xBEEF);
    MessagePtr outer(new Message);
    // This copies the inner length word too, 6 bytes, while the next call adds only the 2 payload
    // bytes, giving a length of 8.
    outer->AppendBufferContents(*inner->GetBuffer());
    outer->AppendMessageBody(*inner);
    EXPECT_EQ(bytesOf(*outer), (Bytes{8, 0, 0, 0, 2, 0, 0, 0, 0xEF, 0xBE, 0xEF, 0xBE}));

    MessagePtr target(new Message);
    EXPECT_TRUE(outer->ExtractMessage(*target));
    EXPECT_EQ(bytesOf(*target), (Bytes{2, 0, 0, 0, 0xEF, 0xBE}));
    // The inner word takes positions 4 to 8 and its two bytes end at 10; the appended body is
    // still unread.
    EXPECT_EQ(outer->GetReadPosition(), 10u);
    // A length that runs past the content is refused before any byte is read.
    MessagePtr bad = received({6, 0, 0, 0, 0xFF, 0, 0, 0, 1, 2});
    EXPECT_FALSE(bad->ExtractMessage(*target));
    EXPECT_EQ(bad->GetLastExtractionResult().GetReturnCode(), 0xE0000019u);
    // The failed extraction leaves the target with its earlier content.
    EXPECT_EQ(bytesOf(*target), (Bytes{2, 0, 0, 0, 0xEF, 0xBE}));
}

TEST(Message, StringsTheCountCannotCarryAreRefused)
{
    MessagePtr message(new Message);
    // The maximum counts the terminator: "abcd" needs 5 and is refused, while "abc" just fits in
    // 4. Nothing is written, not even the count.
    EXPECT_FALSE(message->AppendCString("abcd", 4));
    EXPECT_EQ(message->GetLastExtractionResult().GetReturnCode(), 0x8001000Fu);
    EXPECT_EQ(bytesOf(*message), (Bytes{0, 0, 0, 0}));

    std::vector<char> huge(65535, 'h');
    MessagePtr big(new Message);
    EXPECT_FALSE(big->AppendCountedString(huge.data(), 100000, 65535));  // the count would wrap to 0
    // With the terminator this makes 65535, the largest value the 16-bit count can hold.
    EXPECT_TRUE(big->AppendCountedString(huge.data(), 100000, 65534));
    EXPECT_EQ(big->GetPayloadSize(), 2u + 65535u);
}

TEST(Message, AReceivedMessageKeepsItsLengthWord)
{
    MessagePtr message = received({2, 0, 0, 0, 9, 9});
    EXPECT_TRUE(message->IsReceived());
    // The word still says 2 while three bytes follow, so the message no longer counts as complete.
    message->AppendU8(1);
    EXPECT_EQ(bytesOf(*message), (Bytes{2, 0, 0, 0, 9, 9, 1}));
    EXPECT_FALSE(message->IsComplete());
    // Reset ends the received state, and from here on the length word follows the appends again.
    message->Reset();
    EXPECT_FALSE(message->IsReceived());
    message->AppendU8(1);
    EXPECT_EQ(bytesOf(*message), (Bytes{1, 0, 0, 0, 1}));
}

TEST(Message, ExtractsWhatWasAppended)
{
    // The payload carries no type marks, so the extractions below must follow the same order and
    // sizes as the appends.
    MessagePtr message(new Message);
    const std::uint16_t shorts[2] = {7, 8};
    const std::uint32_t words[2] = {9, 10};
    message->AppendU8(0x12);
    message->AppendBool(true);
    message->AppendU8(2);  // any nonzero byte is true
    message->AppendU16(0x3456);
    message->AppendU32(0x789ABCDE);
    message->AppendU64(0x0102030405060708ull);
    message->AppendTime(42);
    message->AppendBytes("pq", 2);
    message->AppendU16Array(shorts, 2);
    message->AppendU32Array(words, 2);
    message->AppendCString("name");

    std::uint8_t u8 = 0;
    bool b1 = false, b2 = false;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    net::TimeValue time = 0;
    std::uint8_t pq[2];
    std::uint16_t shortsOut[2];
    std::uint32_t wordsOut[2];
    char name[16];
    EXPECT_TRUE(message->ExtractU8(&u8));
    EXPECT_TRUE(message->ExtractBool(&b1));
    EXPECT_TRUE(message->ExtractBool(&b2));
    EXPECT_TRUE(message->ExtractU16(&u16));
    EXPECT_TRUE(message->ExtractU32(&u32));
    EXPECT_TRUE(message->ExtractU64(&u64));
    EXPECT_TRUE(message->ExtractTime(&time));
    EXPECT_TRUE(message->ExtractU8Array(pq, 2));
    EXPECT_TRUE(message->ExtractU16Array(shortsOut, 2));
    EXPECT_TRUE(message->ExtractU32Array(wordsOut, 2));
    EXPECT_TRUE(message->ExtractCString(name, sizeof name));
    EXPECT_EQ(u8, 0x12);
    EXPECT_TRUE(b1);
    EXPECT_TRUE(b2);
    EXPECT_EQ(u16, 0x3456);
    EXPECT_EQ(u32, 0x789ABCDEu);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(time, 42u);
    EXPECT_EQ(pq[1], 'q');
    EXPECT_EQ(shortsOut[1], 8);
    EXPECT_EQ(wordsOut[1], 10u);
    EXPECT_STREQ(name, "name");
    EXPECT_TRUE(message->GetLastExtractionResult().IsSuccess());
    // Goes back to just behind the length word, so the first byte can be read a second time.
    message->RewindExtraction();
    EXPECT_TRUE(message->ExtractU8(&u8));
    EXPECT_EQ(u8, 0x12);
}

TEST(Message, ShortReadsFailAndTheFirstFailureIsKept)
{
    MessagePtr message = received({2, 0, 0, 0, 0x34, 0x12});
    std::uint32_t word = 0xDEAD;
    EXPECT_FALSE(message->ExtractU32(&word));
    // The variable is left alone when the read fails.
    EXPECT_EQ(word, 0xDEADu);
    EXPECT_EQ(message->GetLastExtractionResult().GetReturnCode(), 0xE0000019u);
    // The position moves on by the full four bytes, from 4 to 8, though the content ends at 6.
    // Later reads therefore fail as well.
    EXPECT_EQ(message->GetReadPosition(), 8u);

    // A later string failure does not replace the first error.
    MessagePtr strings(new Message);
    strings->AppendCString("abcde");
    strings->AppendU8(1);
    char small[4];
    // The text needs six bytes with its terminator and only four are offered.
    EXPECT_FALSE(strings->ExtractCString(small, sizeof small));
    EXPECT_EQ(strings->GetLastExtractionResult().GetReturnCode(), 0x8001000Fu);
    std::uint32_t beyond;
    // Just one byte is left for a four-byte read, a different kind of error, but the code of the
    // first one stays.
    EXPECT_FALSE(strings->ExtractU32(&beyond));
    EXPECT_EQ(strings->GetLastExtractionResult().GetReturnCode(), 0x8001000Fu);
    strings->RewindExtraction();
    EXPECT_TRUE(strings->GetLastExtractionResult().IsSuccess());

    // Arrays that would run past the end, and counts that would wrap.
    MessagePtr arrays = received({4, 0, 0, 0, 1, 2, 3, 4});
    std::uint32_t out[2];
    // Two words need 8 bytes and the payload has 4.
    EXPECT_FALSE(arrays->ExtractU32Array(out, 2));
    std::uint16_t shorts[1];
    // Twice this count is 0x100000002, which wraps to 2 in 32 bits and would look like a small
    // read.
    EXPECT_FALSE(arrays->ExtractU16Array(shorts, 0x80000001u));
    EXPECT_EQ(arrays->GetLastExtractionResult().GetReturnCode(), 0xE0000019u);
}

TEST(Message, CountedStringsIntoACallerBuffer)
{
    struct Case {
        const char* name;
        Bytes payload;
        std::uint32_t size;
        bool ok;
        const char* text;
        std::uint32_t code;
        std::uint32_t position;
    };
    // The position moves past the whole announced string even when it fails: 4 + 2 + 6 = 12 for
    // the one cut to "abc", and 4 + 2 + 9 = 15 for the one that runs past the end. Without a
    // terminator the last byte is lost, so "abc" becomes "ab". A zero length returns false yet
    // records no error, so the return value has to be checked as well as the code.
    const Case cases[] = {
        {"fits", {4, 0, 'a', 'b', 'c', 0}, 8, true, "abc", 0x00010001, 10},
        {"exact fit", {4, 0, 'a', 'b', 'c', 0}, 4, true, "abc", 0x00010001, 10},
        {"too long", {6, 0, 'a', 'b', 'c', 'd', 'e', 0}, 4, false, "abc", 0x8001000F, 12},
        {"no terminator", {3, 0, 'a', 'b', 'c'}, 8, false, "ab", 0x8001000F, 9},
        {"runs past the end", {9, 0, 'a', 'b'}, 16, false, "", 0xE0000019, 15},
        {"zero length", {0, 0}, 8, false, "", 0x00010001, 6},
        {"no length", {4}, 8, false, "", 0xE0000019, 6},
    };
    for (const Case& c : cases) {
        Bytes bytes{static_cast<std::uint8_t>(c.payload.size()), 0, 0, 0};
        bytes.insert(bytes.end(), c.payload.begin(), c.payload.end());
        MessagePtr message = received(bytes);
        char buffer[16];
        // Rows that expect empty text need a zeroed buffer, because a failed read may leave it
        // unwritten.
        std::memset(buffer, 0, sizeof buffer);
        EXPECT_EQ(message->ExtractCString(buffer, c.size), c.ok) << c.name;
        EXPECT_STREQ(buffer, c.text) << c.name;
        EXPECT_EQ(message->GetLastExtractionResult().GetReturnCode(), c.code) << c.name;
        EXPECT_EQ(message->GetReadPosition(), c.position) << c.name;
    }
}

}  // namespace
