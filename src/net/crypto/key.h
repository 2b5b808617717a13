// The byte string that keys every checksum and cipher of the layer.
#pragma once

#include <cstdint>

#include "net/runtime/net_string.h"

namespace net {

class Buffer;

class Key {
public:
    Key() = default;
    Key(const void* bytes, std::uint32_t length);
    explicit Key(const Buffer& buffer);
    Key(const Key& other);
    Key& operator=(const Key& other);
    ~Key();

    void Assign(const void* bytes, std::uint32_t length);
    std::uint32_t GetLength() const { return m_uiLength; }
    // Null when the key is empty.
    const std::uint8_t* GetData() const { return m_pData; }
    std::uint8_t* GetData() { return m_pData; }
    // Keeps the leading bytes; new bytes are zero. False when memory is
    // exhausted (the key is then unchanged).
    bool Resize(std::uint32_t length);
    bool IsEmpty() const { return m_uiLength == 0; }
    bool Equals(const Key& other) const;

    // Two lowercase hexadecimal digits per byte, high nibble first.
    String ToString() const;

    // Bytes from the operating system's random source, for keys that must
    // not be guessed. Empty when the source fails.
    static Key GenerateRandom(std::uint32_t length);

private:
    void Free();

    std::uint8_t* m_pData = nullptr;
    std::uint32_t m_uiLength = 0;
};

}  // namespace net
