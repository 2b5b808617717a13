// callcheck: every name a source takes from another source under the root
// (a function it calls, a global it reads or writes, a type or constant it
// names) must come from its own folder and room or from one below, in the
// order of the layers file. The include check sees only part of that: a
// function declared in a lower header and defined in a higher folder is a
// call up that no include line shows.
//
//   callcheck LAYERS ROOT
//
// The layers file is layercheck's, with its "rooms FOLDER ROOM..." lines.
// The check works on tokens, not on a parse. It collects what each file
// defines at namespace scope for other files (functions and variables with
// their bodies or values; in headers also types, enumerators, constants and
// inline functions), then reads every name of every file against that:
// - a name after "." or "->" is a member, and is not read;
// - a name the file defines itself, at any scope (a private helper, a local
//   variable or parameter, a type or enumerator of its own), is its own;
// - a type the file or a header it includes only declares ("struct X;") is
//   an opaque handle, held for a higher folder that fills it;
// - "Q::name" is looked up in namespace Q, a bare name in the global
//   namespace and the ones the file opens or brings in with "using";
// - a name defined in several files comes from whichever the user may reach.
// Exit status 0 when nothing goes against the order, 1 with one line per
// file and name that does ("file:line: ..."), 2 on bad usage or input.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "layer_rules.h"
#include "source_tokens.h"

namespace fs = std::filesystem;
using namespace sourcecheck;

namespace {

struct Source {
    std::string rel;  // path from the root
    Place place;
    bool header = false;
    std::vector<Token> tokens;
    std::vector<std::pair<std::string, int>> includes;  // quoted includes, as paths from the root, and their lines
    std::vector<std::string> exported;  // "NAMESPACE::NAME" defined for other files
    std::set<std::string> own;          // names defined or declared here, at any scope
    std::set<std::string> opaque;       // types only declared here ("struct X;")
};

using Statement = std::vector<const Token*>;

bool anyOf(const Statement& s, std::initializer_list<const char*> words)
{
    for (const Token* t : s)
        for (const char* w : words)
            if (t->text == w) return true;
    return false;
}

bool typeKey(const std::string& w) { return w == "struct" || w == "class" || w == "union" || w == "enum"; }

// The index past the bracket group that opens at t[i].
std::size_t skipGroup(const std::vector<Token>& t, std::size_t i)
{
    int depth = 0;
    for (; i < t.size(); ++i) {
        const std::string& x = t[i].text;
        if (x == "(" || x == "[" || x == "{") ++depth;
        if ((x == ")" || x == "]" || x == "}") && --depth == 0) return i + 1;
    }
    return i;
}

// Leading template headers do not name anything.
Statement stripTemplates(const Statement& s)
{
    std::size_t k = 0;
    while (k + 1 < s.size() && s[k]->text == "template" && s[k + 1]->text == "<") {
        int depth = 0;
        for (++k; k < s.size(); ++k) {
            if (s[k]->text == "<") ++depth;
            if (s[k]->text == ">" && --depth == 0) break;
            if (s[k]->text == ">>" && (depth -= 2) <= 0) break;
        }
        ++k;
    }
    return {s.begin() + static_cast<long>(std::min(k, s.size())), s.end()};
}

const std::set<std::string>& notTypes()
{
    // Words that may stand before a name without making it a declaration.
    static const std::set<std::string> words = {
        "return", "case", "goto", "else", "new", "delete", "throw", "sizeof", "co_return", "co_yield",
        "co_await", "not", "and", "or", "do", "operator", "using", "namespace", "typename", "alignof",
        "decltype", "template", "public", "private", "protected", "friend", "struct", "class", "union", "enum"};
    return words;
}

// What one file defines at namespace scope: for other files, or for itself.
class Definitions {
public:
    explicit Definitions(Source& source) : m_source(source) {}

