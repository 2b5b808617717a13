// wordcheck: lists the globals of the game that are written and never read,
// read and never written, or never used at all, outside the tests.
//
// A "word" is a global declared `extern` in a header under the source root,
// or a field of such a global when its type is a struct declared there. The
// check works on tokens, not on a full parse: it is meant to find words that
// one part of the game writes for another that never looks at them, and the
// reverse.
//
// A word handed to a call counts as written only where the callee can change
// it: an element or a field goes by value or by reference as the function's
// parameter says, an address or an array as a pointer; it is written when
// the function's body writes through that parameter, hands it on to a call
// that does, or keeps the pointer. A call to no function declared under the
// roots reads an element, and may write anything handed by address.
//
//   wordcheck [--exceptions FILE] ROOT...
//
// The exceptions file holds one "word: why" per line; a word listed there is
// not reported, and a listed word that is no longer found is. Exit status 0
// when nothing is reported, 1 otherwise, 2 on bad usage or unreadable input.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "source_tokens.h"

namespace fs = std::filesystem;

namespace {

using sourcecheck::Token;
using sourcecheck::readFile;
using sourcecheck::tokenize;

struct Global {
    std::string name;
    std::string type;  // the last identifier of the declared type
    bool array = false;
    int dimensions = 0;  // index groups after the name
    bool pointer = false;  // declared as a pointer: handed on, it points at what the check sees as its fields
    std::string where;  // header:line of the declaration
};

struct Use {
    bool read = false;
    bool written = false;
    bool initialized = false;  // its definition gives it a value
    std::string firstWrite, firstRead;
};

const std::set<std::string> kKeywords = {
    "return", "case",   "sizeof",  "if",     "while", "for",       "switch", "do",    "else",   "new",
    "delete", "throw",  "co_return", "decltype", "alignof", "static_cast", "const_cast", "reinterpret_cast",
    "dynamic_cast", "not", "and", "or", "noexcept", "typeid"};

const std::set<std::string> kAssign = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};

// Functions whose first argument they write.
const std::set<std::string> kFillers = {"memset", "memcpy", "memmove", "strcpy", "strncpy", "strcat", "strncat",
                                        "sprintf", "snprintf", "vsnprintf", "fread", "fill", "fill_n", "copy_n"};

// Headers' extern declarations and the fields of the structs they declare.
void collectDeclarations(const fs::path& file, const std::vector<Token>& t, std::map<std::string, Global>& globals,
                         std::map<std::string, std::vector<std::string>>& structs)
{
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].text == "extern" && i + 1 < t.size() && t[i + 1].text != "\"") {
            std::size_t j = i + 1;
            std::vector<std::size_t> decl;
            bool function = false;
            while (j < t.size() && t[j].text != ";" && t[j].text != "{") {
                if (t[j].text == "(") function = true;
                decl.push_back(j);
                ++j;
            }
            if (function || decl.empty() || j >= t.size() || t[j].text == "{") continue;
            // The declarator's name: the last identifier before '[' or the end.
            std::size_t nameAt = decl.size();
            for (std::size_t k = 0; k < decl.size(); ++k) {
                if (t[decl[k]].text == "[" || t[decl[k]].text == "=") break;
                if (t[decl[k]].ident) nameAt = k;
            }
            if (nameAt == decl.size() || nameAt == 0) continue;
            const bool array = nameAt + 1 < decl.size() && t[decl[nameAt + 1]].text == "[";
            int dimensions = 0;
            for (std::size_t k = nameAt + 1; k < decl.size(); ++k)
                if (t[decl[k]].text == "[") ++dimensions;
            // A constant is never written: const at the top level of the type.
            bool pointer = false;
            bool topConst = false;
            for (std::size_t k = 0; k < nameAt; ++k) {
                const std::string& x = t[decl[k]].text;
                if (x == "*") pointer = true;
                if (x == "const" || x == "constexpr") topConst = pointer ? (k + 1 == nameAt) : true;
                if (x == "*" && topConst && k + 1 < nameAt) topConst = false;
            }
            if (topConst) continue;
            std::string type;
            for (std::size_t k = 0; k < nameAt; ++k)
                if (t[decl[k]].ident && t[decl[k]].text != "const" && t[decl[k]].text != "volatile") type = t[decl[k]].text;
            const std::string name = t[decl[nameAt]].text;
            globals[name] = {name, type, array, dimensions, pointer, file.string() + ":" + std::to_string(t[i].line)};
        }
        // struct Name { fields };  (not a forward declaration)
        if ((t[i].text == "struct" || t[i].text == "class") && i + 2 < t.size() && t[i + 1].ident) {
            std::size_t j = i + 2;
            while (j < t.size() && t[j].text != "{" && t[j].text != ";" && t[j].text != "(") ++j;
            if (j >= t.size() || t[j].text != "{") continue;
            std::vector<std::string> fields;
            int depth = 0;
            std::size_t k = j;
            std::vector<std::size_t> stmt;
            for (; k < t.size(); ++k) {
                const std::string& x = t[k].text;
                if (x == "{") {
                    ++depth;
                    if (depth > 1) stmt.push_back(k);
                    continue;
                }
                if (x == "}") {
                    --depth;
                    if (depth == 0) break;
                    if (depth == 1) stmt.clear();  // a member function's body or nested type
                    continue;
                }
                if (depth != 1) continue;
                if (x == ";") {
                    // A field: identifiers before '[', '=', '{' or ':'; none of '('.
                    bool fn = false;
                    std::string last;
                    for (std::size_t s : stmt) {
                        const std::string& y = t[s].text;
                        if (y == "(") fn = true;
                        if (y == "[" || y == "=" || y == "{" || y == ":") break;
                        if (t[s].ident) last = y;
                    }
                    const bool nested = !stmt.empty() && (t[stmt[0]].text == "struct" || t[stmt[0]].text == "enum" ||
                                                          t[stmt[0]].text == "using" || t[stmt[0]].text == "static" ||
                                                          t[stmt[0]].text == "friend" || t[stmt[0]].text == "typedef");
                    if (!fn && !nested && !last.empty() && stmt.size() > 1) fields.push_back(last);
                    stmt.clear();
                    continue;
                }
                if (x == "public" || x == "private" || x == "protected") {
                    if (k + 1 < t.size() && t[k + 1].text == ":") ++k;
                    continue;
                }
                stmt.push_back(k);
            }
            if (!fields.empty() && !structs.count(t[i + 1].text)) structs[t[i + 1].text] = fields;
        }
    }
}

