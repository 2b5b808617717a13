// The record that describes a session to stations outside it: carried by
// the LAN discovery replies and mirrored in the session object's shared
// dataset. Attributes are key=value pairs, each closed by a bar.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "net/runtime/extension_registry.h"
#include "net/runtime/net_string.h"

namespace net {

class Message;

class SessionDescription : public DiscoveredEntry {
public:
    static constexpr std::uint8_t kFormat = 1;
    static constexpr std::size_t kMaxAttributeLength = 127;
    static constexpr std::uint32_t kAttributeTextSize = 1024;
    static constexpr std::size_t kPairBufferSize = 256;
    static constexpr std::size_t kNameSize = 128;

    SessionDescription() = default;
    SessionDescription(const SessionDescription& other);
    SessionDescription& operator=(const SessionDescription& other);

    std::uint32_t GetID() const override { return m_uiSessionNumber; }

    // Null stores "".
    void SetFirstText(const char* text) { m_strFirstText = text ? text : ""; }
    void SetSecondText(const char* text) { m_strSecondText = text ? text : ""; }
    void SetApplicationName(const char* text) { m_strApplicationName = text ? text : ""; }
    void SetHostURL(const char* text) { m_strHostURL = text ? text : ""; }
    void SetSessionName(const char* text) { m_strSessionName = text ? text : ""; }
    void SetVersion(std::uint32_t version, std::uint32_t build)
    {
        m_uiVersion = version;
        m_uiBuild = build;
    }
    void SetSessionNumber(std::uint32_t number) { m_uiSessionNumber = number; }
    void SetReserved(std::uint32_t value) { m_uiReserved = value; }

    const char* GetFirstText() const { return m_strFirstText.c_str(); }
    const char* GetSecondText() const { return m_strSecondText.c_str(); }
    const char* GetApplicationName() const { return m_strApplicationName.c_str(); }
    const char* GetHostURL() const { return m_strHostURL.c_str(); }
    const char* GetSessionName() const { return m_strSessionName.c_str(); }
    std::uint32_t GetVersion() const { return m_uiVersion; }
    std::uint32_t GetBuild() const { return m_uiBuild; }
    std::uint32_t GetSessionNumber() const { return m_uiSessionNumber; }
    std::uint32_t GetReserved() const { return m_uiReserved; }

    // Refused for a null key or value, a key holding "=", a value holding
    // "|", or either longer than 127 characters.
    bool AddAttribute(const char* key, const char* value);
    // Null when the key is not there.
    const char* GetAttribute(const char* key) const;
    std::size_t GetAttributeCount() const { return m_mapAttributes.size(); }
    // Key order, "key=value|" each, cut to size - 1 characters and closed.
    void AttributesToText(char* destination, std::size_t size) const;
    // Clears the attributes and reads the pairs of the text; a pair longer
    // than the copy buffers or refused by AddAttribute is dropped, and
    // nothing is read past the end of the text.
    void AttributesFromText(const char* text);

    bool Write(Message& message) const;
    // False unless the format byte is 1; an empty string leaves its field.
    bool Read(Message& message);

private:
    std::string m_strFirstText;
    std::string m_strSecondText;
    std::string m_strApplicationName;
    std::uint32_t m_uiReserved = 0;
    std::string m_strHostURL;
    std::uint32_t m_uiVersion = 0;
    std::uint32_t m_uiBuild = 0;
    std::string m_strSessionName;
    std::uint32_t m_uiSessionNumber = 0;
    std::map<std::string, std::string> m_mapAttributes;
};

}  // namespace net
