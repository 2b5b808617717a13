/*
 * Checks the String class and the StringStream that builds text from numbers and strings. The
 * String tests cover null against empty text, copies that hold their own block, searching without
 * regard to case, and joined, formatted or reallocated text. The stream test shows that number
 * modes last from one append to the next and that long text moves to the heap.
 */
#include "net/runtime/net_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using net::String;
using net::StringStream;

TEST(String, EmptyAndNull)
{
    String empty;
    String null(nullptr);
    EXPECT_FALSE(empty.IsNull());
    EXPECT_STREQ(empty.CStr(), "");
    EXPECT_EQ(empty.GetLength(), 0u);
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(null.GetLength(), 0u);
    // Only IsNull tells null from empty; they compare equal and neither sorts before the other.
    EXPECT_TRUE(null.IsEqual(empty));
    EXPECT_FALSE(null.IsLess(empty));
    EXPECT_FALSE(empty.IsLess(null));
    // Capacity counts the terminator, so an empty text still has a block of one byte.
    EXPECT_EQ(String::BlockCapacity(empty.CStr()), 1u);
}

TEST(String, CopiesAssignmentsAndComparisons)
{
    String a("alpha");
    String b(a);
    EXPECT_NE(a.CStr(), b.CStr());
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_EQ(String::BlockCapacity(a.CStr()), 6u);
    b = "beta";
    EXPECT_TRUE(a.IsLess(b));
    EXPECT_FALSE(b.IsLess(a));
    EXPECT_FALSE(a.IsLess(a));
    // Self-assignment must not lose the text before it is copied.
    b = b;
    EXPECT_STREQ(b.CStr(), "beta");
    b = b.CStr() + 1;  // a source inside the held text
    EXPECT_STREQ(b.CStr(), "eta");
    // As a signed char this byte would be negative and sort before "a".
    String high("\xE9");
    EXPECT_TRUE(a.IsLess(high));  // unsigned bytes
}

TEST(String, FindNoCase)
{
    struct Case {
        const char* text;
        const char* find;
        int position;
    };
    // An empty search text finds nothing and gives -1, unlike strstr, which would match at the
    // start.
    const Case cases[] = {
        {"Station URL", "url", 8},
        {"prudp:/address=1", "PRUDP", 0},
        {"abc", "d", -1},
        {"abc", "", -1},
        {"", "a", -1},
        {nullptr, "a", -1},
        {"abc", nullptr, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String(c.text).FindNoCase(c.find), c.position) << (c.text ? c.text : "null");
}

TEST(String, ConcatenateFormatAndUpper)
{
    EXPECT_STREQ(String::Concatenate(String(""), "tail").CStr(), "tail");
    EXPECT_STREQ(String::Concatenate(String(nullptr), String("tail")).CStr(), "tail");
    EXPECT_STREQ(String::Concatenate(String("head"), "").CStr(), "head");
    EXPECT_STREQ(String::Concatenate(String("head"), String("tail")).CStr(), "headtail");
    String text("a");
    text += "b";
    text += String("c");
    EXPECT_STREQ(text.CStr(), "abc");
    text.ToUpper();
    EXPECT_STREQ(text.CStr(), "ABC");

    String formatted;
    formatted.Format("%s,%s", "owner", "counter");
    EXPECT_STREQ(formatted.CStr(), "owner,counter");
    std::string big(5000, 'x');
    formatted.Format("%s", big.c_str());
    // Format cuts its result at 4095 characters.
    EXPECT_EQ(formatted.GetLength(), 4095u);

    String buffer("old");
    // Allocate drops the old text.
    buffer.Allocate(64);
    EXPECT_STREQ(buffer.CStr(), "");
    EXPECT_EQ(String::BlockCapacity(buffer.CStr()), 64u);
}

TEST(StringStream, NumbersStringsAndGrowth)
{
    StringStream stream;
    stream.AppendU32(255);
    stream.AppendCString(" ");
    // Hex mode and the prefix setting hold until changed, so the later -1 prints as ffffffff,
    // without 0x.
    stream.SetHexMode();
    stream.AppendU32(255);
    stream.AppendCString(" ");
    stream.SetHexPrefix(false);
    stream.AppendI32(-1);
    stream.SetDecimalMode();
    stream.AppendCString(" ");
    stream.AppendI32(-1);
    stream.AppendCString(" ");
    stream.AppendCString(nullptr);
    stream.AppendCString(" ");
    stream.AppendDouble(1.5);
    EXPECT_STREQ(stream.GetText(), "255 0xff ffffffff -1 (null) 1.500000");
    EXPECT_FALSE(stream.IsOnHeap());

    StringStream longer;
    // With its terminator this needs 301 bytes, too many for the stream's inline buffer.
    longer.AppendCString(std::string(300, 'y').c_str());
    EXPECT_TRUE(longer.IsOnHeap());
    EXPECT_EQ(longer.GetCapacity(), 384u);
    EXPECT_EQ(longer.GetLength(), 300u);
}

}  // namespace
