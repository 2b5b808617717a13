/*
 * Turns an error code into its message text from a fixed table. FormatMessageA looks the code up
 * through findText, adds the line ending and copies the result either into the caller's memory or
 * into a malloc block that LocalFree later releases. A failed call returns 0, leaves its reason
 * with SetLastError and writes nothing through the buffer pointer, so callers must test the result
 * before they use the text.
 */
#include "platform/win32/error_text.h"

#include <cstdlib>
#include <cstring>

namespace {

// One row of the table. The text carries no "\r\n" of its own, because FormatMessageA appends it
// to whatever is found here.
struct SystemText {
    DWORD code;
    const char* text;
};

// The texts of the system message table, as documented for each code.
constexpr SystemText systemTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {14, "Not enough memory resources are available to complete this operation."},
    {87, "The parameter is incorrect."},
    {258, "The wait operation timed out."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {996, "Overlapped I/O event is not in a signaled state."},
    {997, "Overlapped I/O operation is in progress."},
    {1460, "This operation returned because the timeout period expired."},
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10013, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, "An invalid argument was supplied."},
    {10024, "Too many open sockets."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10038, "An operation was attempted on something that is not a socket."},
    {10040, "A message sent on a datagram socket was larger than the internal message buffer or some other network "
            "limit, or the buffer used to receive a datagram into was smaller than the datagram itself."},
    {10047, "An address incompatible with the requested protocol was used."},
    {10048, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {10049, "The requested address is not valid in its context."},
    {10050, "A socket operation encountered a dead network."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10055, "An operation on a socket could not be performed because the system lacked sufficient buffer space or "
            "because a queue was full."},
    {10060, "A connection attempt failed because the connected party did not properly respond after a period of "
            "time, or established connection failed because connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {10091, "WSAStartup cannot function at this time because the underlying system it uses to provide network "
            "services is currently unavailable."},
    {10092, "The Windows Sockets version requested is not supported."},
    {10093, "Either the application has not called WSAStartup, or WSAStartup failed."},
    {11001, "No such host is known."},
};

// Scans the rows in order and returns the first match, so a code entered twice would only ever
// give its earlier text. Null means that no row has the code.
const char* findText(DWORD code)
{
    for (const SystemText& entry : systemTexts)
        if (entry.code == code)
            return entry.text;
    return nullptr;
}

}  // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, va_list*)
{
    const char* text = (flags & FORMAT_MESSAGE_FROM_SYSTEM) ? findText(messageId) : nullptr;
    if (!text || !buffer) {
        // A text found at this point means that only the buffer is missing. Without
        // FORMAT_MESSAGE_FROM_SYSTEM no lookup is made, so even a listed code ends in
        // ERROR_MR_MID_NOT_FOUND.
        SetLastError(text ? ERROR_INVALID_PARAMETER : ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // The terminator is not counted: code 5 has 17 characters, so length is 19, the copy takes 20
    // bytes and the call returns 19.
    std::size_t length = std::strlen(text) + 2;  // with "\r\n"
    char* target;
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // The block is made to fit the text, so size plays no part in this mode.
        target = static_cast<char*>(std::malloc(length + 1));
        if (!target) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        *reinterpret_cast<char**>(buffer) = target;
    } else {
        // Here size must cover the terminator too: for code 5, 20 is enough and 19 fails. A text
        // is never cut short to fit.
        if (size < length + 1) {
            SetLastError(122);  // ERROR_INSUFFICIENT_BUFFER
            return 0;
        }
        target = buffer;
    }
    std::memcpy(target, text, length - 2);
    // Three bytes, since the literal's own terminator ends the string.
    std::memcpy(target + length - 2, "\r\n", 3);
    return static_cast<DWORD>(length);
}

// Pairs with the malloc in FormatMessageA, so a buffer the caller supplied itself must not be
// passed. Null is accepted, as free ignores it.
HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}
