/*
 * Checks the tables that tie SDL keys to scan codes, virtual keys and message bits, and the
 * conversion between UTF-8 and Windows-1252 text. Keys are tested from both ends: chosen keys
 * against expected codes, then a list of codes mapped to a key and back. Text is tested in both
 * directions where it can be represented, and in one direction where something has to be dropped.
 */
#include <gtest/gtest.h>

#include "platform/win32/codepage.h"
#include "platform/win32/keys.h"

namespace {

TEST(KeyTable, PhysicalKeysGiveSetOneScanCodes)
{
    // Extended keys have 0x80 added to their scan code: Up is 0x48 and becomes 0xC8, while keypad
    // 8 keeps the plain 0x48. Left and right Shift differ in scan code but share one virtual key,
    // as do the two Enter keys.
    const struct {
        SDL_Scancode key;
        BYTE scanCode;
        BYTE virtualKey;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01, VK_ESCAPE},    {SDL_SCANCODE_1, 0x02, '1'},
        {SDL_SCANCODE_0, 0x0B, '0'},               {SDL_SCANCODE_Q, 0x10, 'Q'},
        {SDL_SCANCODE_P, 0x19, 'P'},               {SDL_SCANCODE_A, 0x1E, 'A'},
        {SDL_SCANCODE_L, 0x26, 'L'},               {SDL_SCANCODE_Z, 0x2C, 'Z'},
        {SDL_SCANCODE_M, 0x32, 'M'},               {SDL_SCANCODE_SPACE, 0x39, VK_SPACE},
        {SDL_SCANCODE_RETURN, 0x1C, VK_RETURN},    {SDL_SCANCODE_F1, 0x3B, VK_F1},
        {SDL_SCANCODE_F10, 0x44, VK_F10},          {SDL_SCANCODE_F11, 0x57, 0x7A},
        {SDL_SCANCODE_F12, 0x58, 0x7B},            {SDL_SCANCODE_UP, 0xC8, VK_UP},
        {SDL_SCANCODE_DOWN, 0xD0, VK_DOWN},        {SDL_SCANCODE_LEFT, 0xCB, VK_LEFT},
        {SDL_SCANCODE_RIGHT, 0xCD, VK_RIGHT},      {SDL_SCANCODE_HOME, 0xC7, VK_HOME},
        {SDL_SCANCODE_DELETE, 0xD3, VK_DELETE},    {SDL_SCANCODE_KP_0, 0x52, VK_NUMPAD0},
        {SDL_SCANCODE_KP_7, 0x47, VK_NUMPAD0 + 7}, {SDL_SCANCODE_KP_PERIOD, 0x53, VK_DECIMAL},
        {SDL_SCANCODE_KP_ENTER, 0x9C, VK_RETURN},  {SDL_SCANCODE_KP_DIVIDE, 0xB5, VK_DIVIDE},
        {SDL_SCANCODE_KP_MULTIPLY, 0x37, VK_MULTIPLY}, {SDL_SCANCODE_LSHIFT, 0x2A, VK_SHIFT},
        {SDL_SCANCODE_RSHIFT, 0x36, VK_SHIFT},     {SDL_SCANCODE_RCTRL, 0x9D, VK_CONTROL},
        {SDL_SCANCODE_RALT, 0xB8, VK_MENU},        {SDL_SCANCODE_NONUSBACKSLASH, 0x56, VK_OEM_102},
        {SDL_SCANCODE_NONUSHASH, 0x2B, VK_OEM_5},  {SDL_SCANCODE_PAUSE, 0xC5, VK_PAUSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.key));
        EXPECT_EQ(keyScanCodeFromSdl(c.key), c.scanCode);
        EXPECT_EQ(keyVirtualKeyFromSdl(c.key), c.virtualKey);
    }
    // Unknown, negative and one-past-the-end values must give 0, so the range has to be checked at
    // both ends before a table is indexed.
    EXPECT_EQ(keyScanCodeFromSdl(SDL_SCANCODE_UNKNOWN), 0);
    EXPECT_EQ(keyScanCodeFromSdl(static_cast<SDL_Scancode>(-3)), 0);
    EXPECT_EQ(keyScanCodeFromSdl(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES)), 0);
}