    void read()
    {
        const std::vector<Token>& t = m_source.tokens;
        struct Scope {
            bool hidden;       // an anonymous namespace: nothing in it is seen elsewhere
            std::string name;  // a named namespace's innermost name
        };
        std::vector<Scope> scopes;
        Statement stmt;
        std::size_t i = 0;
        auto hidden = [&] { return !scopes.empty() && scopes.back().hidden; };
        while (i < t.size()) {
            const std::string& x = t[i].text;
            m_hidden = hidden();
            m_namespace = scopes.empty() ? std::string{} : scopes.back().name;
            if (x == "}") {  // the end of a namespace or linkage block
                if (!scopes.empty()) scopes.pop_back();
                stmt.clear();
                ++i;
                continue;
            }
            if (x == "(" || x == "[") {
                const std::size_t end = skipGroup(t, i);
                for (std::size_t k = i; k < end; ++k) stmt.push_back(&t[k]);
                i = end;
                continue;
            }
            if (x == ";") {
                declaration(stmt);
                stmt.clear();
                ++i;
                continue;
            }
            if (x != "{") {
                stmt.push_back(&t[i]);
                ++i;
                continue;
            }
            // A brace at namespace scope: a namespace, a linkage block, a type,
            // a function's body or a variable's value.
            if (!stmt.empty() && stmt[0]->text == "namespace") {
                const bool anonymous = stmt.size() == 1;
                scopes.push_back({hidden() || anonymous, anonymous ? m_namespace : stmt.back()->text});
                stmt.clear();
                ++i;
                continue;
            }
            if (stmt.size() == 2 && stmt[0]->text == "extern" && stmt[1]->text == "\"") {
                scopes.push_back({hidden(), m_namespace});
                stmt.clear();
                ++i;
                continue;
            }
            const std::size_t end = skipGroup(t, i);
            bool equals = false;
            bool paren = false;
            for (const Token* s : stmt) {
                if (s->text == "=") equals = true;
                if (s->text == "(" && !equals) paren = true;
            }
            bool type = false;
            for (const Token* s : stmt) type = type || typeKey(s->text);
            if (type && !paren && !equals) {
                typeDefinition(stmt);
                // "struct S {...} s;" goes on as a declaration of s.
                i = end;
                Statement rest;
                while (i < t.size() && t[i].text != ";") rest.push_back(&t[i++]);
                if (!rest.empty()) declaration(rest);
                stmt.clear();
                continue;
            }
            if (paren && !equals) {
                function(stmt);
                stmt.clear();
                i = end;
                continue;
            }
            // A variable with a value in braces; its statement ends at ";".
            for (std::size_t k = i; k < end; ++k) stmt.push_back(&t[k]);
            i = end;
        }
        ownNames();
    }

private:
    // A name for other files, or the file's own when it is private.
    void add(const Token* name, bool internal)
    {
        m_source.own.insert(name->text);
        if (!internal) m_source.exported.push_back(m_namespace + "::" + name->text);
    }

    // Whether a declaration at namespace scope is private to its file.
    bool internal(const Statement& s) const
    {
        if (m_hidden) return true;
        if (m_source.header) return false;
        if (anyOf(s, {"static", "inline"})) return true;
        // A constant of a source file has internal linkage unless declared extern.
        return !anyOf(s, {"extern"}) && anyOf(s, {"constexpr"});
    }

    void function(const Statement& raw)
    {
        const Statement s = stripTemplates(raw);
        std::size_t open = 0;
        while (open < s.size() && s[open]->text != "(") ++open;
        if (open == 0 || open >= s.size() || !s[open - 1]->ident || anyOf(s, {"operator"})) return;
        // A member function's body (a destructor's too): its class is what
        // others name.
        if (open >= 2 && (s[open - 2]->text == "::" || s[open - 2]->text == "~")) return;
        add(s[open - 1], internal(s));
    }

    void typeDefinition(const Statement& raw)
    {
        const Statement s = stripTemplates(raw);
        std::size_t k = 0;
        while (k < s.size() && !typeKey(s[k]->text)) ++k;
        if (++k < s.size() && (s[k]->text == "class" || s[k]->text == "struct")) ++k;
        // "class Outer::Inner" defines Inner.
        while (k + 2 < s.size() && s[k]->ident && s[k + 1]->text == "::" && s[k + 2]->ident) k += 2;
        // Types of a source file are its own.
        if (k < s.size() && s[k]->ident) add(s[k], m_hidden || !m_source.header);
    }

