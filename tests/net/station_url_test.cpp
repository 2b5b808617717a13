/*
 * Exercises station URLs, whose text is a scheme, ":/" and then at most two sections split by "#",
 * each a run of "key=value" items split by ";". The tests build a URL from text, read it through
 * the getters, and compare the exact text after a setter, because every change has to show up
 * there. Later tests send URLs through a reference-counted net::Message and through a resolver
 * slot. Failures are told apart by their URLCode values, so a missing key, a malformed text and a
 * short buffer must stay distinct.
 */
#include "net/runtime/station_url.h"

#include <gtest/gtest.h>

#include <string>

#include "net/runtime/message.h"
#include "net/runtime/inet_address.h"

using net::Result;
using net::StationURL;
using net::StationURLList;
namespace URLCode = net::URLCode;

namespace {

// Folds success and failure into one string, so a single comparison can check either: a found key
// gives its value, a missing one gives the return code in angle brackets. The buffer has room for
// kMaxLength characters and the terminator.
std::string Value(const StationURL& url, const char* key, std::uint32_t section = 0)
{
    char buffer[StationURL::kMaxLength + 1];
    Result r = url.GetParamValue(key, buffer, sizeof buffer, section);
    return r.IsSuccess() ? std::string(buffer) : "<" + std::to_string(r.GetReturnCode()) + ">";
}

TEST(StationURL, ValidityAndSchemes)
{
    // Validity and type are judged apart. "PRUDP:/" is well formed but its scheme matches no known
    // type, since case counts, while "prudp:/port=" is malformed and still reports TypePRUDP. A
    // scheme may hold digits, "-" and "_", but no space, and may not be empty.
    const struct {
        const char* text;
        bool valid;
        std::uint32_t type;
    } cases[] = {
        {"prudp:/", true, StationURL::TypePRUDP},
        {"prudps:/address=1.2.3.4;port=5", true, StationURL::TypePRUDPS},
        {"udp:/address=h", true, StationURL::TypeUDP},
        {"PRUDP:/", true, StationURL::TypeUnknown},
        {"prudpx:/", true, StationURL::TypeUnknown},
        {"1x-_:/", true, StationURL::TypeUnknown},
        {"a b:/", false, StationURL::TypeUnknown},
        {":/x=1", false, StationURL::TypeUnknown},
        {"prudp", false, StationURL::TypeUnknown},
        {"prudp:/port=", false, StationURL::TypePRUDP},
        {"prudp:/=5", false, StationURL::TypePRUDP},
        {"prudp:/a=b=c", false, StationURL::TypePRUDP},
        {"prudp:/a=1#b=2#c=3", false, StationURL::TypePRUDP},
        {"prudp:/a=x:/y", false, StationURL::TypePRUDP},
        {"prudp:/noequals", false, StationURL::TypePRUDP},
        {"prudp:/#a=1", true, StationURL::TypePRUDP},
        {"prudp:/a=1;", true, StationURL::TypePRUDP},
        {"prudp:/a=1;;garbage", true, StationURL::TypePRUDP},  // an empty item ends the items
        {"", false, StationURL::TypeUnknown},
    };
    for (const auto& c : cases) {
        StationURL url(c.text);
        EXPECT_EQ(url.IsValid(), c.valid) << c.text;
        EXPECT_EQ(url.GetURLType(), c.type) << c.text;
    }
    // Null text is invalid, whereas the default constructor starts from the valid text "prudp:/".
    EXPECT_FALSE(StationURL(nullptr).IsValid());
    EXPECT_STREQ(StationURL().GetText(), "prudp:/");
}

TEST(StationURL, LookupsBySectionAndWholeKey)
{
    // The key "a" stands in both sections and "port" stands beside "portx", so a lookup that
    // ignored the section or accepted a prefix would return the wrong value.
    StationURL url("udp:/a=1;port=7;portx=9#b=2;a=3");
    EXPECT_EQ(Value(url, "a"), "1");
    EXPECT_EQ(Value(url, "a", 1), "3");
    EXPECT_EQ(Value(url, "b"), "<" + std::to_string(URLCode::kNotFound) + ">");
    EXPECT_EQ(Value(url, "b", 1), "2");
    EXPECT_EQ(Value(url, "por"), "<" + std::to_string(URLCode::kNotFound) + ">");
    EXPECT_EQ(url.GetPortNumber(), 7);
    EXPECT_EQ(url.GetParamCount(0), 3u);
    EXPECT_EQ(url.GetParamCount(1), 2u);
    char name[16];
    // Indexes start at 0 in each section: in section 0, index 2 is the third and last item, and
    // index 3 is already kNotFound.
    ASSERT_TRUE(url.GetParamName(2, name, sizeof name, 0).IsSuccess());
    EXPECT_STREQ(name, "portx");
    ASSERT_TRUE(url.GetParamName(1, name, sizeof name, 1).IsSuccess());
    EXPECT_STREQ(name, "a");
    EXPECT_EQ(url.GetParamName(3, name, sizeof name, 0).GetReturnCode(), URLCode::kNotFound);
    // GetPortNumber has no way to report an error, so an absent port reads as 0; "portx" must not
    // stand in for it.
    EXPECT_EQ(StationURL("prudp:/portx=5").GetPortNumber(), 0);
}

TEST(StationURL, ErrorsOfTheReaders)
{
    // Room for three characters and a terminator: enough for "5", too small for "hello", which
    // needs six bytes.
    char small[4];
    StationURL url("prudp:/address=hello");
    EXPECT_EQ(url.GetParamValue("address", small, sizeof small).GetReturnCode(), URLCode::kBufferTooSmall);
    EXPECT_EQ(url.GetParamValue(nullptr, small, sizeof small).GetReturnCode(), URLCode::kNullArgument);
    EXPECT_EQ(StationURL(nullptr).GetParamValue("a", small, sizeof small).GetReturnCode(), URLCode::kNoText);
    // The sought key sits in a third section. That makes the whole text malformed, so the answer
    // is kMalformed and not kNotFound.
    EXPECT_EQ(StationURL("prudp:/a=1#b=2#c=3").GetParamValue("c", small, sizeof small, 1).GetReturnCode(),
              URLCode::kMalformed);
    // Six bytes hold "prudp" with its terminator exactly; "prudps" needs seven.
    char scheme[6];
    EXPECT_TRUE(StationURL("prudp:/").GetScheme(scheme, sizeof scheme).IsSuccess());
    EXPECT_STREQ(scheme, "prudp");
    EXPECT_EQ(StationURL("prudps:/").GetScheme(scheme, sizeof scheme).GetReturnCode(), URLCode::kBufferTooSmall);
    // A fault after the key still makes the whole URL unreadable.
    EXPECT_EQ(StationURL("prudp:/port=5;=x").GetParamValue("port", small, sizeof small).GetReturnCode(),
              URLCode::kMalformed);
    EXPECT_EQ(StationURL("prudp:/port=5;p").GetParamName(0, small, sizeof small).GetReturnCode(), URLCode::kMalformed);
    // The integer reader turns every one of these malformed texts into 0, even the last, where a
    // good port=5 stands before the fault.
    for (const char* text : {"prudp:/port=", "prudp:/=5", "prudp:/a=b=c", "prudp:/a=1#b=2#c=3", "prudp:/port=5;=x"})
        EXPECT_EQ(StationURL(text).GetIntParamValue("port"), 0) << text;
    EXPECT_EQ(StationURL(nullptr).GetParamCount(), 0u);
    // A value longer than 127 characters cannot be read back as a number.
    EXPECT_EQ(StationURL(("prudp:/port=" + std::string(130, '1')).c_str()).GetPortNumber(), 0);
}

TEST(StationURL, SettersRebuildTheText)
{
    // SetParamValue replaces the value of a key already in the chosen section and otherwise
    // appends the item there; SetParamValueText appends even when the key exists, so a=1 becomes
    // a=1;a=2. Sections stay apart: setting b in section 0 of "a=1#b=2" leaves the b of section 1
    // alone and gives "a=1;b=9#b=2". Writing to an absent section 1 adds the "#", and an empty
    // section 0 takes its first item without a leading ";".
    const struct {
        const char* before;
        const char* key;
        const char* value;
        std::uint32_t section;
        bool add;  // SetParamValueText rather than SetParamValue
        const char* after;
    } cases[] = {
        {"prudp:/address=10.0.0.1;port=5", "port", "6", 0, false, "prudp:/address=10.0.0.1;port=6"},
        {"prudp:/address=10.0.0.1;port=5", "sid", "1", 0, false, "prudp:/address=10.0.0.1;port=5;sid=1"},
        {"udp:/a=1#b=2", "c", "3", 0, true, "udp:/a=1;c=3#b=2"},
        {"udp:/a=1#b=2", "d", "4", 1, true, "udp:/a=1#b=2;d=4"},
        {"udp:/a=1", "d", "4", 1, true, "udp:/a=1#d=4"},
        {"udp:/#b=2", "c", "3", 0, true, "udp:/c=3#b=2"},
        {"udp:/a=1#b=2", "b", "9", 1, false, "udp:/a=1#b=9"},
        {"udp:/a=1#b=2", "b", "9", 0, false, "udp:/a=1;b=9#b=2"},
        {"prudp:/", "port", "9103", 0, false, "prudp:/port=9103"},
        {"prudp:/a=1", "a", "2", 0, true, "prudp:/a=1;a=2"},
    };
    for (const auto& c : cases) {
        StationURL url(c.before);
        Result r = c.add ? url.SetParamValueText(c.key, c.value, c.section)
                         : url.SetParamValue(c.key, c.value, c.section);
        EXPECT_TRUE(r.IsSuccess()) << c.before << " " << c.key;
        EXPECT_STREQ(url.GetText(), c.after);
    }
    StationURL url;
    url.SetPortNumber(9103);
    EXPECT_STREQ(url.GetText(), "prudp:/port=9103");
}

TEST(StationURL, SettersRefuseWhatWouldBreakTheText)
{
    // A separator inside a key or value would change how the text parses: the value "1;y=2" would
    // smuggle in a second item. The first row fails for another reason, as its key and value are
    // fine but the starting text is already malformed.
    const struct {
        const char* before;
        const char* key;
        const char* value;
        std::uint32_t code;
    } cases[] = {
        {"prudp:/a=b=c", "x", "1", URLCode::kMalformed},
        {"prudp:/a=1", nullptr, "1", URLCode::kNullArgument},
        {"prudp:/a=1", "x", nullptr, URLCode::kNullArgument},
        {"prudp:/a=1", "x", "1;y=2", URLCode::kMalformed},
        {"prudp:/a=1", "x", "1#y=2", URLCode::kMalformed},
        {"prudp:/a=1", "x", "", URLCode::kMalformed},
        {"prudp:/a=1", "x=", "1", URLCode::kMalformed},
        {"prudp:/a=1", "", "1", URLCode::kMalformed},
        {"prudp:/a=1", "x", "a:/b", URLCode::kMalformed},
    };
    for (const auto& c : cases) {
        StationURL url(c.before);
        EXPECT_EQ(url.SetParamValue(c.key, c.value).GetReturnCode(), c.code) << c.before;
        // A refused setter must leave the old text whole, not half rebuilt.
        EXPECT_STREQ(url.GetText(), c.before);
    }
    // The text never grows beyond 1023 characters.
    std::string text = "prudp:/a=" + std::string(1000, 'v');
    // The starting text has 9 + 1000 = 1009 characters. Adding ";b=" and 30 more would make 1042,
    // past the limit, so it is refused; with 10 more it comes to 1022 and fits.
    StationURL url(text.c_str());
    EXPECT_EQ(url.SetParamValue("b", std::string(30, 'w').c_str()).GetReturnCode(), URLCode::kBufferTooSmall);
    EXPECT_EQ(url.GetText(), text);
    EXPECT_TRUE(url.SetParamValue("b", std::string(10, 'w').c_str()).IsSuccess());
    EXPECT_EQ(std::string(url.GetText()).size(), 1022u);
}

TEST(StationURL, TypedKeysAndTheSchemeChange)
{
    // Each typed setter appends its own key, so the items stand in the order of the calls.
    StationURL url;
    url.SetAddress("127.0.0.1");
    url.SetPortNumber(65535);
    url.SetStreamType(2);
    url.SetStreamID(14);
    // These 32-bit ids are written as signed decimals: 0xFFFFFFFF becomes -1 and 0x80000000
    // becomes -2147483648. The getters turn them back into the same unsigned values, so both
    // directions must keep to this form.
    url.SetPID(0xFFFFFFFFu);
    url.SetCID(7);
    url.SetGXCID(0x80000000u);
    EXPECT_STREQ(url.GetText(),
                 "prudp:/address=127.0.0.1;port=65535;stream=2;sid=14;PID=-1;CID=7;GXCID=-2147483648");
    EXPECT_EQ(url.GetPortNumber(), 65535);
    EXPECT_EQ(url.GetStreamType(), 2u);
    EXPECT_EQ(url.GetStreamID(), 14);
    EXPECT_EQ(url.GetPID(), 0xFFFFFFFFu);
    EXPECT_EQ(url.GetCID(), 7u);
    EXPECT_EQ(url.GetGXCID(), 0x80000000u);
    // GetType reads the key "type", which is separate from the "stream" key behind GetStreamType.
    EXPECT_EQ(StationURL("prudp:/type=3").GetType(), 3u);

    // Changing the scheme keeps section 0 but drops the "#" section, so x=2 is gone afterwards.
    StationURL change("prudp:/address=h;port=1#x=2");
    EXPECT_TRUE(change.SetURLType(StationURL::TypeUDP).IsSuccess());
    EXPECT_STREQ(change.GetText(), "udp:/address=h;port=1");
    // A type number without a scheme counts as success and leaves the text as it was.
    EXPECT_TRUE(change.SetURLType(9).IsSuccess());
    EXPECT_STREQ(change.GetText(), "udp:/address=h;port=1");
    StationURL broken("prudp:/a=b=c");
    EXPECT_FALSE(broken.SetURLType(StationURL::TypeUDP).IsSuccess());
    EXPECT_STREQ(broken.GetText(), "prudp:/a=b=c");
}

TEST(StationURL, InternetAddresses)
{
    net::InetAddress address;
    EXPECT_TRUE(StationURL("udp:/address=10.1.2.3;port=9103").GetInetAddress(&address));
    EXPECT_EQ(address.GetAddress(), 0x0A010203u);
    EXPECT_EQ(address.GetPort(), 9103);
    EXPECT_FALSE(StationURL("udp:/port=9103").GetInetAddress(&address));
    // The top-level name "invalid" is reserved and never resolves, so the name lookup has to fail.
    EXPECT_FALSE(StationURL("udp:/address=no.such.host.invalid;port=1").GetInetAddress(&address));

    StationURL url("prudp:/sid=1");
    // Neither key is present yet, so both are appended behind the sid, which stays.
    EXPECT_TRUE(url.SetInetAddress(net::InetAddress(0x7F000001u, 4000)).IsSuccess());
    EXPECT_STREQ(url.GetText(), "prudp:/sid=1;address=127.0.0.1;port=4000");
}

TEST(StationURL, TravelsInMessages)
{
    net::Message* message = new net::Message;
    StationURLList list;
    list.emplace_back("prudp:/address=1.2.3.4;port=5");
    list.emplace_back("udp:/a=1#b=2");
    ASSERT_TRUE(message->AppendURLList(list));
    // A URL without text travels as an empty string; the reader below gets "" and not the default
    // "prudp:/".
    ASSERT_TRUE(message->AppendStationURL(StationURL(nullptr)));
    StationURLList back;
    ASSERT_TRUE(message->ExtractURLList(&back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_STREQ(back.front().GetText(), "prudp:/address=1.2.3.4;port=5");
    EXPECT_STREQ(back.back().GetText(), "udp:/a=1#b=2");
    StationURL empty;
    ASSERT_TRUE(message->ExtractStationURL(&empty));
    EXPECT_STREQ(empty.GetText(), "");
    message->ReleaseRef();

    // A list that claims more URLs than it holds stops at the end.
    net::Message* claims = new net::Message;
    // A list travels as a 32-bit count followed by its URLs, so this builds one by hand that
    // promises a million and carries one. Extraction fails, yet the URL already read stays in the
    // list.
    ASSERT_TRUE(claims->AppendU32(1000000));
    ASSERT_TRUE(claims->AppendStationURL(StationURL("prudp:/a=1")));
    StationURLList partial;
    EXPECT_FALSE(claims->ExtractURLList(&partial));
    EXPECT_EQ(partial.size(), 1u);
    claims->ReleaseRef();

    net::Message* longText = new net::Message;
    // A station URL is read from a plain C string in the message. At 2000 characters this one is
    // over the limit, so extraction fails and the target keeps its earlier text.
    ASSERT_TRUE(longText->AppendCString(std::string(2000, 'x').c_str()));
    StationURL tooLong("prudp:/");
    EXPECT_FALSE(longText->ExtractStationURL(&tooLong));
    EXPECT_STREQ(tooLong.GetText(), "prudp:/");
    longText->ReleaseRef();
}

// Appends a URL whatever it answers, and remembers the key pointer so that the test can see the
// slot hand it through unchanged.
struct FakeResolver : net::URLResolver {
    bool answer = true;
    const void* lastKey = nullptr;
    bool ResolveURLs(const void* key, StationURLList& list, std::uint32_t) override
    {
        lastKey = key;
        list.emplace_back("prudp:/address=5.6.7.8");
        return answer;
    }
};

TEST(URLResolverSlot, HoldsOneResolver)
{
    net::URLResolverSlot slot;
    // The list starts with a stale entry to show that the slot empties it even when no resolver is
    // registered.
    StationURLList list{StationURL("prudp:/old=1")};
    EXPECT_FALSE(slot.ResolveURLs(nullptr, list, 5000));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(slot.UnregisterResolver());
    FakeResolver resolver;
    EXPECT_TRUE(slot.RegisterResolver(&resolver));
    // An occupied slot refuses a second registration, even of the same resolver.
    EXPECT_FALSE(slot.RegisterResolver(&resolver));
    int key = 0;
    EXPECT_TRUE(slot.ResolveURLs(&key, list, 5000));
    EXPECT_EQ(resolver.lastKey, &key);
    EXPECT_EQ(list.size(), 1u);
    // The resolver's own false has to come back through the slot.
    resolver.answer = false;
    EXPECT_FALSE(slot.ResolveURLs(&key, list, 5000));
    EXPECT_TRUE(slot.UnregisterResolver());
}

}  // namespace
