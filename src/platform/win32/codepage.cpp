/*
 * Converts text both ways between UTF-8 and Windows-1252. Bytes below 0x80 and from 0xA0 up equal
 * their code points; the 32 between go through highControls, which one direction searches and the
 * other indexes. What has no counterpart on the other side is dropped, so the result can hold
 * fewer characters than the input.
 */
#include "platform/win32/codepage.h"

#include <cstdint>

namespace {

// The characters of 0x80-0x9F; 0 where the code page has none.
constexpr char32_t highControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

int byteFromCodePoint(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    // U+20AC is entry 0 and gives 0x80. The zero entries never match, since c is 0x80 to 0x9F or
    // above 0xFF here.
    for (int i = 0; i < 32; ++i) {
        if (highControls[i] == c)
            return 0x80 + i;
    }
    return -1;
}

// Three bytes are enough: the callers pass a byte or a table entry, at most 0x2122. U+20AC becomes
// E2 82 AC.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string codePageFromUtf8(const std::string& utf8)
{
    std::string out;
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        int length;
        char32_t c;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            c = lead & 0x07;
        } else {
            ++i;  // a stray continuation byte or an invalid lead
            continue;
        }
        if (i + length > n) {
            break;
        }
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            const unsigned char b = static_cast<unsigned char>(utf8[i + k]);
            if ((b & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (b & 0x3F);
        }
        if (!valid) {
            // Just the lead is skipped, so the byte that broke the sequence is read again as a
            // lead: C3 41 still gives 'A'.
            ++i;
            continue;
        }
        i += length;
        static constexpr char32_t shortest[5] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below the 0x80 that two bytes must reach, and is dropped.
        if (c < shortest[length])
            continue;  // an overlong form
        const int byte = byteFromCodePoint(c);
        // Leaves out both -1, for no such character, and a NUL.
        if (byte > 0)
            out += static_cast<char>(byte);
    }
    return out;
}

std::string codePageToUtf8(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && b < 0xA0) {
            if (highControls[b - 0x80])
                appendUtf8(out, highControls[b - 0x80]);
        } else {
            appendUtf8(out, b);
        }
    }
    return out;
}
