/*
 * Holds what is told about a session and carries it through a message. Attributes live in a map
 * and travel as one text of key=value| pairs, which AttributesToText builds and AttributesFromText
 * takes apart. Write and Read must keep the same field order, behind a leading format byte that
 * Read insists on. Read works on a copy, so a message that breaks off changes nothing.
 */
#include "net/objdup/session/session_description.h"

#include <cstring>

#include "net/objdup/classes/ddl.h"
#include "net/runtime/message.h"

namespace net {

namespace {

bool writeText(Message& message, const std::string& text)
{
    return ddl::WriteValue(message, String(text.c_str()));
}

// An empty string leaves the field as it was.
bool readText(Message& message, std::string& field, std::size_t limit)
{
    // A text longer than the limit is cut, not refused; only a failed read returns false.
    String value;
    if (!ddl::ReadValue(message, value))
        return false;
    if (value.CStr() && *value.CStr())
        field.assign(value.CStr(), std::min(std::strlen(value.CStr()), limit));
    return true;
}

}  // namespace

// The base part starts afresh, and the assignment does not touch it either: only the description's
// own fields are copied.
SessionDescription::SessionDescription(const SessionDescription& other) : DiscoveredEntry()
{
    *this = other;
}

SessionDescription& SessionDescription::operator=(const SessionDescription& other)
{
    if (this == &other)
        return *this;
    m_strFirstText = other.m_strFirstText;
    m_strSecondText = other.m_strSecondText;
    m_strApplicationName = other.m_strApplicationName;
    m_uiReserved = other.m_uiReserved;
    m_strHostURL = other.m_strHostURL;
    m_uiVersion = other.m_uiVersion;
    m_uiBuild = other.m_uiBuild;
    m_strSessionName = other.m_strSessionName;
    m_uiSessionNumber = other.m_uiSessionNumber;
    m_mapAttributes = other.m_mapAttributes;
    return *this;
}

// Refuses a "=" in the key or a "|" in the value, since AttributesFromText splits at them. A key
// that is already present gets the new value.
bool SessionDescription::AddAttribute(const char* key, const char* value)
{
    if (!key || !value || std::strchr(key, '=') || std::strchr(value, '|') ||
        std::strlen(key) > kMaxAttributeLength || std::strlen(value) > kMaxAttributeLength)
        return false;
    m_mapAttributes[key] = value;
    return true;
}

// The pointer belongs to the map and lasts only until that attribute is changed or the map is
// cleared. An unknown or null key gives null.
const char* SessionDescription::GetAttribute(const char* key) const
{
    auto it = key ? m_mapAttributes.find(key) : m_mapAttributes.end();
    return it == m_mapAttributes.end() ? nullptr : it->second.c_str();
}

void SessionDescription::AttributesToText(char* destination, std::size_t size) const
{
    if (!destination || size == 0)
        return;
    std::string text;
    for (const auto& [key, value] : m_mapAttributes)
        text += key + "=" + value + "|";
    // Text that does not fit is cut: "a=1|b=22|" in a buffer of 8 becomes "a=1|b=2", and the
    // reader then keeps a and drops b, which has lost its bar.
    std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

void SessionDescription::AttributesFromText(const char* text)
{
    // The old attributes go first, so null or empty text leaves none.
    m_mapAttributes.clear();
    if (!text)
        return;
    const char* p = text;
    while (*p) {
        // A pair is a key, "=", a value and "|"; anything else ends the text.
        const char* equals = std::strchr(p, '=');
        const char* first = std::strchr(p, '|');
        if (!equals || (first && first < equals))
            return;
        const char* bar = std::strchr(equals + 1, '|');
        if (!bar)
            return;
        // In "map=3|" the "=" is at 3 and the bar at 5, which gives a key length of 3 and a value
        // length of 5 - 3 - 1 = 1.
        std::size_t keyLength = static_cast<std::size_t>(equals - p);
        std::size_t valueLength = static_cast<std::size_t>(bar - equals - 1);
        // The copies hold at most 255 characters; longer pairs are dropped.
        if (keyLength < kPairBufferSize && valueLength < kPairBufferSize) {
            char key[kPairBufferSize];
            char value[kPairBufferSize];
            std::memcpy(key, p, keyLength);
            key[keyLength] = '\0';
            std::memcpy(value, equals + 1, valueLength);
            value[valueLength] = '\0';
            AddAttribute(key, value);
        }
        p = bar + 1;
    }
}

bool SessionDescription::Write(Message& message) const
{
    char attributes[kAttributeTextSize];
    AttributesToText(attributes, sizeof attributes);
    // The chain stops at the first append that fails, so after false the message may hold part of
    // the description.
    return message.AppendU8(kFormat) && writeText(message, m_strApplicationName) &&
           writeText(message, m_strSessionName) && message.AppendU32(m_uiVersion) && message.AppendU32(m_uiBuild) &&
           message.AppendU32(m_uiReserved) && message.AppendU32(m_uiSessionNumber) &&
           writeText(message, m_strFirstText) && writeText(message, m_strSecondText) &&
           writeText(message, m_strHostURL) && ddl::WriteValue(message, String(attributes));
}

bool SessionDescription::Read(Message& message)
{
    std::uint8_t format = 0;
    if (!message.ExtractU8(&format) || format != kFormat)
        return false;
    // Starting from the present values is what lets an empty text in the message keep the old
    // field.
    SessionDescription copy(*this);
    std::string attributes;
    bool ok = readText(message, copy.m_strApplicationName, kAttributeTextSize) &&
              readText(message, copy.m_strSessionName, kNameSize - 1) && message.ExtractU32(&copy.m_uiVersion) &&
              message.ExtractU32(&copy.m_uiBuild) && message.ExtractU32(&copy.m_uiReserved) &&
              message.ExtractU32(&copy.m_uiSessionNumber) && readText(message, copy.m_strFirstText, kAttributeTextSize) &&
              readText(message, copy.m_strSecondText, kAttributeTextSize) &&
              readText(message, copy.m_strHostURL, kAttributeTextSize) &&
              readText(message, attributes, kAttributeTextSize - 1);
    if (!ok)
        return false;
    // Unlike the other texts, the attributes are replaced as a whole, even by an empty text.
    copy.AttributesFromText(attributes.c_str());
    *this = copy;
    return true;
}

}  // namespace net