// Every scan code that the game's key-code table names comes from some key,
// and that key gives it back.
TEST(KeyTable, CoversEveryKeyTheGameNames)
{
    std::vector<int> codes;
    for (int c = 0x01; c <= 0x3A; ++c)
        codes.push_back(c);
    for (int c = 0x3B; c <= 0x45; ++c)
        codes.push_back(c);
    // 0x46 is left out between the ranges, so nothing here demands a key for it.
    for (int c = 0x47; c <= 0x53; ++c)
        codes.push_back(c);
    for (int c : {0x56, 0x57, 0x58, 0x9C, 0x9D, 0xB5, 0xB8, 0xC5, 0xC7, 0xC8, 0xC9, 0xCB, 0xCD, 0xCF, 0xD0, 0xD1,
                  0xD2, 0xD3})
        codes.push_back(c);
    for (int c : codes) {
        SCOPED_TRACE(c);
        const SDL_Scancode key = keySdlFromScanCode(static_cast<BYTE>(c));
        ASSERT_NE(key, SDL_SCANCODE_UNKNOWN);
        EXPECT_EQ(keyScanCodeFromSdl(key), c);
    }
    EXPECT_EQ(keySdlFromScanCode(0x00), SDL_SCANCODE_UNKNOWN);
    EXPECT_EQ(keySdlFromScanCode(0xFF), SDL_SCANCODE_UNKNOWN);
}

TEST(KeyTable, MessageBitsPutTheExtendedFlagInBit24)
{
    EXPECT_EQ(keyMessageScanBits(0x1E), LPARAM{0x1E} << 16);
    // 0xC8 splits into its low seven bits, 0x48, which go to bit 16 upwards, and its top bit,
    // which moves to bit 24.
    EXPECT_EQ(keyMessageScanBits(0xC8), (LPARAM{0x48} << 16) | (LPARAM{1} << 24));
    // Num Lock and Pause share 0x45; Num Lock is the extended one in messages.
    EXPECT_EQ(keyMessageScanBits(0x45), (LPARAM{0x45} << 16) | (LPARAM{1} << 24));
    // These two keys go against that split: 0x45 gains the flag without having the 0x80 bit, and
    // 0xC5 has the bit but loses the flag.
    EXPECT_EQ(keyMessageScanBits(0xC5), LPARAM{0x45} << 16);
}

TEST(CodePage, Utf8ToWindows1252AndBack)
{
    // Several of these cases use bytes 0x80 to 0x9F, where the code page differs from Latin-1. The
    // euro sign is U+20AC, three bytes in UTF-8, and must become the single byte 0x80.
    const struct {
        const char* utf8;
        const char* codePage;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xE9"},
        {"\xE2\x82\xAC\xE2\x84\xA2", "\x80\x99"},  // euro, trade mark
        {"\xC5\xB8\xC3\xBF", "\x9F\xFF"},          // Y and y with diaeresis
        {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codePageFromUtf8(c.utf8), c.codePage);
        EXPECT_EQ(codePageToUtf8(c.codePage), c.utf8);
    }
}

TEST(CodePage, MalformedAndForeignTextIsLeftOut)
{
    // The fields are std::string because one input holds a NUL, at which a char pointer would end.
    const struct {
        std::string utf8;
        std::string codePage;
    } cases[] = {
        {"a\x80z", "az"},                // stray continuation byte
        {"a\xC3", "a"},                  // cut short
        {"a\xC3z", "az"},                // lead without continuation
        {"\xC0\xAFz", "z"},              // overlong slash
        {"\xE4\xB8\xAD!", "!"},          // CJK
        {"\xF0\x9F\x98\x80x", "x"},      // emoji
        {std::string("a\0b", 3), "ab"},  // no NUL characters
        {"\xFF\xFE", ""},
    };
    // A broken sequence must not swallow the character after it: the z behind a lone C3 survives.
    // C0 AF would decode to 0x2F, a slash, but both bytes are dropped because the form is too long
    // for that value.
    for (const auto& c : cases)
        EXPECT_EQ(codePageFromUtf8(c.utf8), c.codePage);
}

}  // namespace
