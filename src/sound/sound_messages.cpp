// Script sound messages: ordered lists of nine-word messages on object
// definitions and on named sound groups, kept sorted by their first word.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/common/blockpool.h"
#include "platform/win32/debug.h"
#include "sound/sound.h"

// Root of an unbalanced binary search tree, ordered by lower-case name with smaller names to the
// left.
SoundGroup* soundGroupRoot;
// This hook and the next connect the file to the object definitions. Either may be null: then no
// definition has a list, or no name is found.
SoundMsgDefinitionList soundMsgDefinitionList;
SoundMsgDefinitionFind soundMsgDefinitionFind;

namespace {

constexpr std::int32_t itemsPerBlock = 64;

BlockPool messagePool;
BlockPool groupPool;
bool poolsReady;

// Sets up the pools on first use. Either both are ready or neither is: if the second fails, the
// first is destroyed so that a later call can start afresh.
bool ensurePools()
{
    if (!poolsReady) {
        if (!blockPoolInit(&messagePool, sizeof(SoundMessage), itemsPerBlock, 1))
            return false;
        if (!blockPoolInit(&groupPool, sizeof(SoundGroup), itemsPerBlock, 1)) {
            blockPoolDestroy(&messagePool);
            return false;
        }
        poolsReady = true;
    }
    return true;
}

// Cuts the name to fit and always terminates it, so capacity must be at least 1. With a capacity
// of 4, "ABCDE" becomes "abc".
void lowerCopy(char* out, std::size_t capacity, const char* name)
{
    std::size_t i = 0;
    for (; name[i] && i + 1 < capacity; ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    out[i] = '\0';
}

int compareNames(const char* a, const char* b)
{
    return std::strcmp(a, b);  // strcmp compares as unsigned characters
}

// A selected group takes precedence over a definition. Null means that nothing usable is selected,
// which mergeInto() accepts.
SoundMessage** targetList(const SoundMessageTarget* target)
{
    if (!target)
        return nullptr;
    if (target->group)
        return &target->group->messages;
    if (target->definition >= 0 && soundMsgDefinitionList)
        return soundMsgDefinitionList(target->definition);
    return nullptr;
}

// Keeps the list ascending by its first word, compared as a signed number. Putting 7 into 2, 5, 9
// stops at 5, because 9 is not below 7, and links it there. Equal first words are all kept.
void insertSorted(SoundMessage** list, SoundMessage* message)
{
    SoundMessage* head = *list;
    if (!head || message->words[0] < head->words[0]) {
        message->next = head;
        *list = message;
        return;
    }
    SoundMessage* node = head;
    while (node->next && node->next->words[0] < message->words[0])
        node = node->next;
    message->next = node->next;
    node->next = message;
}

void replaceSorted(SoundMessage** list, SoundMessage* message)
{
    SoundMessage* head = *list;
    if (!head || message->words[0] < head->words[0]) {
        message->next = head;
        *list = message;
        return;
    }
    SoundMessage* node = head;
    while (node->next && node->next->words[0] < message->words[0])
        node = node->next;
    if (node->next && node->next->words[0] == message->words[0]) {
        // The new node takes over the old one's link before the old one returns to the pool, since
        // its memory must not be read after that.
        SoundMessage* old = node->next;
        message->next = old->next;
        node->next = message;
        blockPoolFree(&messagePool, old);
        return;
    }
    message->next = node->next;
    node->next = message;
}

// Returns null when the pools cannot supply a node. The next pointer is not set here, so the
// caller must link the message into a list.
SoundMessage* newMessage(const std::int32_t words[9])
{
    if (!ensurePools())
        return nullptr;
    auto* message = static_cast<SoundMessage*>(blockPoolAlloc(&messagePool));
    if (message)
        std::memcpy(message->words, words, sizeof message->words);
    return message;
}

// Copies each message instead of sharing nodes, so the two lists can be freed separately. A
// message that cannot be allocated is skipped and the rest are still tried.
void mergeInto(SoundMessage** destination, const SoundMessage* source)
{
    if (!destination)
        return;
    for (; source; source = source->next) {
        if (SoundMessage* copy = newMessage(source->words))
            insertSorted(destination, copy);
    }
}

// Both subtrees and the messages go first, because the links to them are lost once the node is
// back in the pool.
void freeGroup(SoundGroup* group)
{
    if (!group)
        return;
    freeGroup(group->left);
    freeGroup(group->right);
    soundMsgFreeList(&group->messages);
    blockPoolFree(&groupPool, group);
}

// ---- script arguments ----------------------------------------------------------------

// The next whitespace-separated token of the line; false at the end.
bool nextToken(const char*& line, char* out, std::size_t capacity)
{
    while (*line && std::isspace(static_cast<unsigned char>(*line)))
        ++line;
    if (!*line)
        return false;
    std::size_t n = 0;
    // A token too long for the buffer is cut but still consumed whole, so its tail is not taken
    // for the next token. With a capacity of 4, "abcdef gh" yields "abc" and then "gh".
    while (*line && !std::isspace(static_cast<unsigned char>(*line))) {
        if (n + 1 < capacity)
            out[n++] = *line;
        ++line;
    }
    out[n] = '\0';
    return true;
}

// A name as a message word: its lower-case text hashed (FNV-1a).
std::int32_t nameWord(const char* name)
{
    // Names that differ only in case give the same word. Hashes from 0x80000000 up become
    // negative, so they sort ahead of the others.
    std::uint32_t hash = 2166136261u;
    for (; *name; ++name) {
        hash ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(*name)));
        hash *= 16777619u;
    }
    return static_cast<std::int32_t>(hash);
}

