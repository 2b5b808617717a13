// Script sound messages: ordered lists that object scripts attach to object
// definitions and to named sound groups. Only the least is here so far: the
// selection the script keywords make, and calls that keep no message yet.
#pragma once

#include <cstdint>

struct ObjDef;
struct SoundGroup;

struct SoundMessage {
    SoundMessage* next;
    std::int32_t words[9];
};

// What the sound keywords of a script act on: a definition (group null) or
// a group (definition -1).
struct SoundMessageTarget {
    std::int32_t definition;
    SoundGroup* group;
};

void soundMsgSelectObject(SoundMessageTarget* target, std::int32_t definition);
void soundMsgSelectGroup(SoundMessageTarget* target, const char* name);
void soundMsgAdd(SoundMessageTarget* target, const char* first, const char* second, const char* third,
                 std::int32_t a, float b, std::int32_t c, float d, float e, std::int32_t f);
void soundMsgReplace(SoundMessageTarget* target, const char* first, const char* second, const char* third,
                     std::int32_t a, float b, std::int32_t c, float d, float e, std::int32_t f);
void soundMsgCopyObject(SoundMessageTarget* target, std::int32_t definition);
void soundMsgCopyGroup(SoundMessageTarget* target, const char* name);
// Empties the definition's message list.
void soundMsgFreeList(ObjDef* definition);
