/*
 * Predicts three-value datasets between updates and decides when a master must correct its
 * receivers. Samples enter through ExtrapolationModels::Add; the next Evaluate refits each model
 * around its newest sample and computes the value at the asked time. NeedsUpdate compares that
 * prediction with the current values against a limit, which SendThreshold::At derives from
 * distance, and SendExtrapolatedUpdate sends the record. The send intervals and the profiling
 * switch are shared by the whole process.
 */
#include "net/objdup/world/extrapolation.h"

#include <atomic>

#include <cmath>

#include "net/objdup/calls/do_call_context.h"
#include "net/objdup/classes/do_class.h"
#include "net/objdup/core/do_core.h"
#include "net/objdup/core/object_store.h"
#include "net/objdup/objects/station.h"
#include "net/objdup/protocol/obj_dup_protocol.h"
#include "net/runtime/log.h"
#include "net/runtime/message.h"

namespace net {

namespace {

constexpr float kPi = 3.1415927f;
constexpr std::uint8_t kShapeHold = 0;
constexpr std::uint8_t kShapeLine = 1;
constexpr std::uint8_t kShapeParabola = 2;

// Signed milliseconds from a to b.
std::atomic<bool> profiling{false};

// The unsigned difference is read as signed, so a time b before a gives a negative gap instead of
// a huge positive one.
float gap(TimeValue a, TimeValue b)
{
    return static_cast<float>(static_cast<std::int64_t>(b - a));
}

}  // namespace

float SendThreshold::At(float distance) const
{
    if (distance == -1.0f)
        distance = defaultDistance;
    if (distance < 0.0f) {
        TraceLog& trace = TraceLog::GetInstance();
        if (trace.GetThreshold() < 6)
            trace.Trace(LogError, "****** Problem: dDistance is %f", static_cast<double>(distance));
    }
    // Sums the polynomial term by term. Coefficients 1 and 0.5 with degree 1 give 3 at distance 4,
    // and a cap of 2 cuts that to 2. The bound of 5 keeps a larger degree inside the array.
    float value = 0.0f;
    float power = 1.0f;
    for (std::uint32_t i = 0; i <= degree && i < 5; ++i) {
        value += coefficients[i] * power;
        power *= distance;
    }
    if (cap >= 0.0f && value > cap)
        value = cap;
    return value;
}

SendIntervals& GetSendIntervals()
{
    static SendIntervals intervals;
    return intervals;
}

float UnwrapAngle(float previous, float angle)
{
    // From 3.0 to -3.0 the raw difference is -6.0; adding 2 pi makes it about 0.283, so the result
    // is 3.283 and the turn goes on past pi instead of swinging back.
    float difference = std::fmod(angle - previous, 2.0f * kPi);
    if (difference > kPi)
        difference -= 2.0f * kPi;
    else if (difference < -kPi)
        difference += 2.0f * kPi;
    return previous + difference;
}

void ExtrapolationModel::AddSample(float value, TimeValue time)
{
    for (std::uint32_t i = 0; i + 1 < kSamples; ++i) {
        m_afSamples[i] = m_afSamples[i + 1];
        m_atTimes[i] = m_atTimes[i + 1];
    }
    m_afSamples[kSamples - 1] = value;
    m_atTimes[kSamples - 1] = time;
    m_tNewest = time;
    // Stops at the maximum, since a wrap to 0 would make IsEmpty report a model without samples.
    if (m_uiCount < 0xFFFFFFFFu)
        ++m_uiCount;
    m_bFresh = true;
}

void ExtrapolationModel::Hold()
{
    m_fOrigin = m_afSamples[2];
    m_fRate = 0.0f;
    m_fAcceleration = 0.0f;
    m_byFlags = kShapeHold;
}

void ExtrapolationModel::Line()
{
    float d1 = gap(m_atTimes[1], m_atTimes[2]);
    if (d1 <= 0.0f)
        return Hold();
    m_fOrigin = m_afSamples[2];
    m_fRate = (m_afSamples[2] - m_afSamples[1]) / d1;
    m_fAcceleration = 0.0f;
    m_byFlags = kShapeLine;
}

void ExtrapolationModel::Parabola()
{
    // Divided differences through the three samples, expressed at the
    // newest one.
    float d1 = gap(m_atTimes[1], m_atTimes[2]);
    float d2 = gap(m_atTimes[0], m_atTimes[1]);
    if (d1 <= 0.0f || d2 <= 0.0f)
        return Line();
    // Samples 0, 1, 4 at times 0, 1, 2 give newer 3, older 1 and second 1. The rate at the newest
    // sample is 3 + 1 * 1 = 4 and the acceleration 2, so one millisecond later Evaluate returns 4
    // + 4 + 1 = 9.
    float newer = (m_afSamples[2] - m_afSamples[1]) / d1;
    float older = (m_afSamples[1] - m_afSamples[0]) / d2;
    float second = (newer - older) / (d1 + d2);
    m_fOrigin = m_afSamples[2];
    m_fRate = newer + second * d1;
    m_fAcceleration = 2.0f * second;
    m_byFlags = kShapeParabola;
}

void ExtrapolationModel::Refit(const ExtrapolationSettings& settings)
{
    m_bFresh = false;
    m_tOrigin = m_tNewest;
    const float* s = m_afSamples;
    if (m_uiCount <= 1 || s[2] == s[1])
        return Hold();
    // With two samples slot 0 still has its initial zeros and must not bend the curve; after a
    // standstill only the last step shows the movement.
    if (m_uiCount == 2 || s[1] == s[0])
        return Line();
    if (settings.bendThreshold == 4.0f)
        return Line();
    if (settings.bendThreshold == -1.0f)
        return Parabola();
    // The bend at the middle sample, in the plane of time gap and value: pi
    // for three samples on one line, small for a sharp reversal.
    float d1 = gap(m_atTimes[1], m_atTimes[2]);
    float d2 = gap(m_atTimes[0], m_atTimes[1]);
    // Vectors from the middle sample to its neighbours. Values 0, 100, 0 at 100 ms steps give
    // (-100, -100) and (100, -100): the dot product is 0 and the angle pi / 2, so a threshold of
    // 2.0 picks a line.
    float ux = -d2, uy = s[0] - s[1];
    float wx = d1, wy = s[2] - s[1];
    float lu = std::sqrt(ux * ux + uy * uy);
    float lw = std::sqrt(wx * wx + wy * wy);
    if (lu == 0.0f || lw == 0.0f)
        return Line();
    float dot = (ux * wx + uy * wy) / (lu * lw);
    if (dot > 1.0f)
        dot = 1.0f;  // rounding only: an exact reversal stays sharp
    if (dot < -1.0f)
        dot = -1.0f;
    // A sharp bend gets a line: a parabola through it would overshoot.
    float angle = std::acos(dot);
    if (angle < settings.bendThreshold)
        return Line();
    return Parabola();
}

void EvaluationProfile::Add(float interval)
{
    if (count == 0 || interval < minimum)
        minimum = interval;
    if (count == 0 || interval > maximum)
        maximum = interval;
    ++count;
    sum += interval;
    // Dividing by the weight gathered so far gives the first interval 0.1 / 0.1 = 1, which wipes
    // the initial mean, and the second 0.5: intervals 100 and 200 give means 100 and 150.
    float next = accumulated + weight;
    float effective = next < 1.0f ? weight / next : weight;
    mean = (1.0f - effective) * mean + effective * interval;
    accumulated = next;
}

void ExtrapolationModel::SetProfiling(bool on)
{
    profiling.store(on);
}

bool ExtrapolationModel::IsProfiling()
{
    return profiling.load();
}

float ExtrapolationModel::Evaluate(TimeValue time, const ExtrapolationSettings& settings)
{
    if (m_bFresh)
        Refit(settings);
    // A time of 0 marks a model not evaluated yet. The time is stored even with profiling off, so
    // the first interval recorded later starts at the latest evaluation.
    if (m_tEvaluated != 0 && profiling.load())
        m_profile.Add(gap(m_tEvaluated, time));
    m_tEvaluated = time;
    float dt = gap(m_tOrigin, time);
    return m_fOrigin + m_fRate * dt + m_fAcceleration * dt * dt * 0.5f;
}

void ExtrapolationModels::Add(const float (&samples)[3], TimeValue time, bool refresh)
{
    for (int i = 0; i < 3; ++i)
        values[i].AddSample(samples[i], time);
    lastUpdate = time;
    history = static_cast<std::uint8_t>((history << 1) | (refresh ? 1 : 0));
}

float ExtrapolationModels::Error(const float (&current)[3], TimeValue time, const ExtrapolationSettings& settings)
{
    float error = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // No root is taken: differences of 1, 2 and 2 give 9, so the threshold must be in squared
        // units.
        float difference = current[i] - values[i].Evaluate(time, settings);
        error += difference * difference;
    }
    return error;
}