// Keeps the float's bit pattern, not its rounded value: 1.0 becomes 0x3F800000, or 1065353216.
// Readers must copy the bits back into a float.
std::int32_t floatWord(float value)
{
    std::int32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

bool parseInt(const char* text, std::int32_t* out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole token must be a number: "12" passes, while "12x" and "x" are refused and leave the
    // output untouched.
    if (end == text || *end)
        return false;
    *out = static_cast<std::int32_t>(value);
    return true;
}

bool parseFloat(const char* text, std::int32_t* out)
{
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (end == text || *end)
        return false;
    *out = floatWord(value);
    return true;
}

// Three names, an integer, a number, an integer, two numbers and an integer.
bool parseMessage(const char* arguments, std::int32_t words[9])
{
    // Each letter gives the kind of the word at that position: 'n' a hashed name, 'i' an integer,
    // 'f' a float stored as its bits.
    static const char kinds[9] = {'n', 'n', 'n', 'i', 'f', 'i', 'f', 'f', 'i'};
    char token[128];
    for (int i = 0; i < 9; ++i) {
        // nextToken() moves this function's own copy of the pointer along the line. On failure the
        // words before the bad token are already written, so callers must discard the array. Text
        // after the ninth token is ignored.
        if (!arguments || !nextToken(arguments, token, sizeof token))
            return false;
        if (kinds[i] == 'n')
            words[i] = nameWord(token);
        else if (kinds[i] == 'i' ? !parseInt(token, &words[i]) : !parseFloat(token, &words[i]))
            return false;
    }
    return true;
}

std::int32_t findDefinition(const char* name)
{
    return soundMsgDefinitionFind ? soundMsgDefinitionFind(name) : -1;
}

}  // namespace

void soundMsgSelectObject(SoundMessageTarget* target, std::int32_t definition)
{
    if (!target)
        return;
    target->definition = definition;
    // Clearing the group is what makes the definition count, since targetList() looks at the group
    // first.
    target->group = nullptr;
}

// Creates the group if the name is new. If that fails, the target ends with no group and
// definition -1, so it selects nothing.
void soundMsgSelectGroup(SoundMessageTarget* target, const char* name)
{
    if (!target || !name)
        return;
    SoundGroup* group = soundGroupFind(name);
    if (!group)
        group = soundGroupCreate(name);
    target->definition = -1;
    target->group = group;
}

void soundMsgAdd(SoundMessageTarget* target, const std::int32_t words[9])
{
    // Messages are added only while a group is selected; otherwise the call returns before
    // allocating anything.
    if (!target || !target->group || !words)
        return;
    if (SoundMessage* message = newMessage(words))
        insertSorted(&target->group->messages, message);
}

void soundMsgReplace(SoundMessageTarget* target, const std::int32_t words[9])
{
    if (!target || !target->group || !words)
        return;
    if (SoundMessage* message = newMessage(words))
        replaceSorted(&target->group->messages, message);
}

// Adds copies of the definition's messages to whatever the target selects, keeping those already
// there. A negative definition, as from a failed name lookup, does nothing.
void soundMsgCopyObject(SoundMessageTarget* target, std::int32_t definition)
{
    if (definition < 0 || !soundMsgDefinitionList)
        return;
    SoundMessage** source = soundMsgDefinitionList(definition);
    if (source)
        mergeInto(targetList(target), *source);
}

