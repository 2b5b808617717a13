#include "sound/sound_messages.h"

#include "objects/script/object_defs.h"

void soundMsgSelectObject(SoundMessageTarget* target, std::int32_t definition)
{
    if (!target)
        return;
    target->definition = definition;
    target->group = nullptr;
}

// No group is kept yet: the selection names none.
void soundMsgSelectGroup(SoundMessageTarget* target, const char*)
{
    if (!target)
        return;
    target->definition = -1;
    target->group = nullptr;
}

void soundMsgAdd(SoundMessageTarget*, const char*, const char*, const char*, std::int32_t, float, std::int32_t, float,
                 float, std::int32_t)
{
}

void soundMsgReplace(SoundMessageTarget*, const char*, const char*, const char*, std::int32_t, float, std::int32_t,
                     float, float, std::int32_t)
{
}

void soundMsgCopyObject(SoundMessageTarget*, std::int32_t) {}
void soundMsgCopyGroup(SoundMessageTarget*, const char*) {}

void soundMsgFreeList(ObjDef* definition)
{
    if (definition)
        definition->soundMessages = nullptr;
}
