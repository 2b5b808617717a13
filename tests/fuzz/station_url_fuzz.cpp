// Station URL texts from peers and the back end: every reader, every rebuild,
// and the URL forms of messages, over any bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/runtime/buffer.h"
#include "net/runtime/message.h"
#include "net/runtime/station_url.h"

namespace {

// Builds a StationURL from the input, reads its scheme, type and parameters, then applies changes
// to copies of it, and finally extracts a URL list from a message made of the same bytes. A false
// condition passed to check aborts. Changes go through checkRebuilt, which looks only at
// successful ones, so a refused change is no failure. The first URL is never changed itself and
// serves as the reference for its copies.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A successful rebuild leaves a valid text within the limit.
void checkRebuilt(const net::StationURL& url, const net::Result& outcome)
{
    if (!outcome.IsSuccess())
        return;
    check(url.IsValid());
    check(std::strlen(url.GetText()) <= net::StationURL::kMaxLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The string adds the terminator that the input lacks. The URL sees only the bytes before the
    // first zero, while the message below gets all of them.
    std::string text(reinterpret_cast<const char*>(data), size);
    net::StationURL url(text.c_str());
    bool valid = url.IsValid();
    char buffer[net::StationURL::kMaxLength + 1];
    char small[4];
    url.GetScheme(buffer, sizeof buffer);
    url.GetURLType();
    for (std::uint32_t section = 0; section < 2; ++section) {
        std::uint32_t count = url.GetParamCount(section);
        check(valid || count == 0);
        // Runs one index past the end on purpose: with a count of 2, names 0 and 1 must be found
        // and 2 must be refused.
        for (std::uint32_t i = 0; i <= count; ++i) {
            net::Result name = url.GetParamName(i, buffer, sizeof buffer, section);
            check(name.IsSuccess() == (i < count));
            if (!name.IsSuccess())
                continue;
            char value[net::StationURL::kMaxLength + 1];
            check(url.GetParamValue(buffer, value, sizeof value, section).IsSuccess());
            // The same value goes into four bytes to exercise truncation; the result is not
            // checked because it depends on the value's length.
            url.GetParamValue(buffer, small, sizeof small, section);
        }
    }
    for (const char* key : {"address", "port", "stream", "sid", "PID", "CID", "GXCID", "type"})
        url.GetIntParamValue(key);

    net::StationURL changed(url);
    // The three changes build on one another in the same copy, so each later one starts from text
    // that was already rebuilt.
    checkRebuilt(changed, changed.SetPortNumber(9103));
    checkRebuilt(changed, changed.SetParamValueText("k", "v", 1));
    checkRebuilt(changed, changed.SetParamValue("address", "127.0.0.1", 0));
    for (std::uint32_t type = 0; type < 5; ++type) {
        net::StationURL typed(url);
        // A type outside the range tested below must leave the copy equal to the original.
        net::Result outcome = typed.SetURLType(type);
        if (type >= net::StationURL::TypePRUDP && type <= net::StationURL::TypeUDP)
            checkRebuilt(typed, outcome);
        else
            check(typed.IsEqual(url));
    }
    // The input's own items as keys and values.
    if (valid && url.GetParamCount(0) > 0 && url.GetParamName(0, buffer, sizeof buffer, 0).IsSuccess()) {
        net::StationURL copy(url);
        checkRebuilt(copy, copy.SetParamValue(buffer, "1"));
    }

    // The same bytes as a message holding a URL list.
    net::Buffer* received = new net::Buffer(static_cast<std::uint32_t>(size + 4));
    // The length prefix is little-endian: a size of 300 becomes 2C 01 00 00, followed by the
    // input.
    std::uint8_t header[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                              static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    received->Write(header, 4, 0);
    received->Write(data, static_cast<std::uint32_t>(size));
    net::Message* message = new net::Message;
    message->MessageFromBuffer(received);
    net::StationURLList list;
    message->ExtractURLList(&list);
    for (const net::StationURL& u : list)
        check(u.GetText() && std::strlen(u.GetText()) <= net::StationURL::kMaxLength);
    message->ReleaseRef();
    received->ReleaseRef();
    return 0;
}