    void declaration(const Statement& raw)
    {
        const Statement s = stripTemplates(raw);
        if (s.empty()) return;
        const std::string& first = s[0]->text;
        if (first == "static_assert" || first == "friend" || first == "namespace") return;
        if (first == "using" || first == "typedef") {
            const bool internalAlias = m_hidden || !m_source.header;
            if (first == "using" && s.size() > 2 && s[1]->ident && s[2]->text == "=") add(s[1], internalAlias);
            if (first == "typedef") {
                // The name is the last identifier, or the one inside "(*name)".
                const Token* name = nullptr;
                for (std::size_t k = 1; k < s.size(); ++k) {
                    if (s[k]->text == "(" && k + 2 < s.size() && s[k + 1]->text == "*" && s[k + 2]->ident) {
                        name = s[k + 2];
                        break;
                    }
                    if (s[k]->ident) name = s[k];
                }
                if (name) add(name, internalAlias);
            }
            return;
        }
        if (typeKey(first) && s.size() == 2 && s[1]->ident) {
            m_source.opaque.insert(s[1]->text);  // "struct X;"
            return;
        }
        if (anyOf(s, {"extern"})) return;
        const bool isInternal = internal(s);
        // Declarators split by top-level commas; a function's declaration
        // defines nothing, a function pointer "(*name)" is a variable.
        std::size_t k = 0;
        while (k < s.size()) {
            const Token* name = nullptr;
            bool functionDeclarator = false;
            bool pointer = false;
            for (; k < s.size() && s[k]->text != ","; ++k) {
                const std::string& x = s[k]->text;
                if (x == "=" || x == "{") {
                    int depth = 0;  // the value, to the declarator's end
                    for (; k < s.size(); ++k) {
                        const std::string& y = s[k]->text;
                        if (y == "(" || y == "[" || y == "{") ++depth;
                        if (y == ")" || y == "]" || y == "}") --depth;
                        if (depth == 0 && y == ",") break;
                    }
                    break;
                }
                if (x == "(" || x == "[") {
                    if (x == "(" && !name && k + 2 < s.size() && s[k + 1]->text == "*" && s[k + 2]->ident) {
                        name = s[k + 2];
                        pointer = true;
                    } else if (x == "(" && name && !pointer) {
                        functionDeclarator = true;
                    }
                    int depth = 0;
                    const std::string close = x == "(" ? ")" : "]";
                    for (; k < s.size(); ++k) {
                        if (s[k]->text == x) ++depth;
                        if (s[k]->text == close && --depth == 0) break;
                    }
                    continue;
                }
                if (x == "::") {
                    name = nullptr;  // a qualified name: a member defined elsewhere
                    continue;
                }
                if (s[k]->ident && !functionDeclarator && (k == 0 || s[k - 1]->text != "::")) name = s[k];
            }
            if (name && !functionDeclarator && name != s[0]) add(name, isInternal);
            if (k < s.size()) ++k;  // the comma
        }
    }