// Whether `const` stands before token `at` in its declaration: back to the
// statement's start, or to an opening parenthesis when `parenStops`.
bool constBefore(const std::vector<Token>& t, std::size_t at, bool parenStops)
{
    for (std::size_t b = at; b > 0; --b) {
        const std::string& y = t[b - 1].text;
        if (y == ";" || y == "{" || y == "}" || (parenStops && y == "(")) break;
        if (y == "const") return true;
    }
    return false;
}

// Whether the statement before the '=' at `equals` declares a pointer or a
// reference (a type name first, then a declarator that holds '*' or '&').
bool boundByDeclarator(const std::vector<Token>& t, std::size_t equals)
{
    std::size_t begin = equals;
    while (begin > 0 && t[begin - 1].text != ";" && t[begin - 1].text != "{" && t[begin - 1].text != "}") --begin;
    if (begin + 2 > equals || !t[begin].ident || kKeywords.count(t[begin].text)) return false;
    bool declarator = false;
    for (std::size_t k = begin + 1; k < equals; ++k) {
        const std::string& x = t[k].text;
        if (x == "*" || x == "&" || x == "&&") declarator = true;
        if (x == "." || x == "->" || x == "=") return false;
    }
    return declarator;
}

// Skips a balanced bracket group starting at t[i] (which is the opener).
std::size_t skipGroup(const std::vector<Token>& t, std::size_t i)
{
    const std::string open = t[i].text;
    const std::string close = open == "[" ? "]" : open == "(" ? ")" : "}";
    int depth = 0;
    for (; i < t.size(); ++i) {
        if (t[i].text == open) ++depth;
        if (t[i].text == close && --depth == 0) return i + 1;
    }
    return i;
}

// How a function takes one of its parameters.
enum class ParamMode {
    Value,    // a copy, or a constant reference or pointer: the caller's object is only read
    Mutable,  // a non-constant reference or pointer (an array parameter too)
};

struct Param {
    ParamMode mode = ParamMode::Value;
    bool pointer = false;    // a pointer or an array
    bool reference = false;  // a reference
    std::string name;
};

// One declaration or definition of a function (free or member) by its name.
struct Signature {
    std::vector<Param> params;
    bool variadic = false;
    const std::vector<Token>* tokens = nullptr;
    std::size_t bodyBegin = 0, bodyEnd = 0;  // token range of the body; empty for a declaration
    std::string where;
    std::vector<bool> writes;  // per parameter: the body writes through it
};

// A parameter handed on to another call inside a body.
struct PassOn {
    Signature* from;
    std::size_t param;
    std::string callee;
    std::size_t position;
    bool pointer;  // handed on as a pointer (the parameter itself, or &parameter...)
    bool element;  // handed on as an object: a reference parameter, or an element of the parameter
};

const std::set<std::string> kTypeWords = {"int",    "char",  "float", "double", "long", "short", "unsigned",
                                          "signed", "bool",  "void",  "auto",   "const", "volatile", "struct",
                                          "class",  "typename", "enum", "wchar_t", "char8_t", "char16_t", "char32_t"};

