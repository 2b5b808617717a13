/*
 * Serves a small set of WinINet calls through libcurl, with blocking requests. A session handle
 * carries the user agent; opening a URL on it runs the whole transfer before returning, so the new
 * handle already holds the complete body and InternetReadFile merely copies out of memory. Both
 * sorts of handle are InternetObject, told apart by `kind`. The libcurl function pointers stay
 * null until curlReady succeeds, which InternetOpenA requires before it hands out the session that
 * a URL request needs.
 */
#include "platform/net/wininet.h"

// The calls below go through pointers: no type-checking macros over them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/debug.h"

// `agent` matters to a Session, `body` and `readAt` to a Url. `readAt` never passes the end of
// `body`, so the bytes left can be found by plain subtraction.
struct InternetObject {
    enum class Kind { Session, Url } kind;
    std::string agent;
    std::vector<char> body;
    std::size_t readAt = 0;
};

// libcurl is opened with the first request rather than linked: only online
// play asks for a page, and loading it with the thirty libraries it brings
// cost every other start of the game and of the test programs some 13 ms.
#define ZEPT_CURL_FUNCTIONS(X) \
    X(curl_global_init) \
    X(curl_easy_init) \
    X(curl_easy_setopt) \
    X(curl_easy_perform) \
    X(curl_easy_getinfo) \
    X(curl_easy_cleanup) \
    X(curl_slist_append) \
    X(curl_slist_free_all)

