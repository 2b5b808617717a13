// Station URLs: where a station can be reached, as text. A scheme, ":/", then
// key=value items separated by ";"; one "#" may take the place of a separator
// and starts the second section (section 1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

#include "net/runtime/net_string.h"
#include "net/runtime/result.h"

namespace net {

class InetAddress;

namespace URLCode {
constexpr std::uint32_t kNullArgument = 0x8001000A;
constexpr std::uint32_t kNoText = 0x8001000C;
constexpr std::uint32_t kBufferTooSmall = 0x8001000F;
constexpr std::uint32_t kMalformed = 0x80050003;
constexpr std::uint32_t kNotFound = 0x80050004;
constexpr std::uint32_t kBadScheme = 0x80050005;
}  // namespace URLCode

class StationURL {
public:
    enum Type : std::uint32_t { TypeUnknown = 0, TypePRUDP = 1, TypePRUDPS = 2, TypeUDP = 3 };
    // Every rebuild happens in a work buffer of 1024 bytes.
    static constexpr std::size_t kMaxLength = 1023;
    // Values are read into buffers of this size.
    static constexpr std::size_t kValueSize = 128;

    // "prudp:/" with no items.
    StationURL();
    // A copy of the text; null gives a URL without text.
    explicit StationURL(const char* text);
    StationURL(const StationURL& other) = default;
    StationURL& operator=(const StationURL& other) = default;

    void Assign(const StationURL& other) { *this = other; }
    void SetText(const char* text) { m_strText = String(text); }
    // Null when the URL has no text.
    const char* GetText() const { return m_strText.CStr(); }
    bool IsEqual(const StationURL& other) const;

    // A text with a valid scheme whose every item parses; no items is valid.
    bool IsValid() const;
    Result GetScheme(char* buffer, std::size_t size) const;
    std::uint32_t GetURLType() const;
    // The value of the first item of the section with this key (whole and
    // case-sensitive). An invalid URL gives 0x80050003 for every key.
    Result GetParamValue(const char* key, char* buffer, std::size_t size, std::uint32_t section = 0) const;
    // The section-0 value as a decimal number; 0 when absent or unreadable.
    std::int32_t GetIntParamValue(const char* key) const;
    // 0 for an invalid URL.
    std::uint32_t GetParamCount(std::uint32_t section = 0) const;
    Result GetParamName(std::uint32_t index, char* buffer, std::size_t size, std::uint32_t section = 0) const;
    // Replaces the key's value in the section, or adds the item. Keys and
    // values that would break the text (empty, or holding "=", ";", "#" or
    // ":/") are refused as malformed; a result over 1023 characters as too
    // long. The text is unchanged on failure.
    Result SetParamValue(const char* key, const char* value, std::uint32_t section = 0);
    // Adds the item without looking for an existing one.
    Result SetParamValueText(const char* key, const char* value, std::uint32_t section = 0);
    // New scheme (1 "prudp", 2 "prudps", 3 "udp") keeping the section-0
    // items; any other number changes nothing.
    Result SetURLType(std::uint32_t type);

    // Resolves "address" and takes "port"; false when the host is unknown.
    bool GetInetAddress(InetAddress* address) const;
    Result SetInetAddress(const InetAddress& address);

    Result GetAddress(char* buffer, std::size_t size) const;
    Result SetAddress(const char* address);
    std::uint16_t GetPortNumber() const;
    Result SetPortNumber(std::uint16_t port);
    std::uint32_t GetStreamType() const;
    Result SetStreamType(std::uint32_t type);
    std::uint8_t GetStreamID() const;
    Result SetStreamID(std::uint8_t id);
    std::uint32_t GetPID() const;
    Result SetPID(std::uint32_t pid);
    std::uint32_t GetCID() const;
    Result SetCID(std::uint32_t cid);
    std::uint32_t GetGXCID() const;
    Result SetGXCID(std::uint32_t cid);
    std::uint32_t GetType() const;

private:
    Result SetIntParamValue(const char* key, std::int64_t value);
    Result Rebuild(const char* key, const char* value, std::uint32_t section, bool replace);

    String m_strText;
};

class StationURLList : public std::list<StationURL> {
public:
    using std::list<StationURL>::list;
};

// The resolver the Network component may hold: it completes a station's URL
// list for a caller-defined key.
class URLResolver {
public:
    virtual ~URLResolver() = default;
    virtual bool ResolveURLs(const void* key, StationURLList& list, std::uint32_t timeoutMs) = 0;
};

// One slot for a resolver.
class URLResolverSlot {
public:
    // False when one is registered (or for null).
    bool RegisterResolver(URLResolver* resolver);
    // False when none is registered.
    bool UnregisterResolver();
    bool HasResolver();
    // Empties list; true when a resolver is registered and reports success.
    bool ResolveURLs(const void* key, StationURLList& list, std::uint32_t timeoutMs);

private:
    std::recursive_mutex m_lock;
    URLResolver* m_pResolver = nullptr;
};

}  // namespace net