bool NeedsUpdate(ExtrapolationModels& models, const float (&values)[3], TimeValue time, float threshold,
                 const ExtrapolationSettings& settings, bool* refresh)
{
    *refresh = false;
    const SendIntervals& intervals = GetSendIntervals();
    if (models.values[0].IsEmpty())
        return true;
    // Clamped because the subtraction is unsigned: a time before the last update would otherwise
    // look like a very long silence.
    TimeValue since = time > models.lastUpdate ? time - models.lastUpdate : 0;
    bool tooSoon = intervals.minimumMs > 0 && since < intervals.minimumMs;
    if (!tooSoon && models.Error(values, time, settings) > threshold)
        return true;
    // Three refreshes in a row set the low bits of history to 111 and end the refreshing; a
    // correction shifts in a 0 and allows it again.
    if (intervals.maximumMs > 0 && since > intervals.maximumMs && !models.LastThreeWereRefreshes()) {
        *refresh = true;
        return true;
    }
    return false;
}

float StationDistance(DuplicatedObject* object, DOHandle station)
{
    Station* target = Station::Find(station);
    DOCore* core = DOCore::GetInstance();
    // SendThreshold::At turns -1 into its default distance, so a station whose distance cannot be
    // measured still gets a limit.
    if (!target || !object || !core || !core->GetStore())
        return -1.0f;
    DuplicatedObject* observer = core->GetStore()->Find(target->m_dsInfo.m_hObserver);
    if (!observer || observer == object)
        return -1.0f;
    return object->EstimateTo(observer);
}