    // The names the file gives itself anywhere: types and enumerators,
    // function pointers, and what reads as a declaration of a variable or
    // parameter ("Type name",
    // "Type* name", "Type& name" followed by "=", ";", ",", ")", "[", "{" or
    // ":"), but not an extern one: that names another file's variable.
    void ownNames()
    {
        const std::vector<Token>& t = m_source.tokens;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (typeKey(t[i].text)) {
                std::size_t k = i + 1;
                if (k < t.size() && (t[k].text == "class" || t[k].text == "struct")) ++k;
                while (k + 2 < t.size() && t[k].ident && t[k + 1].text == "::" && t[k + 2].ident) k += 2;
                if (k < t.size() && t[k].ident) m_source.own.insert(t[k].text);
                if (t[i].text != "enum") continue;
                while (k < t.size() && t[k].text != "{" && t[k].text != ";") ++k;
                if (k >= t.size() || t[k].text != "{") continue;
                const std::size_t end = skipGroup(t, k);
                bool expectName = true;
                for (std::size_t j = k + 1; j + 1 < end; ++j) {
                    if (expectName && t[j].ident) m_source.own.insert(t[j].text);
                    expectName = t[j].text == ",";
                    if (t[j].text == "(" || t[j].text == "{") j = skipGroup(t, j) - 1;
                }
                continue;
            }
            if (!t[i].ident || i == 0 || i + 1 >= t.size()) continue;
            // A function pointer: "Type (*name)".
            if (i >= 3 && t[i - 1].text == "*" && t[i - 2].text == "(" && t[i + 1].text == ")" &&
                (t[i - 3].ident || t[i - 3].text == ">" || t[i - 3].text == "*") && !notTypes().count(t[i - 3].text)) {
                m_source.own.insert(t[i].text);
                continue;
            }
            const std::string& next = t[i + 1].text;
            if (next != "=" && next != ";" && next != "," && next != ")" && next != "[" && next != "{" && next != ":")
                continue;
            std::size_t b = i;
            while (b > 0 && (t[b - 1].text == "*" || t[b - 1].text == "&" || t[b - 1].text == "&&" ||
                             t[b - 1].text == "const"))
                --b;
            if (b == 0) continue;
            const Token& before = t[b - 1];
            bool external = false;
            for (std::size_t k = b; k > 0 && !external; --k) {
                const std::string& y = t[k - 1].text;
                if (y == ";" || y == "{" || y == "}") break;
                external = y == "extern";
            }
            if (external) continue;
            if (before.text == ">") {
                if (b != i || next == "=" || next == ";" || next == "{") m_source.own.insert(t[i].text);  // "std::vector<X>* name"
                continue;
            }
            if (!before.ident || notTypes().count(before.text)) continue;
            // The type must start its statement or parameter: "Type name",
            // "ns::Type* name", "const Type& name".
            std::size_t a = b - 1;
            while (a >= 2 && t[a - 1].text == "::" && t[a - 2].ident) a -= 2;
            if (a > 0 && t[a - 1].text == "::") --a;
            const std::string& start = a == 0 ? std::string(";") : t[a - 1].text;
            static const std::set<std::string> starts = {
                ";", "{", "}", "(", ",", ":", "const", "static", "constexpr", "inline", "extern", "volatile",
                "unsigned", "signed", "mutable", "thread_local", "virtual", "explicit", "long", "short", "auto"};
            if (starts.count(start) || (a > 0 && t[a - 1].ident && !notTypes().count(start)))
                m_source.own.insert(t[i].text);
        }
    }

