/*
 * Rebuilds a client's query text as a WHERE clause with placeholders, plus the values to bind to
 * them. tokenize cuts the text into tokens closed by an End token, and CompileQuery walks them
 * once from left to right without going back. Column names pass through resolveColumn, which
 * answers with spellings from the fixed tables here, so the client's own characters reach the
 * clause only as operators matched against a list. Numbers and quoted texts go into values, in the
 * order of their question marks.
 */
#include "backend/query.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace backend {

namespace {

// Quoted text has its own kind, so 'AND' in quotes is not taken for the keyword.
enum class Kind { Word, Number, Text, Symbol, End };

struct Token {
    Kind kind = Kind::End;
    std::string text;
};

bool tokenize(const std::string& input, std::vector<Token>* tokens, std::string* error)
{
    std::size_t i = 0;
    while (i < input.size()) {
        // The ctype functions need a value in the range of unsigned char; a plain char may be
        // negative for bytes above 127.
        unsigned char c = static_cast<unsigned char>(input[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (std::isalpha(c) || c == '_') {
            std::size_t start = i;
            // A dot is part of a word, so "Gatherings.id" is one token, which the join check and
            // resolveColumn count on.
            while (i < input.size() &&
                   (std::isalnum(static_cast<unsigned char>(input[i])) || input[i] == '_' || input[i] == '.'))
                ++i;
            tokens->push_back({Kind::Word, input.substr(start, i - start)});
        } else if (std::isdigit(c) || (c == '-' && i + 1 < input.size() &&
                                       std::isdigit(static_cast<unsigned char>(input[i + 1])))) {
            std::size_t start = i++;
            while (i < input.size() && std::isdigit(static_cast<unsigned char>(input[i])))
                ++i;
            // Twenty characters hold the longest 64-bit value, -9223372036854775808 with its sign.
            // Numbers that fit the length but overflow are caught by strtoll in CompileQuery.
            if (i - start > 20) {
                *error = "number too long";
                return false;
            }
            tokens->push_back({Kind::Number, input.substr(start, i - start)});
        } else if (c == '\'') {
            std::string text;
            ++i;
            for (;;) {
                if (i >= input.size()) {
                    *error = "unterminated text";
                    return false;
                }
                if (input[i] == '\'') {
                    // A doubled quote is one quote inside the text: 'it''s' gives it's. Both
                    // characters are skipped, so the second does not end the text.
                    if (i + 1 < input.size() && input[i + 1] == '\'') {
                        text += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += input[i++];
            }
            tokens->push_back({Kind::Text, text});
        } else if (std::strchr("=<>!", c)) {
            // Builds one- and two-character symbols without judging them: "==" or a lone "!" gets
            // through here and is refused by the operator list in CompileQuery.
            std::string op(1, static_cast<char>(c));
            ++i;
            if (i < input.size() && (input[i] == '=' || (c == '<' && input[i] == '>'))) {
                op += input[i];
                ++i;
            }
            tokens->push_back({Kind::Symbol, op});
        } else {
            *error = "unexpected character";
            return false;
        }
    }
    tokens->push_back({Kind::End, ""});
    return true;
}

bool isWord(const Token& token, const char* word)
{
    return token.kind == Kind::Word && strcasecmp(token.text.c_str(), word) == 0;
}

const char* const kBaseColumns[] = {"id", "type", "owner", "description", "state", "min", "max", "flags"};
const char* const kMatchColumns[] = {"m_CarType",    "m_HostCar",     "m_Difficulty", "m_Level",
                                     "m_CloudCover", "m_DayTime",     "m_AirTemp",    "m_SurfaceTemp",
                                     "m_Humidity",   "m_PasswordHash", "m_data"};

// Returns the table's own spelling, not the caller's: "OWNER" comes out as "owner".
const char* findIn(const char* const* names, std::size_t count, const std::string& name)
{
    for (std::size_t i = 0; i < count; ++i)
        if (strcasecmp(names[i], name.c_str()) == 0)
            return names[i];
    return nullptr;
}

// A match's password hash is compared as searchers see it, 1 when set and 0
// when not: a row found for a condition on the hash itself would tell it
// bit by bit.
std::string matchColumn(const char* column)
{
    // A condition m_PasswordHash = 0 becomes this expression compared with a bound 0. The
    // parentheses keep the operator that follows apart from the inner <>.
    if (strcasecmp(column, "m_PasswordHash") == 0)
        return "(ZEPTOnlineGame.m_PasswordHash <> 0)";
    return std::string("ZEPTOnlineGame.") + column;
}

// The column a name stands for, qualified; empty when it is none.
std::string resolveColumn(const std::string& name, bool joined)
{
    std::string table, column = name;
    std::size_t dot = name.find('.');
    if (dot != std::string::npos) {
        table = name.substr(0, dot);
        column = name.substr(dot + 1);
        if (column.find('.') != std::string::npos)
            return "";
    }
    // A bare name is tried as a Gatherings column first, so "id" means Gatherings.id even in a
    // joined query.
    bool base = table.empty() || strcasecmp(table.c_str(), "Gatherings") == 0;
    bool match = !table.empty() && strcasecmp(table.c_str(), "ZEPTOnlineGame") == 0;
    if (!base && !match)
        return "";
    if (match) {
        if (!joined)
            return "";
        if (strcasecmp(column.c_str(), "id") == 0)
            return "ZEPTOnlineGame.id";
        const char* found = findIn(kMatchColumns, std::size(kMatchColumns), column);
        return found ? matchColumn(found) : "";
    }
    if (const char* found = findIn(kBaseColumns, std::size(kBaseColumns), column))
        return std::string("Gatherings.") + found;
    // Only a bare name in a joined query gets a second try: "m_Level" becomes
    // ZEPTOnlineGame.m_Level there and is unknown without the join.
    if (table.empty() && joined)
        if (const char* found = findIn(kMatchColumns, std::size(kMatchColumns), column))
            return matchColumn(found);
    return "";
}

}  // namespace

// *query is reset first and may be half filled when the result is false, so it is only good after
// true. With the join, "WHERE owner = 5 AND m_Level IS NULL" gives " WHERE Gatherings.owner = ?
// AND ZEPTOnlineGame.m_Level IS NULL" and the single value 5.
bool CompileQuery(const std::string& text, CompiledQuery* query, std::string* error)
{
    std::string reason;
    // A caller may pass null for error; the reason then goes to a local, and the code below can
    // write *error without a test.
    if (!error)
        error = &reason;
    *query = CompiledQuery();
    if (text.size() > kMaxQueryLength) {
        *error = "query too long";
        return false;
    }
    std::vector<Token> tokens;
    if (!tokenize(text, &tokens, error))
        return false;
    std::size_t at = 0;
    auto next = [&]() -> const Token& { return tokens[at]; };
    // Stays on the End token once it gets there, so a text that breaks off early fails a check
    // instead of running past the vector.
    auto take = [&]() -> const Token& { return tokens[at < tokens.size() - 1 ? at++ : at]; };

    if (isWord(next(), "LEFT")) {
        take();
        if (!isWord(take(), "JOIN") || !isWord(take(), "ZEPTOnlineGame") || !isWord(take(), "ON")) {
            *error = "only ZEPTOnlineGame can be joined";
            return false;
        }
        Token left = take();
        Token equals = take();
        Token right = take();
        bool sides = (isWord(left, "Gatherings.id") && isWord(right, "ZEPTOnlineGame.id")) ||
                     (isWord(left, "ZEPTOnlineGame.id") && isWord(right, "Gatherings.id"));
        if (!sides || equals.kind != Kind::Symbol || equals.text != "=") {
            *error = "the join must be on the gathering id";
            return false;
        }
        // Only the flag is recorded, not the join's text. It must be set before the conditions are
        // read, as resolveColumn refuses match columns without it.
        query->join = true;
    }
    // A query without WHERE is accepted: the clause stays empty and nothing is bound.
    if (next().kind == Kind::End)
        return true;
    if (!isWord(take(), "WHERE")) {
        *error = "WHERE expected";
        return false;
    }
    query->where = " WHERE";
    std::size_t conditions = 0;
    for (;;) {
        // Counted before the condition is read, so with a limit of 32 the 33rd is refused.
        if (++conditions > kMaxConditions) {
            *error = "too many conditions";
            return false;
        }
        Token name = take();
        std::string column = name.kind == Kind::Word ? resolveColumn(name.text, query->join) : "";
        if (column.empty()) {
            *error = "unknown column";
            return false;
        }
        if (conditions > 1)
            query->where += " AND";
        query->where += " " + column;
        if (isWord(next(), "IS")) {
            take();
            bool negated = false;
            if (isWord(next(), "NOT")) {
                take();
                negated = true;
            }
            if (!isWord(take(), "NULL")) {
                *error = "NULL expected";
                return false;
            }
            // A NULL test adds no question mark and so pushes no value.
            query->where += negated ? " IS NOT NULL" : " IS NULL";
        } else {
            Token op = take();
            static const char* const kOperators[] = {"=", "<>", "!=", "<", ">", "<=", ">="};
            // This check is what lets op.text be copied into the clause below.
            bool known = op.kind == Kind::Symbol && findIn(kOperators, std::size(kOperators), op.text);
            Token value = take();
            if (!known || (value.kind != Kind::Number && value.kind != Kind::Text)) {
                *error = "comparison expected";
                return false;
            }
            CompiledQuery::Value bound;
            if (value.kind == Kind::Number) {
                char* end = nullptr;
                // Cleared because strtoll reports overflow through errno and leaves it alone on
                // success; 9223372036854775808 passes the length check but fails here.
                errno = 0;
                long long number = std::strtoll(value.text.c_str(), &end, 10);
                if (errno != 0 || *end != '\0') {
                    *error = "number out of range";
                    return false;
                }
                bound.number = number;
            } else {
                bound.isText = true;
                bound.text = value.text;
            }
            // Each value is pushed along with its question mark, which keeps the two in step for
            // binding.
            query->values.push_back(bound);
            query->where += " " + op.text + " ?";
        }
        if (next().kind == Kind::End)
            return true;
        // Only AND may follow a condition, so OR or ORDER BY is refused here. A trailing AND fails
        // on the next round, where End is no column.
        if (!isWord(take(), "AND")) {
            *error = "AND expected";
            return false;
        }
    }
}

}  // namespace backend