// Standard calls that only read what they are given, even by pointer.
const std::set<std::string> kReaders = {"printf", "fprintf", "puts", "fputs", "strlen", "strcmp", "strncmp",
                                        "strcasecmp", "strncasecmp", "memcmp", "strchr", "strrchr", "strstr",
                                        "atoi", "atol", "atof", "strtol", "strtoul", "strtof", "strtod",
                                        "fwrite", "size", "begin", "end", "data", "find", "count", "equal",
                                        "accumulate", "max_element", "min_element", "any_of", "all_of",
                                        "none_of", "find_if", "distance"};

// Standard calls that write what they are given by reference.
const std::set<std::string> kReferenceWriters = {"swap", "exchange", "getline", "iter_swap", "modf", "frexp",
                                                 "sort", "reverse", "shuffle", "fill", "iota"};

// The token before `(` at `open` names the callee; template arguments are
// stepped over. Empty when no name stands there.
std::string calleeBefore(const std::vector<Token>& t, std::size_t open)
{
    if (open == 0) return "";
    std::size_t k = open - 1;
    if (t[k].text == ">") {
        int depth = 0;
        for (;; --k) {
            if (t[k].text == ">") ++depth;
            if (t[k].text == ">>") depth += 2;
            if (t[k].text == "<" && --depth == 0) break;
            if (k == 0 || t[k].text == ";" || t[k].text == "{" || t[k].text == "}") return "";
        }
        if (k == 0) return "";
        --k;
    }
    return t[k].ident ? t[k].text : "";
}

// The position of the argument that starts after `open` and ends before `at`.
std::size_t argumentPosition(const std::vector<Token>& t, std::size_t open, std::size_t at)
{
    std::size_t position = 0;
    int depth = 0;
    for (std::size_t k = open + 1; k < at; ++k) {
        const std::string& x = t[k].text;
        if (x == "(" || x == "[" || x == "{") ++depth;
        if (x == ")" || x == "]" || x == "}") --depth;
        if (x == "," && depth == 0) ++position;
    }
    return position;
}

// The opening bracket of the call or group that holds token `i`; 0 when none.
std::size_t enclosingOpen(const std::vector<Token>& t, std::size_t i)
{
    int depth = 0;
    for (std::size_t open = i; open > 0; --open) {
        const std::string& y = t[open - 1].text;
        if (y == ")" || y == "]" || y == "}") ++depth;
        if (y == "(" || y == "[" || y == "{") {
            if (depth == 0) return open - 1;
            --depth;
        }
        if (depth == 0 && y == ";") return 0;
    }
    return 0;
}

Param parseParam(const std::vector<Token>& t, std::size_t begin, std::size_t end)
{
    Param p;
    std::size_t stop = end;
    int angle = 0;
    for (std::size_t k = begin; k < end; ++k) {
        if (t[k].text == "<") ++angle;
        if (t[k].text == ">") --angle;
        if (t[k].text == ">>") angle -= 2;
        if (angle <= 0 && (t[k].text == "=" || t[k].text == "[")) {
            stop = k;
            break;
        }
    }
    const bool array = stop < end && t[stop].text == "[";
    // A pointer to a function is passed by value.
    for (std::size_t k = begin; k < stop; ++k)
        if (t[k].text == "(") return p;
    if (stop > begin + 1 && t[stop - 1].ident && !kTypeWords.count(t[stop - 1].text) && t[stop - 2].text != "::")
        p.name = t[stop - 1].text;
    // A reference binds the caller's object (a pointer too, as in T*&); it
    // is constant when const stands right before it, or before the type
    // with no '*' between. Else the first '*' makes a pointer whose pointee
    // is constant when const stands before it.
    bool constBefore = false;   // a const seen before any '*'
    bool sawStar = false;
    bool constLast = false;     // the token before this one is const
    angle = 0;
    for (std::size_t k = begin; k < stop; ++k) {
        const std::string& x = t[k].text;
        if (x == "<") ++angle;
        if (x == ">") --angle;
        if (x == ">>") angle -= 2;
        if (angle > 0) continue;
        if (x == "&" || x == "&&") {
            p.reference = true;
            p.pointer = false;
            p.mode = constLast || (constBefore && !sawStar) ? ParamMode::Value : ParamMode::Mutable;
            return p;
        }
        if (x == "*" && !sawStar) {
            sawStar = true;
            p.pointer = true;
            p.mode = constBefore ? ParamMode::Value : ParamMode::Mutable;
        }
        if ((x == "const" || x == "constexpr") && !sawStar) constBefore = true;
        constLast = x == "const";
    }
    if (sawStar) return p;
    if (array) {
        p.pointer = true;
        p.mode = constBefore ? ParamMode::Value : ParamMode::Mutable;
    }
    return p;
}

