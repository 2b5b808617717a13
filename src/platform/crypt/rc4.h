// The RC4 keystream, shared by the key service and the network layer's cipher.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

// init fills s with 0 to 255 and later steps only swap, so it stays a permutation until wipe.
// Encrypting and decrypting are the same XOR, provided both start at the same stream position.
struct Rc4Stream {
    std::array<std::uint8_t, 256> s{};
    std::uint8_t i = 0;
    std::uint8_t j = 0;

    void init(const std::uint8_t* key, std::size_t length)
    {
        for (int n = 0; n < 256; ++n)
            s[n] = static_cast<std::uint8_t>(n);
        std::uint8_t k = 0;
        for (int n = 0; n < 256; ++n) {
            // The key repeats over the 256 steps, so length must be at least 1; k wraps modulo
            // 256.
            k = static_cast<std::uint8_t>(k + s[n] + key[static_cast<std::size_t>(n) % length]);
            std::swap(s[n], s[k]);
        }
        i = j = 0;
    }
    std::uint8_t next()
    {
        i = static_cast<std::uint8_t>(i + 1);
        j = static_cast<std::uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        return s[static_cast<std::uint8_t>(s[i] + s[j])];
    }
    void apply(std::uint8_t* data, std::size_t length)
    {
        for (std::size_t n = 0; n < length; ++n)
            data[n] ^= next();
    }
    // Key material must not linger in freed memory.
    void wipe()
    {
        // volatile keeps the compiler from dropping these writes as dead stores.
        volatile std::uint8_t* p = s.data();
        for (std::size_t n = 0; n < s.size(); ++n)
            p[n] = 0;
        i = j = 0;
    }
};
