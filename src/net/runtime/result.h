// Result codes, the registry of error facilities that turns a code into text,
// the outcome names of calls, and the per-thread last error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace net {

// Bit 31 failure; bit 29 a code of the layer (clear: a Win32 error in the low
// bits); bits 16-27 the facility; bits 0-15 the index into its message table.
namespace ResultCode {
constexpr std::uint32_t kSuccess = 0x00010001;
constexpr std::uint32_t kUnknownOutcome = 0x80010001;
constexpr std::uint32_t kCallSuccess = 0x00060001;
constexpr std::uint32_t kCallPostponed = 0x00060002;
constexpr std::uint32_t kStringTooLong = 0x8001000F;
constexpr std::uint32_t kWaitFailed = 0x8001000B;

constexpr std::uint32_t kInsufficientMemory = 0xE0000000;
constexpr std::uint32_t kWin32Error = 0xE0000002;
constexpr std::uint32_t kIndexOutOfBound = 0xE0000003;
constexpr std::uint32_t kDuplicateKey = 0xE0000004;
constexpr std::uint32_t kNotFound = 0xE0000006;
constexpr std::uint32_t kTimeout = 0xE000000C;
constexpr std::uint32_t kInvalidOperation = 0xE000000E;
constexpr std::uint32_t kMultipleInstances = 0xE000000F;
constexpr std::uint32_t kParameterOutOfRange = 0xE0000012;
constexpr std::uint32_t kInvalidParameter = 0xE0000016;
constexpr std::uint32_t kExtractionOverflow = 0xE0000019;
constexpr std::uint32_t kInvalidWait = 0xE000001A;
constexpr std::uint32_t kFacadeNotInitialized = 0xE0100000;

constexpr bool IsFailure(std::uint32_t code) { return (code & 0x80000000u) != 0; }
constexpr bool IsLayerCode(std::uint32_t code) { return (code & 0x20000000u) != 0; }
constexpr std::uint32_t Facility(std::uint32_t code) { return (code >> 16) & 0x0FFFu; }
constexpr std::uint32_t Index(std::uint32_t code) { return code & 0xFFFFu; }
}  // namespace ResultCode

class Result {
public:
    Result();
    Result(std::uint32_t code, const char* file = "Result.cpp", std::uint32_t line = 27);
    Result(const Result& other);
    Result& operator=(const Result& other);

    std::uint32_t GetReturnCode() const { return m_uiReturnCode; }
    const char* GetFile() const { return m_szFile; }
    std::uint32_t GetLine() const { return m_uiLine; }

    bool IsSuccess() const { return !ResultCode::IsFailure(m_uiReturnCode); }
    bool IsSuccessEqualTo(bool success) const { return IsSuccess() == success; }
    bool IsEqual(const Result& other) const { return m_uiReturnCode == other.m_uiReturnCode; }
    bool operator==(const Result& other) const { return IsEqual(other); }
    bool operator!=(const Result& other) const { return !IsEqual(other); }

private:
    std::uint32_t m_uiReturnCode;
    const char* m_szFile;
    std::uint32_t m_uiLine;
};

// Registers a message table under a facility number (0-15) while it exists.
class ErrorFacility {
public:
    static constexpr std::uint32_t kSlots = 16;

    ErrorFacility(std::uint32_t facility, const char* const* texts, std::size_t count);
    ~ErrorFacility();
    ErrorFacility(const ErrorFacility&) = delete;
    ErrorFacility& operator=(const ErrorFacility&) = delete;

    // The text at index, or null when the table has none.
    const char* GetText(std::uint32_t index) const;
    static const ErrorFacility* Find(std::uint32_t facility);

private:
    std::uint32_t m_uiFacility;
    const char* const* m_ppTexts;
    std::size_t m_uiCount;
};

// The message tables of facility 0 (the platform object registers it) and
// facility 3 (the duplicated-object layer registers it).
extern const char* const kFacility0Texts[];
extern const std::size_t kFacility0TextCount;
extern const char* const kFacility3Texts[];
extern const std::size_t kFacility3TextCount;

// The name of a call outcome code, "InvalidOutcome" for any other code.
const char* GetOutcomeName(std::uint32_t code);

class SystemError {
public:
    static void SignalError(std::uint32_t code, std::uint32_t win32Error = 0);
    static std::uint32_t GetLastErrorCode();
    static std::uint32_t GetLastWin32Error();
    static void ClearThreadErrors();
    // At most size - 1 characters and a terminating zero; nothing for size 0.
    // Codes with no text leave the buffer as it is, except that a Win32 code
    // with no system text gives "Unknown error code".
    static void GetErrorString(std::uint32_t code, char* buffer, std::size_t size);
};

}  // namespace net