class Checker {
public:
    std::map<std::string, Global> globals;
    std::map<std::string, std::vector<std::string>> structs;
    std::map<std::string, Use> uses;  // by word
    std::string debugWord;
    std::map<std::string, std::vector<Signature>> functions;  // by name

    // Every function declared or defined at namespace or class scope.
    void collectFunctions(const fs::path& file, const std::vector<Token>& t)
    {
        std::vector<bool> scopes;  // per open brace: a namespace or class scope (else a body or initializer)
        std::size_t bodyAt = t.size();  // the brace that opens the body of the function just read
        for (std::size_t i = 0; i < t.size(); ++i) {
            const std::string& x = t[i].text;
            if (x == "{") {
                bool scope = false;
                if (i != bodyAt && (scopes.empty() || scopes.back())) {
                    for (std::size_t b = i; b > 0; --b) {
                        const std::string& y = t[b - 1].text;
                        if (y == ";" || y == "{" || y == "}") break;
                        if (y == "namespace" || y == "struct" || y == "class" || y == "union" || y == "enum" ||
                            (y == "extern" && t[b].text == "\""))
                            scope = true;
                        if (y == "=" || y == "(") {  // an initializer or a lambda
                            scope = false;
                            break;
                        }
                    }
                }
                scopes.push_back(scope);
                continue;
            }
            if (x == "}") {
                if (!scopes.empty()) scopes.pop_back();
                continue;
            }
            if (!scopes.empty() && !scopes.back()) continue;
            if (!t[i].ident || i == 0 || i + 1 >= t.size() || t[i + 1].text != "(") continue;
            const std::string& prev = t[i - 1].text;
            const bool typed = (t[i - 1].ident && !kKeywords.count(prev) && prev != "else" && prev != "goto" &&
                                prev != "operator") ||
                               prev == "*" || prev == "&" || prev == "&&" || prev == ">" ||
                               (prev == "::" && i > 1 && t[i - 2].ident);
            if (!typed || kKeywords.count(x)) continue;
            const std::size_t close = skipGroup(t, i + 1);  // one past ')'
            if (close > t.size()) continue;
            Signature s;
            s.tokens = &t;
            s.where = file.string() + ":" + std::to_string(t[i].line);
            // Parameters, split at top-level commas.
            std::size_t start = i + 2;
            int depth = 0;
            for (std::size_t k = i + 2; k + 1 <= close && k < t.size(); ++k) {
                const std::string& y = t[k].text;
                const bool last = k + 1 == close;
                if (!last && (y == "(" || y == "[" || y == "{" || y == "<")) ++depth;
                if (!last && (y == ")" || y == "]" || y == "}" || y == ">")) --depth;
                if (!last && y == ">>") depth -= 2;
                if ((y == "," && depth == 0) || last) {
                    if (k > start) {
                        if (t[start].text == "..." || (k == start + 1 && t[start].text == "void")) {
                            s.variadic = t[start].text == "...";
                        } else {
                            s.params.push_back(parseParam(t, start, k));
                        }
                    }
                    start = k + 1;
                }
            }
            // What follows the parameter list: a body, an initializer list
            // and a body, or the end of a declaration.
            std::size_t k = close;
            while (k < t.size() && t[k].text != "{" && t[k].text != ";" && t[k].text != ":" && t[k].text != "=" &&
                   t[k].text != "}") {
                if (t[k].text == "(") k = skipGroup(t, k);
                else ++k;
            }
            if (k < t.size() && t[k].text == ":") {
                // Member initializers: name(args) or name{args}, separated by commas.
                ++k;
                while (k < t.size() && t[k].text != "{" && t[k].text != ";") {
                    while (k < t.size() && t[k].text != "(" && t[k].text != "{" && t[k].text != ";") ++k;
                    if (k < t.size() && (t[k].text == "(" || t[k].text == "{")) k = skipGroup(t, k);
                    if (k < t.size() && t[k].text == ",") ++k;
                }
            }
            if (k < t.size() && t[k].text == "{") {
                s.bodyBegin = k + 1;
                s.bodyEnd = skipGroup(t, k) - 1;
                bodyAt = k;
            }
            s.writes.assign(s.params.size(), false);
            functions[x].push_back(std::move(s));
            i = close - 1;
        }
    }

    // Which parameters each body writes through, including by handing them on
    // to a call that does.
    void analyseBodies()
    {
        std::vector<PassOn> passes;
        for (auto& [name, signatures] : functions) {
            for (Signature& s : signatures) {
                if (s.bodyBegin >= s.bodyEnd) continue;
                for (std::size_t p = 0; p < s.params.size(); ++p) {
                    const Param& param = s.params[p];
                    if (param.mode != ParamMode::Mutable || param.name.empty()) continue;
                    scanParameter(s, p, passes);
                }
            }
        }
        for (bool changed = true; changed;) {
            changed = false;
            for (const PassOn& pass : passes) {
                if (pass.from->writes[pass.param]) continue;
                if (calleeEffect(pass.callee, pass.position, pass.pointer, pass.element) != Effect::Reads) {
                    pass.from->writes[pass.param] = true;
                    changed = true;
                }
            }
        }
    }

