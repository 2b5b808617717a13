/*
 * Exercises the WinInet calls, with an HttpResponder standing in for the remote server. Requests
 * go through fetch, which opens a session and a URL, drains the body and closes both handles, so a
 * test only compares what came back or what the responder recorded. The last test calls the
 * functions directly with unfit handles.
 */
#include "platform/net/wininet.h"

#include <gtest/gtest.h>

#include <string>

#include "support/http_responder.h"

namespace {

// Opens the URL and reads the whole body in pieces of the given size; the
// error code of a failed open instead.
struct Fetched {
    bool opened = false;
    DWORD error = 0;
    std::string body;
};

// The piece must be no more than 64, the size of the local buffer it is read into. A header length
// of -1 tells WinInet to measure the zero-terminated string itself.
Fetched fetch(const std::string& url, DWORD piece, const char* headers = nullptr)
{
    Fetched out;
    HINTERNET session = InternetOpenA("Test Agent", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    EXPECT_NE(session, nullptr);
    HINTERNET file = InternetOpenUrlA(session, url.c_str(), headers, static_cast<DWORD>(-1), 0, 0);
    out.opened = file != nullptr;
    if (!file) {
        // Read before the session is closed, since a later call may replace the thread's last
        // error.
        out.error = GetLastError();
    } else {
        char buffer[64];
        DWORD read = 0;
        while (InternetReadFile(file, buffer, piece, &read) && read > 0)
            out.body.append(buffer, read);
        InternetCloseHandle(file);
    }
    InternetCloseHandle(session);
    return out;
}

TEST(WinInet, BodiesReadInPiecesAndErrorsDoNotOpen)
{
    HttpResponder server;
    struct Case {
        int status;
        std::string body;
        bool opens;
    };
    const Case cases[] = {
        {200, "1003", true}, {200, "", true}, {200, std::string(100, 'x'), true}, {404, "1003", false},
        {500, "oops", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        server.SetAnswer(c.status, c.body);
        // With pieces of 7, the body of 100 takes fourteen full reads and one of 2 bytes before an
        // empty read ends it.
        const Fetched got = fetch(server.Url("/versions/zeptvyt.txt"), 7);
        EXPECT_EQ(got.opened, c.opens);
        if (c.opens)
            EXPECT_EQ(got.body, c.body);
        else
            EXPECT_EQ(got.error, ERROR_HTTP_INVALID_SERVER_RESPONSE);
    }
}

TEST(WinInet, TheAgentAndTheCallersHeadersGoOut)
{
    HttpResponder server;
    server.SetAnswer(200, "1002");
    fetch(server.Url("/v.txt?num=5"), 4, "Pragma: no-cache\r\nX-Test: one");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the minor HTTP version open.
    EXPECT_EQ(requests[0].rfind("GET /v.txt?num=5 HTTP/1.", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("User-Agent: Test Agent\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("Pragma: no-cache\r\n"), std::string::npos);
    // The caller's string has no line break after this header, so finding one shows that it was
    // terminated before sending.
    EXPECT_NE(requests[0].find("X-Test: one\r\n"), std::string::npos);
}

TEST(WinInet, UnreachableAndMalformedAddressesFailWithTheirCodes)
{
    // A port nobody listens on: the responder's, once it is gone.
    std::string closed;
    {
        HttpResponder server;
        closed = server.Url("/x");
    }
    const struct {
        std::string url;
        DWORD error;
    } cases[] = {
        {closed, ERROR_INTERNET_CANNOT_CONNECT},
        {"ftp://127.0.0.1/x", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"http://", ERROR_INTERNET_INVALID_URL},
        {"", ERROR_INTERNET_INVALID_URL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const Fetched got = fetch(c.url, 8);
        EXPECT_FALSE(got.opened);
        EXPECT_EQ(got.error, c.error);
    }
}

TEST(WinInet, HandlesOfTheWrongKindAreRefused)
{
    HINTERNET session = InternetOpenA("a", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    char buffer[4];
    // Starts nonzero so that the check below proves the refused read cleared it.
    DWORD read = 7;
    EXPECT_FALSE(InternetReadFile(session, buffer, sizeof buffer, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(InternetOpenUrlA(nullptr, "http://127.0.0.1/", nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    EXPECT_FALSE(InternetCloseHandle(nullptr));
    EXPECT_TRUE(InternetCloseHandle(session));
}

}  // namespace