void soundMsgCopyGroup(SoundMessageTarget* target, const char* name)
{
    if (!name)
        return;
    // Unlike selecting, copying from an unknown group does not create it.
    if (const SoundGroup* group = soundGroupFind(name))
        mergeInto(targetList(target), group->messages);
}

void soundMsgFreeList(SoundMessage** list)
{
    if (!list)
        return;
    // The head moves on before each node is freed, so the list stays valid throughout and ends up
    // null. Its nodes must have come from messagePool.
    while (SoundMessage* message = *list) {
        *list = message->next;
        blockPoolFree(&messagePool, message);
    }
}

SoundGroup* soundGroupFind(const char* name)
{
    if (!name)
        return nullptr;
    // Sized like the stored name, so that a long name is cut here exactly as it was on creation
    // and still matches.
    char lower[sizeof SoundGroup::name];
    lowerCopy(lower, sizeof lower, name);
    SoundGroup* node = soundGroupRoot;
    while (node) {
        const int order = compareNames(lower, node->name);
        if (order == 0)
            return node;
        node = order < 0 ? node->left : node->right;
    }
    return nullptr;
}

SoundGroup* soundGroupCreate(const char* name)
{
    if (!name || !ensurePools())
        return nullptr;
    // The node is taken before the search because its own lower-case name serves as the search
    // key. It goes back to the pool if the name exists.
    auto* group = static_cast<SoundGroup*>(blockPoolAlloc(&groupPool));
    if (!group)
        return nullptr;
    lowerCopy(group->name, sizeof group->name, name);
    // Walking the address of the link, not the node, lets an empty tree and a missing child be
    // filled by the same assignment.
    SoundGroup** link = &soundGroupRoot;
    while (*link) {
        const int order = compareNames(group->name, (*link)->name);
        if (order == 0) {
            // The name is taken: the insertion fails.
            blockPoolFree(&groupPool, group);
            return nullptr;
        }
        link = order < 0 ? &(*link)->left : &(*link)->right;
    }
    *link = group;
    return group;
}

// A SoundMessageTarget that still points to a group must be selected again before use. The pools
// themselves stay ready for new groups.
void soundGroupsFreeAll()
{
    freeGroup(soundGroupRoot);
    soundGroupRoot = nullptr;
}

// The script handlers return 1 once their arguments are read and 0 if they are not. Here an
// unknown name still returns 1, with definition -1 selected.
std::int32_t soundScriptSelectObject(const char* arguments, SoundMessageTarget* target)
{
    char name[128];
    if (!arguments || !target || !nextToken(arguments, name, sizeof name))
        return 0;
    soundMsgSelectObject(target, findDefinition(name));
    return 1;
}

std::int32_t soundScriptSelectGroup(const char* arguments, SoundMessageTarget* target)
{
    char name[sizeof SoundGroup::name];
    if (!arguments || !target || !nextToken(arguments, name, sizeof name))
        return 0;
    soundMsgSelectGroup(target, name);
    return 1;
}

std::int32_t soundScriptAdd(const char* arguments, SoundMessageTarget* target)
{
    std::int32_t words[9];
    if (!target || !parseMessage(arguments, words)) {
        debugOutputPrintf("sndMsg_add: needs three names, an integer, a number, an integer, two numbers and an integer\n");
        return 0;
    }
    // The return value below reports only that the line was parsed, not that a message was stored.
    soundMsgAdd(target, words);
    return 1;
}

std::int32_t soundScriptReplace(const char* arguments, SoundMessageTarget* target)
{
    std::int32_t words[9];
    if (!target || !parseMessage(arguments, words)) {
        debugOutputPrintf(
            "sndMsg_replace: needs three names, an integer, a number, an integer, two numbers and an integer\n");
        return 0;
    }
    soundMsgReplace(target, words);
    return 1;
}

std::int32_t soundScriptCopyObject(const char* arguments, SoundMessageTarget* target)
{
    char name[128];
    if (!arguments || !target || !nextToken(arguments, name, sizeof name))
        return 0;
    // An unknown name arrives as -1, which soundMsgCopyObject() ignores.
    soundMsgCopyObject(target, findDefinition(name));
    return 1;
}

std::int32_t soundScriptCopyGroup(const char* arguments, SoundMessageTarget* target)
{
    char name[sizeof SoundGroup::name];
    if (!arguments || !target || !nextToken(arguments, name, sizeof name))
        return 0;
    soundMsgCopyGroup(target, name);
    return 1;
}