    // Direct writes through a mutable parameter in its function's body, and
    // the calls it is handed on to.
    void scanParameter(Signature& s, std::size_t p, std::vector<PassOn>& passes)
    {
        const std::vector<Token>& t = *s.tokens;
        const Param& param = s.params[p];
        for (std::size_t i = s.bodyBegin; i < s.bodyEnd; ++i) {
            if (!t[i].ident || t[i].text != param.name) continue;
            const std::string& prev = t[i - 1].text;
            if (prev == "." || prev == "->" || prev == "::") continue;
            if (t[i - 1].ident && !kKeywords.count(prev)) continue;  // a local of the same name
            std::size_t j = i + 1;
            bool chained = false;
            bool method = false;
            while (j < s.bodyEnd) {
                if (t[j].text == "[") {
                    j = skipGroup(t, j);
                    chained = true;
                } else if ((t[j].text == "." || t[j].text == "->") && j + 1 < s.bodyEnd && t[j + 1].ident) {
                    j += 2;
                    chained = true;
                    if (j < s.bodyEnd && t[j].text == "(") {
                        method = true;
                        break;
                    }
                } else {
                    break;
                }
            }
            if (method) {  // a member function may change the object
                s.writes[p] = true;
                return;
            }
            const std::string next = j < s.bodyEnd ? t[j].text : "";
            const bool unary = i < 2 || !(t[i - 2].ident || t[i - 2].text == ")" || t[i - 2].text == "]") ||
                               kKeywords.count(t[i - 2].text);
            // A pointer parameter is written through only: *p, p[i], p->f.
            const bool through = !param.pointer || chained || (prev == "*" && unary);
            if (kAssign.count(next) || next == "++" || next == "--" || prev == "++" || prev == "--") {
                if (through) {
                    s.writes[p] = true;
                    return;
                }
                continue;
            }
            // Bound to a reference or a pointer: whatever is done through it.
            if ((prev == "=" || prev == ":" || prev == "{") && i >= 3 && t[i - 2].ident &&
                (t[i - 3].text == "&" || t[i - 3].text == "&&" || t[i - 3].text == "*") &&
                (next == ";" || next == ")" || next == "}" || next == ",")) {
                if (!constBefore(t, i - 3, true)) {
                    s.writes[p] = true;
                    return;
                }
                continue;
            }
            const bool address = prev == "&" && unary;
            const std::size_t at = address ? i - 1 : i;
            // A pointer that escapes (kept, returned, put in a record) may be
            // written through later.
            const bool escapes = (param.pointer && !chained) || address;
            const std::size_t open = enclosingOpen(t, at);
            if (escapes && (t[at - 1].text == "=" || t[at - 1].text == "return" ||
                            (open && t[open].text == "{" && (t[at - 1].text == "{" || t[at - 1].text == ",")))) {
                s.writes[p] = true;
                return;
            }
            if ((prev == "(" || prev == "," || address) && (next == "," || next == ")")) {
                if (open == 0 || t[open].text != "(") {
                    if (escapes) {
                        s.writes[p] = true;
                        return;
                    }
                    continue;
                }
                const std::string callee = calleeBefore(t, open);
                if (callee.empty() || kKeywords.count(callee)) continue;
                const std::size_t position = argumentPosition(t, open, at);
                if (kFillers.count(callee) && position == 0) {
                    s.writes[p] = true;
                    return;
                }
                const bool pointer = address || (param.pointer && !chained);
                passes.push_back({&s, p, callee, position, pointer, !pointer});
            }
        }
    }

    enum class Effect { Unknown, Reads, Writes };

    // What a call does to the argument at `position`: read it, or write
    // through it (a non-constant reference or pointer that its body writes).
    // Unknown when no function of that name is declared under the roots.
    Effect calleeEffect(const std::string& callee, std::size_t position, bool pointer, bool element) const
    {
        const auto it = functions.find(callee);
        if (it == functions.end()) {
            if (kReferenceWriters.count(callee)) return Effect::Writes;
            if (kReaders.count(callee)) return Effect::Reads;
            return pointer || !element ? Effect::Unknown : Effect::Reads;
        }
        // A declaration stands for the definition found beside it.
        const bool defined = std::any_of(it->second.begin(), it->second.end(),
                                         [](const Signature& s) { return s.bodyBegin < s.bodyEnd; });
        bool any = false;
        for (const Signature& s : it->second) {
            if (defined && s.bodyBegin >= s.bodyEnd) continue;
            if (position >= s.params.size()) {
                if (s.variadic) any = true;
                continue;
            }
            any = true;
            const Param& param = s.params[position];
            // An object handed to a pointer parameter is a pointer value: the
            // callee gets a copy of it.
            if (!pointer && param.pointer) continue;
            if (param.mode == ParamMode::Value) {
                // A pointer handed to a parameter of a plain type (a template's,
                // or a name for a pointer type) may be written through.
                if (pointer && !param.pointer && !param.reference) return Effect::Writes;
                continue;
            }
            // Declared only (its body is elsewhere or it is called through a
            // pointer), or unnamed: it may write.
            if (s.bodyBegin >= s.bodyEnd || param.name.empty() || s.writes[position]) return Effect::Writes;
        }
        return any ? Effect::Reads : Effect::Unknown;
    }

