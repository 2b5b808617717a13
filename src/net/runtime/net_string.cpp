/*
 * Keeps text in heap blocks with a capacity word in front, and builds longer texts in a stream
 * that starts in an inline array and moves to such a block when it outgrows it. A String owns its
 * block alone: copies duplicate the text and moves leave the source null. Running out of memory is
 * not reported by exception; a String becomes null and a stream cuts its text.
 */
#include "net/runtime/net_string.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "net/runtime/memory.h"

namespace net {

// The returned pointer is 4 bytes into the block, past the capacity word. Such a pointer must go
// back through FreeBlock, which steps back those 4 bytes. For "abc" the capacity is 4, counting
// the zero, and the block is 8 bytes.
char* String::AllocateBlock(std::size_t characters)
{
    if (characters > 0xFFFFFFFFu)
        return nullptr;
    void* block = MemoryManager::Allocate(MemoryManager::GetDefaultMemoryManager(), characters + 4);
    if (!block)
        return nullptr;
    std::uint32_t capacity = static_cast<std::uint32_t>(characters);
    std::memcpy(block, &capacity, 4);
    return static_cast<char*>(block) + 4;
}

void String::FreeBlock(char* text)
{
    if (text)
        MemoryManager::Free(MemoryManager::GetDefaultMemoryManager(), text - 4);
}

std::uint32_t String::BlockCapacity(const char* text)
{
    std::uint32_t capacity = 0;
    if (text)
        std::memcpy(&capacity, text - 4, 4);
    return capacity;
}

namespace {
char* copyOf(const char* text)
{
    if (!text)
        return nullptr;
    std::size_t length = std::strlen(text);
    char* copy = String::AllocateBlock(length + 1);
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}
}  // namespace

String::String() : m_szText(AllocateBlock(1))
{
    if (m_szText)
        m_szText[0] = '\0';
}

String::String(const char* text) : m_szText(copyOf(text)) {}

String::String(const String& other) : m_szText(copyOf(other.m_szText)) {}

String::~String()
{
    FreeBlock(m_szText);
}

void String::Assign(const char* text)
{
    if (text == m_szText)
        return;
    // Copy before freeing: the source may lie inside the held text.
    char* copy = copyOf(text);
    // The old text goes even when the copy failed, which leaves the String null.
    FreeBlock(m_szText);
    m_szText = copy;
}

String& String::operator=(const char* text)
{
    Assign(text);
    return *this;
}

String& String::operator=(const String& other)
{
    Assign(other.m_szText);
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    // Without this test a self-move would free the text and then lose it.
    if (this != &other) {
        FreeBlock(m_szText);
        m_szText = other.m_szText;
        other.m_szText = nullptr;
    }
    return *this;
}

// The joined text is complete before the move assignment frees the old block, so a String can be
// appended to itself.
String& String::operator+=(const String& other)
{
    *this = Concatenate(*this, other);
    return *this;
}

String& String::operator+=(const char* text)
{
    *this = Concatenate(*this, text);
    return *this;
}

std::size_t String::GetLength() const
{
    return m_szText ? std::strlen(m_szText) : 0;
}

void String::ToUpper()
{
    if (!m_szText)
        return;
    // The cast matters: toupper is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    for (char* c = m_szText; *c; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
}

bool String::IsEqual(const char* text) const
{
    return std::strcmp(m_szText ? m_szText : "", text ? text : "") == 0;
}

bool String::IsEqual(const String& other) const
{
    // Equal pointers cover the same object and two null Strings without a comparison.
    return m_szText == other.m_szText || IsEqual(other.m_szText);
}

// Null and empty are equal here too, neither less than the other, which keeps this order
// consistent with IsEqual.
bool String::IsLess(const String& other) const
{
    if (m_szText == other.m_szText)
        return false;
    // strcmp orders by unsigned bytes.
    return std::strcmp(m_szText ? m_szText : "", other.m_szText ? other.m_szText : "") < 0;
}

int String::FindNoCase(const char* text) const
{
    if (!m_szText || !*m_szText || !text || !*text)
        return -1;
    String haystack(m_szText);
    String needle(text);
    haystack.ToUpper();
    needle.ToUpper();
    if (haystack.IsNull() || needle.IsNull())
        return -1;
    // ToUpper changes bytes in place, so a position in the upper-case copy is also valid in the
    // original: "world" in "Hello World" gives 6.
    const char* found = std::strstr(haystack.m_szText, needle.m_szText);
    return found ? static_cast<int>(found - haystack.m_szText) : -1;
}

void String::Allocate(std::size_t capacity)
{
    FreeBlock(m_szText);
    // The capacity includes the terminating zero, so even a request for 0 needs one byte.
    m_szText = AllocateBlock(capacity ? capacity : 1);
    if (m_szText)
        m_szText[0] = '\0';
}

void String::Format(const char* format, ...)
{
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (written < 0)
        buffer[0] = '\0';
    // Assigned only after formatting, so the arguments may point into the text being replaced.
    Assign(buffer);
}

String String::Concatenate(const String& a, const char* b)
{
    // With an empty a the result is a copy of b, so it is null when b is null.
    if (!a.m_szText || !*a.m_szText)
        return String(b);
    if (!b || !*b)
        return String(a);
    std::size_t lengthA = std::strlen(a.m_szText);
    std::size_t lengthB = std::strlen(b);
    // Starts as null rather than empty, so no block is lost when m_szText is set directly.
    String result(nullptr);
    result.m_szText = AllocateBlock(lengthA + lengthB + 1);
    if (result.m_szText) {
        std::memcpy(result.m_szText, a.m_szText, lengthA);
        std::memcpy(result.m_szText + lengthA, b, lengthB + 1);
    }
    return result;
}

String String::Concatenate(const String& a, const String& b)
{
    return Concatenate(a, b.m_szText);
}

StringStream::StringStream() : m_pBuffer(m_acInline)
{
    m_acInline[0] = '\0';
}

StringStream::~StringStream()
{
    if (IsOnHeap())
        String::FreeBlock(m_pBuffer);
}

// Grows by half until needed, which counts the terminating zero, fits: from 256, a need of 500
// goes through 384 to 576. If no block can be had, the old buffer and capacity stay and Append
// cuts to them.
void StringStream::GrowFor(std::size_t needed)
{
    if (m_uiCapacity >= needed)
        return;
    std::size_t capacity = m_uiCapacity;
    while (capacity < needed)
        capacity += capacity / 2;
    char* grown = String::AllocateBlock(capacity);
    if (!grown)
        return;
    // The extra byte carries the terminating zero along.
    std::memcpy(grown, m_pBuffer, m_uiPosition + 1);
    if (IsOnHeap())
        String::FreeBlock(m_pBuffer);
    m_pBuffer = grown;
    m_uiCapacity = capacity;
}

// Relies on m_uiPosition staying below m_uiCapacity, so the subtraction cannot wrap; each append
// keeps that true by leaving room for the zero.
void StringStream::Append(const char* text, std::size_t length)
{
    // A failed growth cuts the text rather than overrun the buffer.
    if (m_uiPosition + length + 1 > m_uiCapacity)
        length = m_uiCapacity - m_uiPosition - 1;
    std::memcpy(m_pBuffer + m_uiPosition, text, length);
    m_uiPosition += length;
    m_pBuffer[m_uiPosition] = '\0';
}

void StringStream::AppendU32(std::uint32_t n)
{
    // 32 bytes are ample: the longest results are ten characters, "0xffffffff" or 4294967295.
    GrowFor(m_uiPosition + 32);
    char text[32];
    int length = m_bHex ? std::snprintf(text, sizeof text, "%s%x", m_bPrefix ? "0x" : "", n)
                        : std::snprintf(text, sizeof text, "%u", n);
    Append(text, static_cast<std::size_t>(length));
}

void StringStream::AppendI32(std::int32_t n)
{
    if (m_bHex) {
        // Hex shows the two's complement bits, so -1 becomes ffffffff after any prefix.
        AppendU32(static_cast<std::uint32_t>(n));
        return;
    }
    GrowFor(m_uiPosition + 32);
    char text[32];
    int length = std::snprintf(text, sizeof text, "%d", n);
    Append(text, static_cast<std::size_t>(length));
}

void StringStream::AppendDouble(double x)
{
    // %f writes large values out in full: the largest double has 309 digits before the point,
    // which still fits.
    char text[512];
    int length = std::snprintf(text, sizeof text, "%f", x);
    if (length < 0)
        return;
    std::size_t size = static_cast<std::size_t>(length) < sizeof text ? length : sizeof text - 1;
    GrowFor(m_uiPosition + (size > 32 ? size + 1 : 32));
    Append(text, size);
}

void StringStream::AppendCString(const char* text)
{
    if (!text)
        text = "(null)";
    std::size_t length = std::strlen(text);
    GrowFor(m_uiPosition + length + 1);
    Append(text, length);
}

}  // namespace net
