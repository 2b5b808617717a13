// The WinINet subset of the version check, over libcurl: a session names the
// agent; opening a URL runs the whole request (http and https only) and keeps
// the body, which reads then hand out in order.
//
// Every request is bounded: 5 s to connect, 10 s in all, and a body of at
// most 1 MiB, so a caller on the main thread never waits longer. An answer
// with an HTTP status of 400 or more does not open: its body is an error
// page, not the resource. Failures return null or FALSE and set the thread's
// last error (ERROR_INTERNET_* codes).
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct InternetObject;
using HINTERNET = InternetObject*;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_NO_COOKIES = 0x00080000;
constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;

constexpr DWORD ERROR_INTERNET_OUT_OF_HANDLES = 12001;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;

// ERROR_SUCCESS when requests can be made.
DWORD InternetAttemptConnect(DWORD reserved);
HINTERNET InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags);
// Headers are "\r\n"-separated lines; a length of (DWORD)-1 means up to the
// terminating zero.
HINTERNET InternetOpenUrlA(HINTERNET session, LPCSTR url, LPCSTR headers, DWORD headersLength, DWORD flags,
                           DWORD_PTR context);
// *read is 0 at the end of the body.
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD toRead, DWORD* read);
BOOL InternetCloseHandle(HINTERNET handle);