    void note(const std::string& word, bool read, bool written, const std::string& where)
    {
        Use& u = uses[word];
        if (read && !u.read) u.firstRead = where;
        if (written && !u.written) u.firstWrite = where;
        u.read |= read;
        u.written |= written;
        if (!debugWord.empty() && word == debugWord)
            std::fprintf(stderr, "%s: %s%s\n", where.c_str(), read ? "read " : "", written ? "write" : "");
    }

    const std::vector<std::string>* fieldsOf(const Global& g) const
    {
        const auto it = structs.find(g.type);
        return it == structs.end() ? nullptr : &it->second;
    }

    void scan(const fs::path& file, const std::vector<Token>& t)
    {
        // Braces opened by namespaces and by extern "C" do not make a scope.
        std::vector<bool> braces;
        int parens = 0;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const std::string& x = t[i].text;
            if (x == "{") {
                bool ns = false;
                for (std::size_t b = i; b > 0 && b + 4 > i; --b) {
                    if (t[b - 1].text == "namespace" || (t[b - 1].text == "extern" && t[b].text == "\"")) ns = true;
                    if (t[b - 1].text == ";" || t[b - 1].text == "}" || t[b - 1].text == "{") break;
                }
                braces.push_back(ns);
                continue;
            }
            if (x == "}") {
                if (!braces.empty()) braces.pop_back();
                continue;
            }
            if (x == "(") ++parens;
            if (x == ")") --parens;
            if (!t[i].ident) continue;
            const auto g = globals.find(x);
            if (g == globals.end()) continue;
            const std::string prev = i > 0 ? t[i - 1].text : "";
            // Another object's member, or a name in another scope.
            if (prev == "." || prev == "->") continue;
            if (prev == "::" && i > 1 && t[i - 2].ident) continue;
            if (prev == "extern" || (i > 1 && t[i - 2].text == "extern")) continue;
            bool extern_ = false;
            for (std::size_t b = i; b > 0 && b + 8 > i; --b) {
                if (t[b - 1].text == ";" || t[b - 1].text == "{" || t[b - 1].text == "}") break;
                if (t[b - 1].text == "extern") extern_ = true;
            }
            if (extern_) continue;
            const std::string where = file.string() + ":" + std::to_string(t[i].line);
            const bool scope = std::none_of(braces.begin(), braces.end(), [](bool ns) { return !ns; });
            // A declaration of a member, a local or a parameter of the same name
            // is another thing.
            if (t[i - 1].ident && !kKeywords.count(prev) && !(scope && parens == 0)) continue;
            // A definition: a type name before it, at namespace scope.
            if (scope && parens == 0 && (t[i - 1].ident || prev == "*" || prev == ">" || prev == "&") &&
                !kKeywords.count(prev)) {
                std::size_t j = i + 1;
                while (j < t.size() && t[j].text == "[") j = skipGroup(t, j);
                if (j < t.size() && (t[j].text == "=" || t[j].text == "{")) {
                    uses[x].initialized = true;
                    if (const auto* fields = fieldsOf(g->second))
                        for (const std::string& f : *fields) uses[x + "." + f].initialized = true;
                }
                continue;
            }
            classify(g->second, t, i, where);
        }
    }

