/*
 * Reads and edits station addresses held as a single text, with no parsed form kept beside it.
 * Readers validate the whole text with IsValid and then walk it again through forEachItem, which
 * hands out items as ranges inside that text. Writers go through Rebuild, which composes a new
 * text in a work buffer and stores it only when it is complete. The typed getters and setters are
 * thin layers over the string parameters, with numbers passing through 32-bit decimal text. The
 * resolver slot at the end is separate and guards one borrowed pointer with its own lock.
 */
#include "net/runtime/station_url.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/runtime/inet_address.h"

namespace net {

namespace {

// One key=value item as ranges inside the URL's text. Neither range ends in a zero byte, so the
// lengths must be used, and both pointers are valid only until the text is replaced.
struct Item {
    const char* key;
    std::size_t keyLength;
    const char* value;
    std::size_t valueLength;
    std::uint32_t section;
};

bool isSchemeCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The scheme's length, or a failure code.
std::uint32_t readScheme(const char* text, std::size_t* length)
{
    if (!text)
        return URLCode::kNoText;
    const char* mark = std::strstr(text, ":/");
    // A mark at the very start would mean an empty scheme.
    if (!mark || mark == text)
        return URLCode::kMalformed;
    for (const char* p = text; p < mark; ++p)
        if (!isSchemeCharacter(*p))
            return URLCode::kMalformed;
    *length = static_cast<std::size_t>(mark - text);
    return ResultCode::kSuccess;
}

// A search limited to the given range. The value is not terminated, so strstr would run on into
// the items after it.
bool contains(const char* begin, std::size_t length, const char* what)
{
    std::size_t n = std::strlen(what);
    for (std::size_t i = 0; i + n <= length; ++i)
        if (std::memcmp(begin + i, what, n) == 0)
            return true;
    return false;
}

// Visits the items in order until visit returns true. Success when the items
// ran out or the visit stopped; 0x80050003 for a malformed item or a second
// section mark; 0x80050004 when the text has no ":/".
template <typename Visit>
std::uint32_t forEachItem(const char* text, Visit visit)
{
    if (!text)
        return URLCode::kNoText;
    const char* start = std::strstr(text, ":/");
    if (!start)
        return URLCode::kNotFound;
    const char* p = start + 2;
    std::uint32_t section = 0;
    // A mark straight after the scheme means section 0 is empty, as in "prudp:/#a=1".
    if (*p == '#') {
        section = 1;
        ++p;
    }
    for (;;) {
        const char* end = p;
        while (*end && *end != ';' && *end != '#')
            ++end;
        // A trailing separator is therefore accepted: "prudp:/a=1;" holds one item. In
        // "prudp:/a=1;;b=2" the walk also stops after a, and b is not visited.
        if (end == p)
            return ResultCode::kSuccess;  // an empty item ends the items
        std::size_t length = static_cast<std::size_t>(end - p);
        const char* equals = static_cast<const char*>(std::memchr(p, '=', length));
        if (!equals || equals == p)
            return URLCode::kMalformed;
        Item item;
        item.key = p;
        item.keyLength = static_cast<std::size_t>(equals - p);
        item.value = equals + 1;
        item.valueLength = static_cast<std::size_t>(end - item.value);
        item.section = section;
        // The first "=" ended the key, so another one in the value makes the item ambiguous and is
        // refused, as in "a=1=2".
        if (item.valueLength == 0 || std::memchr(item.value, '=', item.valueLength) ||
            contains(item.value, item.valueLength, ":/"))
            return URLCode::kMalformed;
        // Stopping early leaves the rest of the text unchecked, which is why callers that need a
        // sound text call IsValid first.
        if (visit(item))
            return ResultCode::kSuccess;
        if (*end == '\0')
            return ResultCode::kSuccess;
        if (*end == '#') {
            if (section == 1)
                return URLCode::kMalformed;
            section = 1;
        }
        p = end + 1;
    }
}

bool keyMatches(const Item& item, const char* key)
{
    // The lengths are compared first, so "PID" does not match an item "PIDX" and memcmp stays
    // inside the key.
    return std::strlen(key) == item.keyLength && std::memcmp(item.key, key, item.keyLength) == 0;
}

bool validKey(const char* key)
{
    // These characters would be read back as separators, so a key holding one could not be found
    // again under its own name.
    return *key && !std::strpbrk(key, "=;#") && !std::strstr(key, ":/");
}

bool validValue(const char* value)
{
    return *value && !std::strpbrk(value, "=;#") && !std::strstr(value, ":/");
}

// The 1024-byte work buffer of a rebuild.
class WorkText {
public:
    void Append(const char* text, std::size_t n)
    {
        // A piece that does not fit is dropped whole, while a later shorter one may still be
        // added. The text is therefore usable only when Overflowed() is false.
        if (m_uiLength + n > StationURL::kMaxLength) {
            m_bOverflow = true;
            return;
        }
        std::memcpy(m_acText + m_uiLength, text, n);
        m_uiLength += n;
        m_acText[m_uiLength] = '\0';
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    void AppendItem(const char* key, std::size_t keyLength, const char* value, std::size_t valueLength)
    {
        Append(key, keyLength);
        Append("=", 1);
        Append(value, valueLength);
    }
    const char* Get() const { return m_acText; }
    bool Overflowed() const { return m_bOverflow; }

private:
    char m_acText[StationURL::kMaxLength + 1] = {};
    std::size_t m_uiLength = 0;
    bool m_bOverflow = false;
};

Result copyOut(const char* text, std::size_t length, char* buffer, std::size_t size)
{
    // The terminator needs room too: a value of 5 characters needs a size of 6. Nothing is written
    // when it does not fit.
    if (length + 1 > size)
        return Result(URLCode::kBufferTooSmall);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return Result(ResultCode::kSuccess);
}

// Indexed by StationURL::Type. The null entry stands for TypeUnknown and must not be passed to
// strcmp or String, so users of the table start at TypePRUDP.
const char* const kSchemes[] = {nullptr, "prudp", "prudps", "udp"};

}  // namespace

StationURL::StationURL() : m_strText("prudp:/") {}

StationURL::StationURL(const char* text) : m_strText(text) {}

// Compares the texts, not their meaning: the same items in another order count as different. Two
// URLs without text are equal.
bool StationURL::IsEqual(const StationURL& other) const
{
    const char* a = GetText();
    const char* b = other.GetText();
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

bool StationURL::IsValid() const
{
    std::size_t length;
    if (readScheme(GetText(), &length) != ResultCode::kSuccess)
        return false;
    // Returning false for each item keeps the walk going, so a malformed item late in the text is
    // found as well.
    return forEachItem(GetText(), [](const Item&) { return false; }) == ResultCode::kSuccess;
}

Result StationURL::GetScheme(char* buffer, std::size_t size) const
{
    if (!buffer)
        return Result(URLCode::kNullArgument);
    std::size_t length;
    std::uint32_t code = readScheme(GetText(), &length);
    if (code != ResultCode::kSuccess)
        return Result(code);
    return copyOut(GetText(), length, buffer, size);
}

std::uint32_t StationURL::GetURLType() const
{
    // A scheme of more than 15 characters fails with a short buffer and so counts as unknown, like
    // any other name outside the table.
    char scheme[16];
    if (!GetScheme(scheme, sizeof scheme).IsSuccess())
        return TypeUnknown;
    for (std::uint32_t type = TypePRUDP; type <= TypeUDP; ++type)
        if (std::strcmp(scheme, kSchemes[type]) == 0)
            return type;
    return TypeUnknown;
}

Result StationURL::GetParamValue(const char* key, char* buffer, std::size_t size, std::uint32_t section) const
{
    if (!key || !buffer)
        return Result(URLCode::kNullArgument);
    if (!GetText())
        return Result(URLCode::kNoText);
    // A text malformed anywhere yields nothing, not the items before the
    // fault.
    if (!IsValid())
        return Result(URLCode::kMalformed);
    const Item* found = nullptr;
    Item match{};
    std::uint32_t code = forEachItem(GetText(), [&](const Item& item) {
        if (item.section == section && keyMatches(item, key)) {
            // The item is a local of the walk and is gone once the walk returns, so it is copied.
            // The pointers in the copy still refer to the URL's text.
            match = item;
            found = &match;
            return true;
        }
        return false;
    });
    if (code != ResultCode::kSuccess)
        return Result(code);
    if (!found)
        return Result(URLCode::kNotFound);
    return copyOut(found->value, found->valueLength, buffer, size);
}

std::int32_t StationURL::GetIntParamValue(const char* key) const
{
    char value[kValueSize];
    if (!GetParamValue(key, value, sizeof value, 0).IsSuccess())
        return 0;
    // Parsed with 64 bits, then cut to 32, so "-1" and "4294967295" give the same bits. An
    // unsigned getter turns both into 4294967295.
    long long number = std::strtoll(value, nullptr, 10);
    // Values written from unsigned numbers with "%d" come back as they were.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
}

std::uint32_t StationURL::GetParamCount(std::uint32_t section) const
{
    if (!IsValid())
        return 0;
    std::uint32_t count = 0;
    forEachItem(GetText(), [&](const Item& item) {
        if (item.section == section)
            ++count;
        return false;
    });
    return count;
}

Result StationURL::GetParamName(std::uint32_t index, char* buffer, std::size_t size, std::uint32_t section) const
{
    if (!buffer)
        return Result(URLCode::kNullArgument);
    if (!GetText())
        return Result(URLCode::kNoText);
    // A text malformed anywhere yields nothing, not the items before the
    // fault.
    if (!IsValid())
        return Result(URLCode::kMalformed);
    std::uint32_t seen = 0;
    bool found = false;
    Item match{};
    std::uint32_t code = forEachItem(GetText(), [&](const Item& item) {
        if (item.section != section)
            return false;
        // Only items of the wanted section are counted, from 0. In "prudp:/a=1#b=2", index 0 of
        // section 1 is "b".
        if (seen++ == index) {
            match = item;
            found = true;
            return true;
        }
        return false;
    });
    if (code != ResultCode::kSuccess)
        return Result(code);
    if (!found)
        return Result(URLCode::kNotFound);
    return copyOut(match.key, match.keyLength, buffer, size);
}

// Writes the scheme and items afresh, either changing a value or adding one item. With replace
// set, the caller must already have found the key in that section, because nothing is added then.
Result StationURL::Rebuild(const char* key, const char* value, std::uint32_t section, bool replace)
{
    if (!IsValid())
        return Result(URLCode::kMalformed);
    if (!key || !value)
        return Result(URLCode::kNullArgument);
    if (!validKey(key) || !validValue(value) || section > 1)
        return Result(URLCode::kMalformed);
    std::size_t schemeLength;
    if (readScheme(GetText(), &schemeLength) != ResultCode::kSuccess)
        return Result(URLCode::kBadScheme);

    // The visited items point into the current text, so the new one is composed apart from it and
    // stored after the walk.
    WorkText work;
    work.Append(GetText(), schemeLength);
    work.Append(":/");
    bool first = true;
    bool inSection1 = false;
    // Starting as true when replacing turns off both places that would insert a new item.
    bool added = replace;
    std::size_t keyLength = std::strlen(key);
    std::size_t valueLength = std::strlen(value);
    auto writeNew = [&]() {
        if (!first)
            work.Append(";");
        work.AppendItem(key, keyLength, value, valueLength);
        first = false;
        added = true;
    };
    forEachItem(GetText(), [&](const Item& item) {
        if (item.section == 1 && !inSection1) {
            // The new section-0 item has to go in before the mark: adding c=3 to "prudp:/a=1#b=2"
            // gives "prudp:/a=1;c=3#b=2".
            if (!added && section == 0)
                writeNew();
            work.Append("#");
            inSection1 = true;
        } else if (!first) {
            work.Append(";");
        }
        first = false;
        // Each item with this key in the section gets the new value, so duplicates end up alike.
        if (replace && item.section == section && keyMatches(item, key))
            work.AppendItem(item.key, item.keyLength, value, valueLength);
        else
            work.AppendItem(item.key, item.keyLength, item.value, item.valueLength);
        return false;
    });
    if (!added) {
        // Reached for section 0 when no section-1 item was visited, so the end of the text is
        // still the end of section 0.
        if (section == 0) {
            writeNew();
        } else {
            // The first item of section 1 brings the mark with it: "prudp:/a=1" becomes
            // "prudp:/a=1#c=3".
            work.Append(inSection1 ? ";" : "#");
            work.AppendItem(key, keyLength, value, valueLength);
        }
    }
    // Checked before the text is stored, so a result that is too long leaves the URL unchanged.
    if (work.Overflowed())
        return Result(URLCode::kBufferTooSmall);
    SetText(work.Get());
    return Result(ResultCode::kSuccess);
}

Result StationURL::SetParamValue(const char* key, const char* value, std::uint32_t section)
{
    if (!IsValid())
        return Result(URLCode::kMalformed);
    if (!key || !value)
        return Result(URLCode::kNullArgument);
    // Only whether the lookup succeeds matters, not the value. The buffer is as large as a rebuilt
    // text can be, since a short one would make a long value look absent and add a second item.
    char existing[kMaxLength + 1];
    Result found = GetParamValue(key, existing, sizeof existing, section);
    return Rebuild(key, value, section, found.IsSuccess());
}

// May leave two items with the same key. Lookups take the first, so the older value keeps being
// returned.
Result StationURL::SetParamValueText(const char* key, const char* value, std::uint32_t section)
{
    return Rebuild(key, value, section, false);
}

Result StationURL::SetURLType(std::uint32_t type)
{
    if (type < TypePRUDP || type > TypeUDP)
        return Result(ResultCode::kSuccess);
    // The result is put together in a separate URL and assigned at the end, so a failure on the
    // way leaves this one as it was. A URL without text simply becomes the new scheme with no
    // items.
    StationURL rebuilt(nullptr);
    rebuilt.SetText((String(kSchemes[type]) += ":/").CStr());
    if (GetText()) {
        if (!IsValid())
            return Result(URLCode::kMalformed);
        Result outcome(ResultCode::kSuccess);
        forEachItem(GetText(), [&](const Item& item) {
            // Section-1 items are passed over and are lost with the change of scheme.
            if (item.section != 0)
                return false;
            char key[kMaxLength + 1];
            char value[kMaxLength + 1];
            std::memcpy(key, item.key, item.keyLength);
            key[item.keyLength] = '\0';
            std::memcpy(value, item.value, item.valueLength);
            value[item.valueLength] = '\0';
            outcome = rebuilt.SetParamValueText(key, value, 0);
            // Stops at the first failure. The walk itself reports success for a stopped visit, so
            // the failure is carried out in outcome.
            return !outcome.IsSuccess();
        });
        if (!outcome.IsSuccess())
            return outcome;
    }
    *this = rebuilt;
    return Result(ResultCode::kSuccess);
}

bool StationURL::GetInetAddress(InetAddress* address) const
{
    if (!address)
        return false;
    char host[kValueSize];
    if (!GetParamValue("address", host, sizeof host, 0).IsSuccess())
        return false;
    InetAddress resolved;
    if (!resolved.SetHostName(host))
        return false;
    // A URL without "port" gives port 0 here and does not fail. The caller's address is written
    // only after the host has been accepted.
    resolved.SetPort(GetPortNumber());
    *address = resolved;
    return true;
}

Result StationURL::SetInetAddress(const InetAddress& address)
{
    char dotted[32];
    address.GetDottedAddress(dotted, sizeof dotted);
    // Both items are set on a copy, so the URL never ends up with the new address and the old
    // port.
    StationURL updated(*this);
    Result outcome = updated.SetAddress(dotted);
    if (outcome.IsSuccess())
        outcome = updated.SetPortNumber(address.GetPort());
    if (outcome.IsSuccess())
        *this = updated;
    return outcome;
}

Result StationURL::SetIntParamValue(const char* key, std::int64_t value)
{
    char text[24];
    // Keeps the low 32 bits as a signed number: 3000000000 is written as "-1294967296", and
    // GetIntParamValue followed by an unsigned cast restores it.
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    return SetParamValue(key, text, 0);
}

Result StationURL::GetAddress(char* buffer, std::size_t size) const
{
    return GetParamValue("address", buffer, size, 0);
}

Result StationURL::SetAddress(const char* address)
{
    return SetParamValue("address", address, 0);
}

std::uint16_t StationURL::GetPortNumber() const
{
    // An absent port reads as 0, and only the low 16 bits count: "65537" gives 1.
    return static_cast<std::uint16_t>(GetIntParamValue("port"));
}

Result StationURL::SetPortNumber(std::uint16_t port)
{
    return SetIntParamValue("port", port);
}

std::uint32_t StationURL::GetStreamType() const
{
    return static_cast<std::uint32_t>(GetIntParamValue("stream"));
}

Result StationURL::SetStreamType(std::uint32_t type)
{
    return SetIntParamValue("stream", static_cast<std::int32_t>(type));
}

std::uint8_t StationURL::GetStreamID() const
{
    // Only the low 8 bits are kept, so "256" reads as 0.
    return static_cast<std::uint8_t>(GetIntParamValue("sid"));
}

Result StationURL::SetStreamID(std::uint8_t id)
{
    return SetIntParamValue("sid", id);
}

std::uint32_t StationURL::GetPID() const
{
    return static_cast<std::uint32_t>(GetIntParamValue("PID"));
}

Result StationURL::SetPID(std::uint32_t pid)
{
    return SetIntParamValue("PID", static_cast<std::int32_t>(pid));
}

std::uint32_t StationURL::GetCID() const
{
    return static_cast<std::uint32_t>(GetIntParamValue("CID"));
}

Result StationURL::SetCID(std::uint32_t cid)
{
    return SetIntParamValue("CID", static_cast<std::int32_t>(cid));
}

std::uint32_t StationURL::GetGXCID() const
{
    return static_cast<std::uint32_t>(GetIntParamValue("GXCID"));
}

Result StationURL::SetGXCID(std::uint32_t cid)
{
    return SetIntParamValue("GXCID", static_cast<std::int32_t>(cid));
}

std::uint32_t StationURL::GetType() const
{
    return static_cast<std::uint32_t>(GetIntParamValue("type"));
}

// The slot borrows the resolver and does not delete it. A second one is refused until
// UnregisterResolver has emptied the slot.
bool URLResolverSlot::RegisterResolver(URLResolver* resolver)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!resolver || m_pResolver)
        return false;
    m_pResolver = resolver;
    return true;
}

bool URLResolverSlot::UnregisterResolver()
{
    // ResolveURLs holds the same lock during its call, so this waits for a resolve running on
    // another thread. After it returns the slot no longer uses the resolver.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_pResolver)
        return false;
    m_pResolver = nullptr;
    return true;
}

bool URLResolverSlot::HasResolver()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_pResolver != nullptr;
}

bool URLResolverSlot::ResolveURLs(const void* key, StationURLList& list, std::uint32_t timeoutMs)
{
    // Done before looking for a resolver, so the caller never sees old entries, even when none is
    // registered.
    list.clear();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The lock is held throughout the call, so other threads wait until it ends. Being recursive,
    // it lets the resolver use this slot from the same thread.
    return m_pResolver && m_pResolver->ResolveURLs(key, list, timeoutMs);
}

}  // namespace net
