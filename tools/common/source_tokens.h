// Tokens of the C++ sources, for the source checks (wordcheck, callcheck):
// not a parse, but enough to tell names, punctuation and literals apart once
// comments and preprocessor lines are gone.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sourcecheck {

struct Token {
    std::string text;
    // Counted from 1. For a raw string that spans lines it is the line where the literal ends.
    int line = 0;
    // True for names and keywords alike; numbers, literals and punctuation leave it false.
    bool ident = false;
};

// The cast matters: std::isalpha and std::isalnum are undefined for a negative char, such as a
// byte of a UTF-8 sequence.
inline bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
inline bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Tokens of a C++ source, without comments, string and character literals
// (each literal becomes one "\"" token) and preprocessor lines.
inline std::vector<Token> tokenize(const std::string& s)
{
    std::vector<Token> out;
    // Tried in order, so the longer operators must stay first: with << ahead of <<= the latter
    // would come out as two tokens. Whatever is not listed becomes a one-character token.
    static const char* const ops[] = {"<<=", ">>=", "->", "++", "--", "+=", "-=", "*=", "/=", "%=", "&=", "|=",
                                      "^=",  "==",  "!=", "<=", ">=", "&&", "||", "::", "<<", ">>"};
    int line = 1;
    // Holds until something other than white space is met on the line, so a # further along is
    // plain punctuation and not a directive.
    bool lineStart = true;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
            lineStart = true;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // The newline that ends the directive is left for the main loop, which counts it and sets
        // lineStart again. Newlines after a backslash are counted here, as they are skipped.
        if (c == '#' && lineStart) {  // a directive, with its continuation lines
            while (i < s.size() && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
                    ++line;
                    ++i;
                }
                ++i;
            }
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            i += 2;
            while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/')) {
                if (s[i] == '\n') ++line;
                ++i;
            }
            i += 2;
            continue;
        }
        // Must come before the name branch, which would take the R as an identifier. The delimiter
        // lies between the quote and the parenthesis: R"x(a)x" is closed by )x" and nothing
        // earlier, and backslashes mean nothing inside.
        if (c == 'R' && i + 1 < s.size() && s[i + 1] == '"') {  // raw string
            const std::size_t open = s.find('(', i);
            if (open != std::string::npos) {
                const std::string close = ")" + s.substr(i + 2, open - i - 2) + "\"";
                const std::size_t end = s.find(close, open);
                const std::size_t stop = end == std::string::npos ? s.size() : end + close.size();
                line += static_cast<int>(std::count(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(stop), '\n'));
                out.push_back({"\"", line, false});
                i = stop;
                continue;
            }
        }
        if (c == '"' || c == '\'') {
            ++i;
            while (i < s.size() && s[i] != c && s[i] != '\n') {
                // Steps over the escaped character too, so \" does not end the literal.
                if (s[i] == '\\') ++i;
                ++i;
            }
            ++i;
            out.push_back({"\"", line, false});
            continue;
        }
        if (identStart(c)) {
            std::size_t j = i;
            while (j < s.size() && identChar(s[j])) ++j;
            out.push_back({s.substr(i, j - i), line, true});
            i = j;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t j = i;
            // Keeps 1'000, 0x1F and 1.5e-3f whole. A sign belongs to the number just after an e or
            // E; s[j - 1] is in range because the first character is a digit.
            while (j < s.size() && (identChar(s[j]) || s[j] == '.' || s[j] == '\'' ||
                                    ((s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E'))))
                ++j;
            out.push_back({s.substr(i, j - i), line, false});
            i = j;
            continue;
        }
        std::string op(1, c);
        for (const char* o : ops) {
            if (s.compare(i, std::char_traits<char>::length(o), o) == 0) {
                op = o;
                break;
            }
        }
        out.push_back({op, line, false});
        i += op.size();
    }
    return out;
}

inline bool readFile(const std::filesystem::path& p, std::string& out)
{
    // Binary mode keeps the bytes as they are on disk. When the file cannot be opened, out is left
    // untouched.
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

}  // namespace sourcecheck