private:
    void classify(const Global& g, const std::vector<Token>& t, std::size_t i, const std::string& where)
    {
        const std::string prev = i > 0 ? t[i - 1].text : "";
        const std::string prev2 = i > 1 ? t[i - 2].text : "";
        std::size_t j = i + 1;
        while (j < t.size() && t[j].text == "[") j = skipGroup(t, j);
        std::string word = g.name;
        const std::vector<std::string>* fields = fieldsOf(g);
        bool member = false;
        if (fields && j + 1 < t.size() && (t[j].text == "." || t[j].text == "->") && t[j + 1].ident) {
            if (std::find(fields->begin(), fields->end(), t[j + 1].text) != fields->end()) {
                word = g.name + "." + t[j + 1].text;
                member = true;
                j += 2;
                // Deeper members and indexes belong to the same word.
                while (j < t.size()) {
                    if (t[j].text == "[") {
                        j = skipGroup(t, j);
                    } else if ((t[j].text == "." || t[j].text == "->") && j + 1 < t.size() && t[j + 1].ident &&
                               !(j + 2 < t.size() && t[j + 2].text == "(")) {
                        j += 2;
                    } else {
                        break;
                    }
                }
            } else if (j + 2 < t.size() && t[j + 2].text == "(") {
                // A member function: it may read or change the whole.
                for (const std::string& f : *fields) note(g.name + "." + f, true, true, where);
                note(g.name, true, true, where);
                return;
            }
        } else {
            while (j < t.size()) {
                if (t[j].text == "[") {
                    j = skipGroup(t, j);
                } else if ((t[j].text == "." || t[j].text == "->") && j + 1 < t.size() && t[j + 1].ident) {
                    j += 2;
                    if (j < t.size() && t[j].text == "(") {  // a method call: may change the object
                        note(word, true, true, where);
                        return;
                    }
                } else {
                    break;
                }
            }
        }
        const std::string next = j < t.size() ? t[j].text : "";
        const bool whole = !member && fields;
        // Bound to a reference or a pointer (`T& r = word;`, `for (T& r : word)`):
        // whatever the name does later is done to the word.
        if ((prev == "=" || prev == ":" || prev == "{") && i >= 3 && t[i - 2].ident &&
            (t[i - 3].text == "&" || t[i - 3].text == "&&" || (t[i - 3].text == "*" && (g.array || !j || next != "["))) &&
            (next == ";" || next == ")" || next == "}" || next == ",")) {
            const bool constant = constBefore(t, i - 3, true);
            if (whole)
                for (const std::string& f : *fields) note(g.name + "." + f, true, !constant, where);
            note(word, true, !constant, where);
            return;
        }
        if (prev == "=" && (next == ";" || next == "," || (g.array && (next == "+" || next == "-"))) &&
            boundByDeclarator(t, i - 1)) {
            const bool constant = constBefore(t, i - 1, false);
            if (whole)
                for (const std::string& f : *fields) note(g.name + "." + f, true, !constant, where);
            note(word, true, !constant, where);
            return;
        }
        if (kAssign.count(next)) {
            if (whole && next == "=") {
                for (const std::string& f : *fields) note(g.name + "." + f, false, true, where);
            }
            note(word, next != "=", true, where);
            return;
        }
        if (next == "++" || next == "--" || prev == "++" || prev == "--") {
            note(word, true, true, where);
            return;
        }
        const bool unaryAmp = prev == "&" && (i < 2 || !(t[i - 2].ident || t[i - 2].text == ")" || t[i - 2].text == "]") ||
                                              kKeywords.count(prev2));
        // Passed whole to a function: arrays and structs may be filled there.
        const bool argument = (prev == "(" || prev == "," || unaryAmp) && (next == "," || next == ")");
        if (argument) {
            std::size_t open = i - 1;
            if (unaryAmp) --open;
            int depth = 0;
            while (open > 0) {
                const std::string& y = t[open].text;
                if (y == ")" || y == "]") ++depth;
                if (y == "(" || y == "[") {
                    if (depth == 0) break;
                    --depth;
                }
                --open;
            }
            const std::string callee = t[open].text == "(" ? calleeBefore(t, open) : "";
            const bool first = open + 1 == i || (unaryAmp && open + 2 == i);
            if (kFillers.count(callee) && first) {
                if (whole)
                    for (const std::string& f : *fields) note(g.name + "." + f, false, true, where);
                note(word, false, true, where);
                return;
            }
            // An array decays to a pointer; an element or a field goes as an
            // object, by value or by reference as the callee takes it.
            int indexes = 0;
            for (std::size_t k = i + 1; !member && k < t.size() && t[k].text == "["; k = skipGroup(t, k)) ++indexes;
            const bool indexed = indexes > 0;
            // An array, or a row of one, decays to a pointer.
            const bool pointer = unaryAmp || (g.array && !member && indexes < g.dimensions) ||
                                 (g.pointer && !member && !indexed);
            const bool element = !pointer && (member || indexed || !fields);
            const Effect effect = callee.empty() ? Effect::Unknown
                                                 : calleeEffect(callee, argumentPosition(t, open, unaryAmp ? i - 1 : i),
                                                                pointer, element);
            if (effect != Effect::Unknown) {
                const bool written = effect == Effect::Writes;
                if (whole)
                    for (const std::string& f : *fields) note(g.name + "." + f, true, written, where);
                note(word, true, written, where);
                return;
            }
            if (unaryAmp || (g.array && !member) || whole) {
                if (whole)
                    for (const std::string& f : *fields) note(g.name + "." + f, true, true, where);
                note(word, true, true, where);
                return;
            }
        }
        if (unaryAmp) {
            if (whole)
                for (const std::string& f : *fields) note(g.name + "." + f, true, true, where);
            note(word, true, true, where);
            return;
        }
        if (whole && !member) {
            // Read as a whole (copied, compared, bound to a reference).
            for (const std::string& f : *fields) note(g.name + "." + f, true, prev == "&" || next == "&", where);
        }
        note(word, true, false, where);
    }
};

