// Text in the 8-bit code page of the game's fonts and window texts
// (Windows-1252), to and from the UTF-8 that the desktop uses.
#pragma once

#include <string>

// UTF-8 to Windows-1252. Characters the code page lacks and malformed bytes are
// left out.
std::string codePageFromUtf8(const std::string& utf8);
std::string codePageToUtf8(const std::string& text);
