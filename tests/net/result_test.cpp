/*
 * Checks how a 32-bit code divides into success, layer flag, facility and index, how a result
 * object carries such a code with its origin, and how codes become names or texts. Tables of codes
 * drive much of it, and a failing row prints its code in hex. The text lookups depend on
 * process-wide setup, so that test creates the platform first and deletes it before its final
 * check. The last test covers the error pair kept for each thread.
 */
#include "net/runtime/result.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "net/runtime/platform.h"

namespace {

using net::Result;
using net::SystemError;
namespace rc = net::ResultCode;

TEST(Result, CodeLayout)
{
    struct Case {
        std::uint32_t code;
        bool success;
        bool layerCode;
        std::uint32_t facility;
        std::uint32_t index;
    };
    // The rows fit one layout: the top bit means failure, 0x20000000 marks a layer code, the
    // facility starts at bit 16 and the index is the low 16 bits. So 0xE0030004 is a failed layer
    // code with facility 3 and index 4. A bare Win32 number such as 5 has its top bit clear and
    // therefore counts as success.
    const Case cases[] = {
        {0x00010001, true, false, 1, 1},      // plain success
        {0x00060001, true, false, 6, 1},      // call-outcome success
        {0x80010001, false, false, 1, 1},     // the default failure
        {0xA0000007, false, true, 0, 7},      // a warning is a failure
        {0xE000000C, false, true, 0, 0x0C},
        {0xE0030004, false, true, 3, 4},
        {0xE0100000, false, true, 16, 0},
        {0x00000005, true, false, 0, 5},      // a Win32 error number
    };
    for (const Case& c : cases) {
        Result result(c.code);
        EXPECT_EQ(result.IsSuccess(), c.success) << std::hex << c.code;
        EXPECT_TRUE(result.IsSuccessEqualTo(c.success));
        EXPECT_EQ(rc::IsLayerCode(c.code), c.layerCode) << std::hex << c.code;
        EXPECT_EQ(rc::Facility(c.code), c.facility) << std::hex << c.code;
        EXPECT_EQ(rc::Index(c.code), c.index) << std::hex << c.code;
    }
}

TEST(Result, DefaultIsTheUnknownFailureAndEqualityIgnoresTheOrigin)
{
    Result byDefault;
    EXPECT_EQ(byDefault.GetReturnCode(), 0x80010001u);
    EXPECT_FALSE(byDefault.IsSuccess());
    EXPECT_EQ(byDefault, Result(0x80010001, "elsewhere.cpp", 99));
    EXPECT_NE(byDefault, Result(0x00010001));

    // Each way of making a result without an explicit origin reports its own fixed line, and these
    // numbers are pinned here. Copying and assigning carry the code over but not the origin: the
    // copy reports 72 instead of 20, and the assignment 80 instead of 5.
    EXPECT_STREQ(byDefault.GetFile(), "Result.cpp");
    EXPECT_EQ(byDefault.GetLine(), 20u);
    EXPECT_EQ(Result(1).GetLine(), 27u);
    Result copy(byDefault);
    EXPECT_EQ(copy.GetLine(), 72u);
    copy = Result(0x00010001, "x.cpp", 5);
    EXPECT_EQ(copy.GetLine(), 80u);
    EXPECT_EQ(copy.GetReturnCode(), 0x00010001u);
}

TEST(Result, OutcomeNames)
{
    struct Case {
        std::uint32_t code;
        const char* name;
    };
    // The last two rows guard the edges: 0x8006000A is one past the last named code, and
    // 0xE0060001 shares facility and index with 0x80060001 yet must not borrow its name.
    const Case cases[] = {
        {0x00010001, "Success"},
        {0x00060001, "Success"},
        {0x00060002, "CallPostponed"},
        {0x80010001, "UnknownOutcome"},
        {0x80010006, "ErrorAccessDenied"},
        {0x8001000A, "ErrorInvalidParameters"},
        {0x80060001, "ErrorStationNotReached"},
        {0x80060002, "ErrorTargetStationDisconnect"},
        {0x80060003, "ErrorLocalStationLeaving"},
        {0x80060004, "ErrorObjectNotFound"},
        {0x80060005, "ErrorInvalidRole"},
        {0x80060006, "ErrorCallTimeout"},
        {0x80060007, "ErrorRMCDispatchFailed"},
        {0x80060008, "ErrorMigrationInProgress"},
        {0x80060009, "ErrorNoAuthority"},
        {0x8006000A, "InvalidOutcome"},
        {0xE0060001, "InvalidOutcome"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(net::GetOutcomeName(c.code), c.name) << std::hex << c.code;
}

std::string errorText(std::uint32_t code, std::size_t size = 1024)
{
    char buffer[1024];
    // The filler tells an untouched buffer from an empty text, and the final terminator keeps the
    // returned string bounded when nothing is written.
    std::memset(buffer, '#', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    SystemError::GetErrorString(code, buffer, size);
    return buffer;
}

TEST(Result, ErrorTexts)
{
    net::Platform::CreateInstance();
    net::ErrorFacility objects(3, net::kFacility3Texts, net::kFacility3TextCount);
    struct Case {
        std::uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0xE000000C, "Timeout occured"},
        {0xE0000019, "Buffer extraction overflow"},
        {0xE000001C, "Operation denied"},
        {0xA0000007, "An access beyond the end of the collection has occured"},
        {0xE0030004, "Duplicated object not found"},
        {0xE0030019, "Transport not found"},
        {0xE0100000, "The facade is not initialized"},
        {0x00000005, "Access is denied.\r\n"},
        {0x0000271D, "An attempt was made to access a socket in a way forbidden by its access permissions.\r\n"},
        {0x0000FFFF, "Unknown error code"},
        // Rows and tables that do not exist give an empty text, never a read
        // outside them.
        {0xE0000011, ""},
        {0xE00000FF, ""},
        {0xE003FFFF, ""},
        {0xE0050001, ""},
        {0xEFFF0001, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorText(c.code), c.text) << std::hex << c.code;

    // Another code of facility 16 leaves the buffer untouched.
    EXPECT_EQ(errorText(0xE0100001).substr(0, 3), "###");
    // The size includes the terminator: 1 leaves room for no text, and 5 keeps four characters.
    EXPECT_EQ(errorText(0xE000000C, 1), "");
    EXPECT_EQ(errorText(0xE000000C, 5), "Time");
    SystemError::GetErrorString(0xE000000C, nullptr, 10);  // nothing
    net::Platform::DeleteInstance();
    EXPECT_EQ(errorText(0xE000000C), "");  // facility 0 left with the platform
}

TEST(SystemError, ValuesArePerThread)
{
    SystemError::ClearThreadErrors();
    EXPECT_EQ(SystemError::GetLastErrorCode(), 0u);
    SystemError::SignalError(0xE000000C, 258);
    EXPECT_EQ(SystemError::GetLastErrorCode(), 0xE000000Cu);
    EXPECT_EQ(SystemError::GetLastWin32Error(), 258u);
    // Starting at 1 shows that the zeros checked later were really read in the new thread.
    std::uint32_t otherCode = 1, otherWin32 = 1;
    std::thread([&] {
        otherCode = SystemError::GetLastErrorCode();
        otherWin32 = SystemError::GetLastWin32Error();
        SystemError::SignalError(0xE0000016);
    }).join();
    EXPECT_EQ(otherCode, 0u);
    EXPECT_EQ(otherWin32, 0u);
    EXPECT_EQ(SystemError::GetLastErrorCode(), 0xE000000Cu);
    SystemError::ClearThreadErrors();
    EXPECT_EQ(SystemError::GetLastErrorCode(), 0u);
    EXPECT_EQ(SystemError::GetLastWin32Error(), 0u);
}

}  // namespace
