// The layer's owned, nullable text, and the stream that builds diagnostic
// texts from numbers and strings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace net {

class String {
public:
    // The empty text (not null).
    String();
    // A copy; a null source gives a null String.
    String(const char* text);
    String(const String& other);
    String(String&& other) noexcept : m_szText(other.m_szText) { other.m_szText = nullptr; }
    ~String();

    String& operator=(const char* text);
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator+=(const String& other);
    String& operator+=(const char* text);

    const char* CStr() const { return m_szText; }
    bool IsNull() const { return m_szText == nullptr; }
    std::size_t GetLength() const;

    void ToUpper();
    // A null String compares as an empty text.
    bool IsEqual(const String& other) const;
    bool IsEqual(const char* text) const;
    bool IsLess(const String& other) const;
    // Position of text ignoring case; -1 when either is null or empty or when
    // not found.
    int FindNoCase(const char* text) const;
    // Drops the text and makes an empty buffer that holds capacity bytes.
    void Allocate(std::size_t capacity);
    // Formats into at most 4095 characters.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    static String Concatenate(const String& a, const String& b);
    static String Concatenate(const String& a, const char* b);

    // Blocks of n characters with the capacity word before them.
    static char* AllocateBlock(std::size_t characters);
    static void FreeBlock(char* text);
    static std::uint32_t BlockCapacity(const char* text);

private:
    void Assign(const char* text);

    char* m_szText;
};

class StringStream {
public:
    static constexpr std::size_t kInlineSize = 256;

    StringStream();
    ~StringStream();
    StringStream(const StringStream&) = delete;
    StringStream& operator=(const StringStream&) = delete;

    void AppendU32(std::uint32_t n);
    void AppendI32(std::int32_t n);
    void AppendDouble(double x);
    // "(null)" for a null pointer.
    void AppendCString(const char* text);
    void SetHexMode() { m_bHex = true; }
    void SetDecimalMode() { m_bHex = false; }
    void SetHexPrefix(bool on) { m_bPrefix = on; }

    const char* GetText() const { return m_pBuffer; }
    std::size_t GetLength() const { return m_uiPosition; }
    std::size_t GetCapacity() const { return m_uiCapacity; }
    bool IsOnHeap() const { return m_pBuffer != m_acInline; }

private:
    void GrowFor(std::size_t needed);
    void Append(const char* text, std::size_t length);

    char m_acInline[kInlineSize];
    char* m_pBuffer;
    std::size_t m_uiCapacity = kInlineSize;
    std::size_t m_uiPosition = 0;
    bool m_bHex = false;
    bool m_bPrefix = true;
    bool m_bThird = true;
};

}  // namespace net
