/*
 * Each function here reports its own name and the sound's id or key to callTrace and ignores its
 * other arguments.
 */
#include "sound/sound_request_standins.h"

#include "app/call_trace.h"

void soundPlay(const Vector3*, std::int32_t id, float, float)
{
    callTrace("soundPlay", id);
}

void soundRequestLoop(GenObject*, const Vector3*, TransformFrame*, std::int32_t id, float, float)
{
    callTrace("soundRequestLoop", id);
}

void soundSetVolumeByKey(std::int32_t, std::int32_t key, float)
{
    callTrace("soundSetVolumeByKey", key);
}
