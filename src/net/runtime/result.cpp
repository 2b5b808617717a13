/*
 * Carries the outcome of an operation as a 32-bit code and turns such codes into text. A Result
 * pairs a code with a source position, while SystemError keeps the last layer code and Win32 error
 * for each thread. For text, GetErrorString splits a layer code into facility and index, finds the
 * facility's table in a shared array of slots and reads the entry there; other codes go to
 * Windows. A table is found only while its ErrorFacility object exists.
 */
#include "net/runtime/result.h"

#include <atomic>
#include <cstring>

#include "net/runtime/globals.h"
#include "net/runtime/per_thread_value.h"
#include "platform/win32/error_text.h"

namespace net {

// Starts as a failure: bit 31 of kUnknownOutcome is set, so IsSuccess() is false until a
// successful code is assigned.
Result::Result() : m_uiReturnCode(ResultCode::kUnknownOutcome), m_szFile("Result.cpp"), m_uiLine(20) {}

Result::Result(std::uint32_t code, const char* file, std::uint32_t line)
    : m_uiReturnCode(code), m_szFile(file), m_uiLine(line)
{
}

// Only the code is copied. File and line become fixed values for this constructor, so a copy no
// longer tells where the original result was made; assignment does the same with its own line
// value.
Result::Result(const Result& other) : m_uiReturnCode(other.m_uiReturnCode), m_szFile("Result.cpp"), m_uiLine(72) {}

Result& Result::operator=(const Result& other)
{
    m_uiReturnCode = other.m_uiReturnCode;
    m_szFile = "Result.cpp";
    m_uiLine = 80;
    return *this;
}

namespace {
std::atomic<const ErrorFacility*> facilities[ErrorFacility::kSlots];
}

// Keeps the pointer to the texts without copying them, so the array must outlive this object. A
// later registration under the same number replaces the earlier one in the slot.
ErrorFacility::ErrorFacility(std::uint32_t facility, const char* const* texts, std::size_t count)
    : m_uiFacility(facility), m_ppTexts(texts), m_uiCount(count)
{
    if (facility < kSlots)
        facilities[facility].store(this);
}

ErrorFacility::~ErrorFacility()
{
    if (m_uiFacility < kSlots) {
        const ErrorFacility* self = this;
        // Clears the slot only if it still points to this object, so a table registered later
        // under the same number stays in place.
        facilities[m_uiFacility].compare_exchange_strong(self, nullptr);
    }
}

const char* ErrorFacility::GetText(std::uint32_t index) const
{
    return index < m_uiCount ? m_ppTexts[index] : nullptr;
}

const ErrorFacility* ErrorFacility::Find(std::uint32_t facility)
{
    return facility < kSlots ? facilities[facility].load() : nullptr;
}

// A text's position is the low 16 bits of its code: kTimeout, 0xE000000C, has index 12 and gives
// "Timeout occured". The null entries at 17 and 24 hold their places so that later texts keep
// their index; insert nothing in the middle.
const char* const kFacility0Texts[] = {
    "Insufficient Memory",
    "Illegal Memory Access",
    "Win32 function returned an error",
    "Index out of bound",
    "Duplicated key within the collection",
    "The item was in use, and could not be deleted",
    "The item was not found",
    "An access beyond the end of the collection has occured",
    "Object not initialized",
    "Feature not implemented",
    "IDGenerator is out of ID",
    "Internal Exception",
    "Timeout occured",
    "Child process could not be launched",
    "Invalid operation",
    "Multiple instances not allowed",
    "Multiple exception handlers not allowed",
    nullptr,
    "Parameter out of range",
    "Assertion Failed",
    "Deadlock detected",
    "Vurn has not been initialized",
    "Invalid parameter",
    "IO error",
    nullptr,
    "Buffer extraction overflow",
    "Invalid wait",
    "Access denied",
    "Operation denied",
};
const std::size_t kFacility0TextCount = sizeof(kFacility0Texts) / sizeof(kFacility0Texts[0]);

const char* const kFacility3Texts[] = {
    "Operation invalid on a duplica",
    "Operation invalid on a duplication master",
    "Invalid property transition",
    "Callback not defined",
    "Duplicated object not found",
    "Method called with an invalid parameter",
    "Duplicated object cannot emmigrate",
    "Invalid duplicated object construction",
    "Duplicated object already published",
    "Missing dataset callback",
    "Some well known handles are not initialized ",
    "Invalid well known handle creation",
    "Mismatched duplicated object types",
    "Well known handle already created",
    "Duplicated object (generic) cannot publish",
    "Station not found",
    "Cluster redefinition",
    "Cluster join denied",
    "Cluster join failed (server did not respond)",
    "Mismatched barrier ID",
    "Barrier timeout",
    "Cluster not initialized",
    "Not a cluster master",
    "Invalid state transition",
    "Cluster already initialized",
    "Transport not found",
};
const std::size_t kFacility3TextCount = sizeof(kFacility3Texts) / sizeof(kFacility3Texts[0]);

// Matches the whole code, not its parts. These codes have bit 29 clear, so GetErrorString would
// pass them to Windows instead of finding a name here.
const char* GetOutcomeName(std::uint32_t code)
{
    switch (code) {
    case 0x00010001: return "Success";
    case 0x00060001: return "Success";
    case 0x00060002: return "CallPostponed";
    case 0x80010001: return "UnknownOutcome";
    case 0x80010006: return "ErrorAccessDenied";
    case 0x8001000A: return "ErrorInvalidParameters";
    case 0x80060001: return "ErrorStationNotReached";
    case 0x80060002: return "ErrorTargetStationDisconnect";
    case 0x80060003: return "ErrorLocalStationLeaving";
    case 0x80060004: return "ErrorObjectNotFound";
    case 0x80060005: return "ErrorInvalidRole";
    case 0x80060006: return "ErrorCallTimeout";
    case 0x80060007: return "ErrorRMCDispatchFailed";
    case 0x80060008: return "ErrorMigrationInProgress";
    case 0x80060009: return "ErrorNoAuthority";
    default: return "InvalidOutcome";
    }
}

// Both values are replaced together: a call without win32Error sets the thread's Win32 error to 0
// instead of leaving an older one beside the new code.
void SystemError::SignalError(std::uint32_t code, std::uint32_t win32Error)
{
    LastErrorCodes().Set(code);
    LastWin32Errors().Set(win32Error);
}

std::uint32_t SystemError::GetLastErrorCode()
{
    return LastErrorCodes().Get();
}

std::uint32_t SystemError::GetLastWin32Error()
{
    return LastWin32Errors().Get();
}

void SystemError::ClearThreadErrors()
{
    LastErrorCodes().Set(0);
    LastWin32Errors().Set(0);
}

namespace {
// Needs size of at least 1, since size - 1 would wrap around at 0; GetErrorString checks this
// first. With size 8, "IO error" is cut to "IO erro" and the zero.
void copyText(const char* text, char* buffer, std::size_t size)
{
    std::size_t length = std::strlen(text);
    if (length > size - 1)
        length = size - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}
}  // namespace

void SystemError::GetErrorString(std::uint32_t code, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return;
    if (!ResultCode::IsLayerCode(code)) {
        char* text = nullptr;
        // Windows allocates the text itself, hence the cast of the pointer's address and the
        // LocalFree below. Inserts are ignored because no arguments are passed for placeholders in
        // the message.
        DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                      reinterpret_cast<LPSTR>(&text), 0, nullptr);
        if (length == 0 || !text) {
            copyText("Unknown error code", buffer, size);
            return;
        }
        copyText(text, buffer, size);
        LocalFree(text);
        return;
    }
    std::uint32_t facility = ResultCode::Facility(code);
    // Facility 16 lies just beyond the slots 0 to 15, so no table can be registered for it and its
    // one text is handled here.
    if (facility == 16) {
        if (code == ResultCode::kFacadeNotInitialized)
            copyText("The facade is not initialized", buffer, size);
        return;
    }
    const ErrorFacility* table = ErrorFacility::Find(facility);
    const char* text = table ? table->GetText(ResultCode::Index(code)) : nullptr;
    copyText(text ? text : "", buffer, size);
}

}  // namespace net
