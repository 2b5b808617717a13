/*
 * Owns a key's bytes in a heap block that is wiped before it is freed. Assignment and resizing
 * both build a new block first and then let Free wipe and release the old one, so no key bytes
 * stay behind in it. An empty key is a null pointer with length 0, and the methods keep those two
 * in step.
 */
#include "net/crypto/key.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/runtime/buffer.h"
#include "net/runtime/memory.h"

namespace net {

namespace {

std::uint8_t* allocateBytes(std::uint32_t n)
{
    return static_cast<std::uint8_t*>(MemoryManager::Allocate(MemoryManager::GetDefaultMemoryManager(), n));
}

// Key bytes are secrets: wipe them before the block goes back to the heap.
void wipeAndFree(std::uint8_t* data, std::uint32_t length)
{
    if (!data)
        return;
    // Writes through a volatile pointer must be carried out; plain ones could be dropped as the
    // block is freed right after.
    volatile std::uint8_t* p = data;
    for (std::uint32_t i = 0; i < length; ++i)
        p[i] = 0;
    MemoryManager::Free(MemoryManager::GetDefaultMemoryManager(), data);
}

}  // namespace

Key::Key(const void* bytes, std::uint32_t length)
{
    Assign(bytes, length);
}

Key::Key(const Buffer& buffer)
{
    Assign(buffer.GetContentPtr(), buffer.GetContentSize());
}

Key::Key(const Key& other)
{
    Assign(other.m_pData, other.m_uiLength);
}

Key& Key::operator=(const Key& other)
{
    if (this != &other)
        Assign(other.m_pData, other.m_uiLength);
    return *this;
}

Key::~Key()
{
    Free();
}

void Key::Free()
{
    wipeAndFree(m_pData, m_uiLength);
    m_pData = nullptr;
    m_uiLength = 0;
}

void Key::Assign(const void* bytes, std::uint32_t length)
{
    std::uint8_t* data = nullptr;
    if (bytes && length) {
        data = allocateBytes(length);
        if (!data)
            length = 0;
        else
            std::memcpy(data, bytes, length);
    } else {
        length = 0;
    }
    // The old block goes only after the copy, so the source may lie inside this very key. When the
    // allocation failed, the key ends up empty rather than keeping its old bytes.
    Free();
    m_pData = data;
    m_uiLength = length;
}

bool Key::Resize(std::uint32_t length)
{
    if (length == m_uiLength)
        return true;
    if (length == 0) {
        Free();
        return true;
    }
    std::uint8_t* data = allocateBytes(length);
    if (!data)
        return false;
    // Growing from 16 to 20 bytes keeps 16 and zeroes 4; shrinking to 5 keeps 5 and zeroes none.
    // An empty key has nothing to keep, and its null pointer is not passed to memcpy.
    std::uint32_t kept = std::min(length, m_uiLength);
    if (kept)
        std::memcpy(data, m_pData, kept);
    std::memset(data + kept, 0, length - kept);
    Free();
    m_pData = data;
    m_uiLength = length;
    return true;
}

bool Key::Equals(const Key& other) const
{
    return m_uiLength == other.m_uiLength && (m_uiLength == 0 || std::memcmp(m_pData, other.m_pData, m_uiLength) == 0);
}

String Key::ToString() const
{
    static const char digits[] = "0123456789abcdef";
    std::size_t characters = static_cast<std::size_t>(m_uiLength) * 2;
    char* text = String::AllocateBlock(characters + 1);
    if (!text)
        return String();
    // The bytes 0x0A and 0xF3 become "0af3".
    for (std::uint32_t i = 0; i < m_uiLength; ++i) {
        text[2 * i] = digits[m_pData[i] >> 4];
        text[2 * i + 1] = digits[m_pData[i] & 0x0F];
    }
    text[characters] = '\0';
    String result(text);
    String::FreeBlock(text);
    return result;
}

Key Key::GenerateRandom(std::uint32_t length)
{
    Key key;
    if (!key.Resize(length))
        return Key();
    std::uint32_t filled = 0;
    while (filled < length) {
        // The call may deliver fewer bytes than asked for, so the loop continues behind those
        // already filled. An interruption by a signal is retried; another error gives an empty
        // key, never a partly random one.
        ssize_t n = getrandom(key.m_pData + filled, length - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Key();
        }
        filled += static_cast<std::uint32_t>(n);
    }
    return key;
}

}  // namespace net