bool WriteExtrapolated(Message& message, TimeValue time, std::uint8_t sendNow, const float (&values)[3])
{
    return message.AppendU64(time) && message.AppendU8(sendNow) && ddl::WriteValue(message, values[0]) &&
           ddl::WriteValue(message, values[1]) && ddl::WriteValue(message, values[2]);
}

bool ReadExtrapolated(Message& message, TimeValue* time, std::uint8_t* sendNow, float (&values)[3])
{
    std::uint64_t stamp = 0;
    std::uint8_t flag = 0;
    // Everything is read into locals first, so a failed or rejected record leaves the caller's
    // variables untouched.
    float read[3] = {0, 0, 0};
    if (!message.ExtractU64(&stamp) || !message.ExtractU8(&flag) || !ddl::ReadValue(message, read[0]) ||
        !ddl::ReadValue(message, read[1]) || !ddl::ReadValue(message, read[2]))
        return false;
    // Values that are no numbers are no samples.
    for (float value : read)
        if (!std::isfinite(value))
            return false;
    *time = stamp;
    *sendNow = flag;
    for (int i = 0; i < 3; ++i)
        values[i] = read[i];
    return true;
}

std::uint32_t SendExtrapolatedUpdate(DuplicatedObject* object, const DataSetHandler* handler,
                                     const float (&values)[3], std::uint8_t sendNow, TimeValue time,
                                     const std::vector<DOHandle>& stations, bool refresh)
{
    DOClass* doClass = object ? object->GetDOClass() : nullptr;
    if (!doClass)
        return 0;
    std::uint8_t index = 0;
    // Index 0 means not found, and then no message is built. The counter is wider than the index
    // because an 8-bit one would never reach 256.
    for (std::uint32_t i = 1; i < 256 && !index; ++i)
        if (DataSetEntry* entry = doClass->FindDataSetEntry(static_cast<std::uint8_t>(i)))
            if (entry->GetHandler() == handler)
                index = static_cast<std::uint8_t>(i);
    Message* message = index ? ObjDupProtocol::BuildUpdateMessage(PublishedHandleOrZero(object->GetHandle()), index)
                             : nullptr;
    if (!message)
        return 0;
    std::uint32_t reached = 0;
    if (WriteExtrapolated(*message, time, sendNow, values) && message->AppendU8(0)) {
        // A refresh is delivered for sure; a correction is soon outdated.
        std::uint32_t flags = refresh ? std::uint32_t{ObjDupProtocol::SendReliable} : 0u;
        for (DOHandle station : stations)
            if (DOCallContext::SendToStation(*message, station, flags))
                ++reached;
    }
    message->ReleaseRef();
    return reached;
}

}  // namespace net