    Source& m_source;
    bool m_hidden = false;
    std::string m_namespace;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: callcheck LAYERS ROOT\n");
        return 2;
    }
    Rules rules;
    std::string error;
    if (!readRules(argv[1], rules, error)) {
        std::fprintf(stderr, "callcheck: %s\n", error.c_str());
        return 2;
    }
    const fs::path root = fs::path(argv[2]).lexically_normal();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        std::fprintf(stderr, "callcheck: %s: not a directory\n", root.string().c_str());
        return 2;
    }
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
        if (e.is_regular_file() && sourceFile(e.path())) paths.push_back(e.path().lexically_normal());
    if (ec) {
        std::fprintf(stderr, "callcheck: %s: %s\n", root.string().c_str(), ec.message().c_str());
        return 2;
    }
    std::sort(paths.begin(), paths.end());

    std::vector<Source> sources;
    std::map<std::string, std::size_t> byPath;
    for (const fs::path& p : paths) {
        std::string text;
        if (!readFile(p, text)) {
            std::fprintf(stderr, "callcheck: %s: cannot read\n", p.string().c_str());
            return 2;
        }
        const fs::path rel = p.lexically_relative(root);
        Source source;
        source.rel = rel.string();
        source.place = placeOf(rules, rel);
        const std::string ext = p.extension().string();
        source.header = ext == ".h" || ext == ".hpp" || ext == ".inc";
        source.tokens = tokenize(text);
        std::istringstream lines(text);
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            const std::string target = includeTarget(line);
            if (target.empty()) continue;
            fs::path resolved = fs::path(target).lexically_normal();
            if (!fs::exists(root / resolved, ec) && fs::exists(p.parent_path() / target, ec))
                resolved = (p.parent_path() / target).lexically_normal().lexically_relative(root);
            source.includes.emplace_back(resolved.string(), number);
        }
        Definitions(source).read();
        byPath[source.rel] = sources.size();
        sources.push_back(std::move(source));
    }

    // Every exported name, with the files that define it.
    std::map<std::string, std::vector<std::size_t>> definers;
    for (std::size_t f = 0; f < sources.size(); ++f)
        for (const std::string& n : sources[f].exported) {
            std::vector<std::size_t>& d = definers[n];
            if (d.empty() || d.back() != f) d.push_back(f);
        }

    int faults = 0;
    std::set<std::string> unplaced;
    for (std::size_t f = 0; f < sources.size(); ++f) {
        const Source& user = sources[f];
        if (!user.place.listed) {
            if (unplaced.insert(user.place.folder + "/" + user.place.room).second) {
                std::printf("%s: room \"%s\" has no place in the rooms of %s\n", user.rel.c_str(),
                            user.place.room.c_str(), user.place.folder.c_str());
                ++faults;
            }
            continue;
        }
        const std::vector<Token>& t = user.tokens;
        // The namespaces whose names the file uses bare: those it opens or
        // brings in with "using namespace".
        std::set<std::string> open = {""};
        for (std::size_t i = 0; i + 1 < t.size(); ++i) {
            if (t[i].text != "namespace") continue;
            for (std::size_t k = i + 1; k < t.size() && (t[k].ident || t[k].text == "::"); ++k)
                if (t[k].ident) open.insert(t[k].text);
        }
        std::set<std::string> opaque = user.opaque;
        for (const auto& [inc, line] : user.includes)
            if (const auto h = byPath.find(inc); h != byPath.end())
                opaque.insert(sources[h->second].opaque.begin(), sources[h->second].opaque.end());

        std::set<std::string> reported;
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (!t[i].ident || user.own.count(t[i].text) || opaque.count(t[i].text)) continue;
            if (i > 0 && (t[i - 1].text == "." || t[i - 1].text == "->")) continue;
            found.clear();
            auto take = [&](const std::string& key) {
                const auto d = definers.find(key);
                if (d != definers.end()) found.insert(found.end(), d->second.begin(), d->second.end());
            };
            if (i > 0 && t[i - 1].text == "::") {
                take((i > 1 && t[i - 2].ident ? t[i - 2].text : std::string{}) + "::" + t[i].text);
            } else {
                for (const std::string& ns : open) take(ns + "::" + t[i].text);
            }
            if (found.empty()) continue;
            bool reachable = false;
            for (std::size_t g : found) reachable = reachable || mayUse(rules, user.place, sources[g].place);
            if (reachable || !reported.insert(t[i].text).second) continue;
            const Source& owner = sources[found.front()];
            const bool sameFolder = owner.place.folder == user.place.folder;
            const bool game = rules.gameRank.count(user.place.folder) && rules.gameRank.count(owner.place.folder);
            std::printf("%s:%d: %s from %s: %s (%s > %s)\n", user.rel.c_str(), t[i].line, t[i].text.c_str(),
                        owner.rel.c_str(),
                        sameFolder ? "a room above its own" : game ? "a game folder above its own" : "a layer it may not use",
                        (sameFolder ? user.place.room : user.place.folder).c_str(),
                        (sameFolder ? owner.place.room : owner.place.folder).c_str());
            ++faults;
        }
        // Includes of a room above, which the include check does not see.
        for (const auto& [inc, line] : user.includes) {
            const auto h = byPath.find(inc);
            if (h == byPath.end()) continue;
            const Place& to = sources[h->second].place;
            if (to.folder != user.place.folder || mayUse(rules, user.place, to)) continue;
            std::printf("%s:%d: includes \"%s\": a room above its own (%s > %s)\n", user.rel.c_str(), line, inc.c_str(),
                        user.place.room.c_str(), to.room.c_str());
            ++faults;
        }
    }
    if (faults) std::printf("%d against the order\n", faults);
    return faults ? 1 : 0;
}