namespace {
namespace lib {
// decltype takes each signature from curl's header without evaluating the name, so no link-time
// reference to libcurl arises.
#define ZEPT_CURL_POINTER(name) decltype(&::name) name = nullptr;
ZEPT_CURL_FUNCTIONS(ZEPT_CURL_POINTER)
#undef ZEPT_CURL_POINTER
}  // namespace lib

constexpr long connectTimeoutMs = 5000;
constexpr long requestTimeoutMs = 10000;
// 1,048,576 bytes, the largest body that is kept.
constexpr std::size_t maxBody = 1u << 20;

// The soname libcurl has kept since 7.16.
constexpr char curlLibrary[] = "libcurl.so.4";

// Opens libcurl and finds its functions, once; false, said on the debug
// output, when it cannot.
bool openCurl()
{
    void* handle = dlopen(curlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        debugOutputPrintf("HTTP: %s cannot be loaded: %s\n", curlLibrary, why ? why : "");
        return false;
    }
// Expands inside openCurl, so its `return false` leaves that function at the first name not found.
// The library stays open because these pointers lead into it.
#define ZEPT_CURL_FIND(name)                                                             \
    lib::name = reinterpret_cast<decltype(lib::name)>(dlsym(handle, #name));            \
    if (!lib::name) {                                                                    \
        debugOutputPrintf("HTTP: %s has no %s\n", curlLibrary, #name);                   \
        return false;                                                                    \
    }
    ZEPT_CURL_FUNCTIONS(ZEPT_CURL_FIND)
#undef ZEPT_CURL_FIND
    return true;
}

bool curlReady()
{
    static std::once_flag once;
    static bool ready = false;
    // Threads that arrive during the first call wait for its result. A failure is remembered too,
    // so later calls don't try again. The && keeps curl_global_init from being called through a
    // null pointer.
    std::call_once(once, [] { ready = openCurl() && lib::curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

struct Receiver {
    std::vector<char>* body;
    bool tooLong = false;
};

// libcurl's write callback, called for each piece of the body. Returning less than was offered
// makes libcurl abort the transfer, and `tooLong` records why. With 1,048,000 bytes held, a piece
// of 1,000 is refused, while one of 576 just fits.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* r = static_cast<Receiver*>(user);
    const std::size_t n = size * count;
    if (r->body->size() + n > maxBody) {
        r->tooLong = true;
        return 0;
    }
    r->body->insert(r->body->end(), data, data + n);
    return n;
}

DWORD errorFor(CURLcode code)
{
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// The header lines of the caller's text.
curl_slist* headerList(LPCSTR headers, DWORD length)
{
    if (!headers)
        return nullptr;
    // A length of -1 means the text is null-terminated; otherwise exactly `length` bytes are
    // taken.
    const std::string text = length == static_cast<DWORD>(-1) ? std::string(headers) : std::string(headers, length);
    curl_slist* list = nullptr;
    std::size_t at = 0;
    // For "A: 1\r\nB: 2" (10 characters) `at` goes 0, 6, 12 and the loop ends. A trailing "\r\n"
    // yields one empty line, which is skipped.
    while (at <= text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        // The append copies the string, so `line` may go out of scope. It returns null on failure
        // and leaves the old list intact, so `list` must not be overwritten then.
        if (!line.empty())
            if (curl_slist* grown = lib::curl_slist_append(list, line.c_str()))
                list = grown;
        at = end + 2;
    }
    return list;
}

HINTERNET failNull(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

}  // namespace

DWORD InternetAttemptConnect(DWORD)
{
    return curlReady() ? ERROR_SUCCESS : ERROR_INTERNET_INTERNAL_ERROR;
}

HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR, LPCSTR, DWORD)
{
    if (accessType != INTERNET_OPEN_TYPE_PRECONFIG)
        return failNull(ERROR_INVALID_PARAMETER);
    if (!curlReady())
        return failNull(ERROR_INTERNET_INTERNAL_ERROR);
    auto* session = new InternetObject{InternetObject::Kind::Session, agent ? agent : "", {}, 0};
    return session;
}

HINTERNET InternetOpenUrlA(HINTERNET session, LPCSTR url, LPCSTR headers, DWORD headersLength, DWORD, DWORD_PTR)
{
    if (!session || session->kind != InternetObject::Kind::Session)
        return failNull(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    if (!url || !*url)
        return failNull(ERROR_INTERNET_INVALID_URL);
    CURL* curl = lib::curl_easy_init();
    if (!curl)
        return failNull(ERROR_INTERNET_OUT_OF_HANDLES);
    auto* file = new InternetObject{InternetObject::Kind::Url, {}, {}, 0};
    // `receiver` and `list` are used by pointer during the transfer; both outlive it because
    // curl_easy_perform blocks.
    Receiver receiver{&file->body};
    curl_slist* list = headerList(headers, headersLength);
    lib::curl_easy_setopt(curl, CURLOPT_URL, url);
    lib::curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    lib::curl_easy_setopt(curl, CURLOPT_USERAGENT, session->agent.c_str());
    lib::curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    // Keeps libcurl from using signals for timeouts, which would be unsafe with several threads.
    lib::curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib::curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    // Limits the whole transfer, connecting included.
    lib::curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, requestTimeoutMs);
    lib::curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    lib::curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    lib::curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    lib::curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
    lib::curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiver);
    const CURLcode code = lib::curl_easy_perform(curl);
    long status = 0;
    // Must come before the cleanup, which destroys the handle that holds the status.
    lib::curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    lib::curl_easy_cleanup(curl);
    lib::curl_slist_free_all(list);
    DWORD error = 0;
    // Tested first: an oversized body also makes `code` a write error, which errorFor would report
    // as an aborted connection.
    if (receiver.tooLong)
        error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    else if (code != CURLE_OK)
        error = errorFor(code);
    else if (status >= 400)
        error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    if (error) {
        delete file;
        return failNull(error);
    }
    return file;
}

// Reaching the end is success with `*read` at 0. A 10-byte body read 4 bytes at a time gives 4, 4,
// 2, then 0.
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, DWORD* read)
{
    if (!read || (!buffer && toRead)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *read = 0;
    if (!file || file->kind != InternetObject::Kind::Url) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return FALSE;
    }
    const std::size_t left = file->body.size() - file->readAt;
    const std::size_t n = left < toRead ? left : toRead;
    // `buffer` may be null when nothing is asked for, so memcpy is skipped.
    if (n)
        std::memcpy(buffer, file->body.data() + file->readAt, n);
    file->readAt += n;
    *read = static_cast<DWORD>(n);
    return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle)
{
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A Url object keeps no pointer to its session, so the two can be closed in either order.
    delete handle;
    return TRUE;
}