// A field's struct global defined with an initializer.
bool initializedWhole(const Checker& check, const std::string& word)
{
    const std::size_t dot = word.find('.');
    if (dot == std::string::npos) return false;
    const auto it = check.uses.find(word.substr(0, dot));
    return it != check.uses.end() && it->second.initialized;
}

bool sourceFile(const fs::path& p)
{
    const std::string e = p.extension().string();
    return e == ".cpp" || e == ".h" || e == ".hpp" || e == ".cc";
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> roots;
    fs::path exceptionsPath;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--exceptions" && a + 1 < argc) {
            exceptionsPath = argv[++a];
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "usage: wordcheck [--exceptions FILE] ROOT...\n");
            return 2;
        } else {
            roots.emplace_back(arg);
        }
    }
    if (roots.empty()) {
        std::fprintf(stderr, "usage: wordcheck [--exceptions FILE] ROOT...\n");
        return 2;
    }

    std::vector<std::pair<fs::path, std::vector<Token>>> files;
    for (const fs::path& root : roots) {
        std::error_code ec;
        if (!fs::is_directory(root, ec)) {
            std::fprintf(stderr, "wordcheck: %s: not a directory\n", root.string().c_str());
            return 2;
        }
        std::vector<fs::path> found;
        for (const auto& e : fs::recursive_directory_iterator(root, ec))
            if (e.is_regular_file() && sourceFile(e.path())) found.push_back(e.path());
        std::sort(found.begin(), found.end());
        for (const fs::path& p : found) {
            std::string text;
            if (!readFile(p, text)) {
                std::fprintf(stderr, "wordcheck: %s: cannot read\n", p.string().c_str());
                return 2;
            }
            files.emplace_back(p.lexically_normal(), tokenize(text));
        }
    }

    Checker check;
    if (const char* d = std::getenv("WORDCHECK_DEBUG")) check.debugWord = d;
    for (const auto& [path, tokens] : files)
        if (path.extension() != ".cpp") collectDeclarations(path, tokens, check.globals, check.structs);
    for (const auto& [path, tokens] : files) check.collectFunctions(path, tokens);
    check.analyseBodies();
    for (const auto& [path, tokens] : files) check.scan(path, tokens);

    // The words: every global, and every field of a struct global.
    std::vector<std::pair<std::string, std::string>> words;  // word, where declared
    for (const auto& [name, g] : check.globals) {
        const auto* fields = check.fieldsOf(g);
        if (fields) {
            for (const std::string& f : *fields) words.emplace_back(name + "." + f, g.where);
        } else {
            words.emplace_back(name, g.where);
        }
    }

    std::map<std::string, std::string> exceptions;
    if (!exceptionsPath.empty()) {
        std::ifstream in(exceptionsPath);
        if (!in) {
            std::fprintf(stderr, "wordcheck: %s: cannot read\n", exceptionsPath.string().c_str());
            return 2;
        }
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            ++n;
            if (line.empty() || line[0] == '#') continue;
            const std::size_t colon = line.find(':');
            std::string why = colon == std::string::npos ? "" : line.substr(colon + 1);
            why.erase(0, why.find_first_not_of(' '));
            if (colon == std::string::npos || colon == 0 || why.empty()) {
                std::fprintf(stderr, "%s:%d: an exception is \"word: why\"\n", exceptionsPath.string().c_str(), n);
                return 2;
            }
            exceptions[line.substr(0, colon)] = why;
        }
    }

    int reported = 0;
    std::set<std::string> used;
    for (const auto& [word, where] : words) {
        const Use u = check.uses.count(word) ? check.uses.at(word) : Use{};
        const char* what = nullptr;
        std::string at = where;
        if (!u.read && !u.written) {
            what = "never used";
        } else if (!u.read) {
            what = "written, never read";
            at = u.firstWrite;
        } else if (!u.written) {
            what = u.initialized || initializedWhole(check, word) ? "read, only ever holds its initial value"
                                                                   : "read, never written";
            at = u.firstRead;
        }
        if (!what) continue;
        if (exceptions.count(word)) {
            used.insert(word);
            continue;
        }
        std::printf("%s: %s: %s\n", at.c_str(), word.c_str(), what);
        ++reported;
    }
    for (const auto& [word, why] : exceptions) {
        if (used.count(word)) continue;
        std::printf("%s: %s: listed as an exception, but its reader and writer are both found (or it is gone)\n",
                    exceptionsPath.string().c_str(), word.c_str());
        ++reported;
    }
    if (reported) std::printf("wordcheck: %d word(s) to mend or justify\n", reported);
    return reported ? 1 : 0;
}
