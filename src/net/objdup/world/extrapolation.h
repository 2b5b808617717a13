// Extrapolated datasets: three float values (a position or an orientation)
// that a duplica computes at any session time from the samples it received,
// and that the master sends only when the receivers' prediction has drifted
// too far, or as a refresh when it has been quiet for long.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "net/objdup/classes/ddl.h"
#include "net/runtime/time_value.h"

namespace net {

// How a model is fitted to its samples; one record per kind of value.
struct ExtrapolationSettings {
    // Radians. 4.0 (above pi) always draws a line; -1.0 always a parabola;
    // otherwise a bend at the middle sample sharper than this draws a
    // parabola.
    float bendThreshold = 4.0f;
    float secondThreshold = -1.0f;
    std::uint32_t value1 = 1000;
    std::uint32_t value2 = 250;
    std::uint8_t flag = 1;
    std::uint32_t value3 = 3500;
};

// The error a receiver's prediction may have at a distance d (its squared
// sum over the three values): c0 + c1 d + ... up to the degree, capped when
// the cap is not negative.
struct SendThreshold {
    float coefficients[5] = {0, 0, 0, 0, 0};
    float defaultDistance = 0.0f;
    std::uint32_t degree = 0;
    float cap = -1.0f;

    // -1 stands for the default distance.
    float At(float distance) const;
};

// When the master sends, for every extrapolated dataset.
struct SendIntervals {
    std::uint32_t minimumMs = 150;
    std::uint32_t maximumMs = 2000;
};

// The intervals between a model's evaluations, kept while the layer's
// profiling is on: the mean is a plain running mean of the first ten, then
// an exponential average with weight 0.1.
struct EvaluationProfile {
    std::uint32_t count = 0;
    float sum = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float mean = 0.0f;
    float weight = 0.1f;
    float accumulated = 0.0f;

    void Add(float interval);
};

// One value's model: hold, line or parabola through its last samples.
class ExtrapolationModel {
public:
    static constexpr std::uint32_t kSamples = 3;

    // Process-wide, off unless set.
    static void SetProfiling(bool on);
    static bool IsProfiling();
    const EvaluationProfile& GetProfile() const { return m_profile; }

    void AddSample(float value, TimeValue time);
    // The value at a session time (refitted first when a sample came).
    float Evaluate(TimeValue time, const ExtrapolationSettings& settings);
    bool IsEmpty() const { return m_uiCount == 0; }
    float GetNewest() const { return m_afSamples[kSamples - 1]; }

private:
    void Refit(const ExtrapolationSettings& settings);
    void Hold();
    void Line();
    void Parabola();

    float m_afSamples[kSamples] = {0, 0, 0};  // newest last
    TimeValue m_atTimes[kSamples] = {0, 0, 0};
    TimeValue m_tNewest = 0;
    TimeValue m_tOrigin = 0;
    TimeValue m_tEvaluated = 0;
    float m_fOrigin = 0.0f;
    float m_fRate = 0.0f;
    float m_fAcceleration = 0.0f;
    std::uint8_t m_byFlags = 0;  // 0 hold, 1 line, 2 parabola
    std::uint32_t m_uiCount = 0;
    bool m_bFresh = false;  // a sample came since the last fit
    EvaluationProfile m_profile;
};

// The three models of one dataset, as a receiver sees them.
struct ExtrapolationModels {
    ExtrapolationModel values[3];
    TimeValue lastUpdate = 0;
    std::uint8_t history = 0;  // newest update in bit 0: 1 a refresh

    void Add(const float (&samples)[3], TimeValue time, bool refresh);
    // Squared error of the prediction against the values at the time.
    float Error(const float (&current)[3], TimeValue time, const ExtrapolationSettings& settings);
    bool LastThreeWereRefreshes() const { return (history & 7) == 7; }
};

// The two kinds of value.
struct PositionKind {
    static constexpr const char* kTypeName = "ExtrapolatedPosition";
    static constexpr const char* kNames[3] = {"m_fX", "m_fY", "m_fZ"};
    static constexpr bool kAngles = false;
};
struct OrientationKind {
    static constexpr const char* kTypeName = "ExtrapolatedOrientation";
    static constexpr const char* kNames[3] = {"m_fPitch", "m_fRoll", "m_fYaw"};
    static constexpr bool kAngles = true;
};

// The settings of a kind, process-wide.
template <class K>
struct ExtrapolationOf {
    static ExtrapolationSettings& Settings()
    {
        static ExtrapolationSettings settings;
        return settings;
    }
    static SendThreshold& Threshold()
    {
        static SendThreshold threshold;
        return threshold;
    }
};
SendIntervals& GetSendIntervals();

// An angle after the one before it, wrapped so that it is never more than
// pi away: a turn through the wrap point keeps turning the same way.
float UnwrapAngle(float previous, float angle);

// The dataset: the current values, the receiver's models and, on the
// master, what each receiver is predicting.
template <class K>
struct EDataSet {
    float m_f0 = 0.0f;
    float m_f1 = 0.0f;
    float m_f2 = 0.0f;
    // Sends the next update whatever the error (written with it).
    std::uint8_t m_bySendNow = 0;
    TimeValue m_tSampleTime = 0;  // session time of the values last read

    ExtrapolationModels received;  // duplica: from the updates
    ExtrapolationModels own;       // master: what the updates sent so far predict
    struct Receiver {
        ExtrapolationModels models;
        float distance = -1.0f;
        TimeValue distanceTime = 0;
        bool measured = false;
    };
    std::map<DOHandle, Receiver> receivers;  // master: per station

    void GetValues(float (&out)[3]) const
    {
        out[0] = m_f0;
        out[1] = m_f1;
        out[2] = m_f2;
    }
    void SetValues(float a, float b, float c)
    {
        m_f0 = a;
        m_f1 = b;
        m_f2 = c;
    }
    // The values at a session time, from the received samples (the current
    // values while none came).
    bool Extrapolate(TimeValue time, float (&out)[3])
    {
        if (received.values[0].IsEmpty()) {
            GetValues(out);
            return true;
        }
        for (int i = 0; i < 3; ++i)
            out[i] = received.values[i].Evaluate(time, ExtrapolationOf<K>::Settings());
        return true;
    }
};

using EPosition = EDataSet<PositionKind>;
using EOrientation = EDataSet<OrientationKind>;

// The wire record: u64 session time of the values, the send-now byte, the
// three values as f32.
bool WriteExtrapolated(Message& message, TimeValue time, std::uint8_t sendNow, const float (&values)[3]);
bool ReadExtrapolated(Message& message, TimeValue* time, std::uint8_t* sendNow, float (&values)[3]);

// The master's decision for one update of the dataset at the session time:
// the stations (of the candidates) that get it, and whether it is a
// refresh. The models of the chosen stations and the dataset's own take the
// sample.
struct SendDecision {
    std::vector<DOHandle> stations;
    bool refresh = false;
};
// Whether a receiver's models call for an update now: the error past the
// threshold (not sooner than the minimum interval), or a refresh after the
// maximum interval unless the last three were refreshes.
bool NeedsUpdate(ExtrapolationModels& models, const float (&values)[3], TimeValue time, float threshold,
                 const ExtrapolationSettings& settings, bool* refresh);

// The distance from a station's observer object to the object, -1 when it
// has none.
float StationDistance(DuplicatedObject* object, DOHandle station);

// The distance to a station, recomputed when older than a second.
constexpr TimeValue kDistanceRefreshMs = 1000;

template <class K>
SendDecision DecideSend(DuplicatedObject* object, EDataSet<K>& dataSet, const std::vector<DOHandle>& candidates,
                        TimeValue time)
{
    SendDecision decision;
    const ExtrapolationSettings& settings = ExtrapolationOf<K>::Settings();
    const SendThreshold& threshold = ExtrapolationOf<K>::Threshold();
    float values[3];
    dataSet.GetValues(values);
    bool sendNow = dataSet.m_bySendNow != 0;
    bool go = sendNow || threshold.degree > 1;
    bool refresh = false;
    if (!go)
        go = NeedsUpdate(dataSet.own, values, time, threshold.At(-1.0f), settings, &refresh);
    if (!go)
        return decision;
    bool anyError = false;
    for (DOHandle station : candidates) {
        auto& receiver = dataSet.receivers[station];
        bool chosen = sendNow || receiver.models.values[0].IsEmpty();
        bool stationRefresh = false;
        if (!chosen) {
            if (!receiver.measured || time - receiver.distanceTime > kDistanceRefreshMs) {
                receiver.distance = StationDistance(object, station);
                receiver.distanceTime = time;
                receiver.measured = true;
            }
            chosen = NeedsUpdate(receiver.models, values, time, threshold.At(receiver.distance), settings,
                                 &stationRefresh);
        }
        if (!chosen)
            continue;
        anyError = anyError || !stationRefresh;
        receiver.models.Add(values, time, stationRefresh);
        decision.stations.push_back(station);
    }
    decision.refresh = !decision.stations.empty() && !anyError;
    dataSet.own.Add(values, time, decision.refresh);
    dataSet.m_bySendNow = 0;
    return decision;
}

// Sends the UPDATE of the dataset behind the handler (handle, index, the
// record, then one byte 0) to the stations; the number reached.
std::uint32_t SendExtrapolatedUpdate(DuplicatedObject* object, const DataSetHandler* handler,
                                     const float (&values)[3], std::uint8_t sendNow, TimeValue time,
                                     const std::vector<DOHandle>& stations, bool refresh);

namespace ddl {

template <class K>
struct DataSetTraits<EDataSet<K>> {
    static constexpr const char* TypeName() { return K::kTypeName; }
    static constexpr auto Fields()
    {
        return std::make_tuple(MakeField(K::kNames[0], &EDataSet<K>::m_f0),
                               MakeField(K::kNames[1], &EDataSet<K>::m_f1),
                               MakeField(K::kNames[2], &EDataSet<K>::m_f2));
    }
};

// The handler of an extrapolated dataset: it writes the record, feeds the
// received samples to the models, and sends its updates itself, to the
// stations whose prediction drifted.
template <class K>
class DataSetHandlerOf<EDataSet<K>> : public DataSetHandler {
public:
    bool SendsByItself() const override { return true; }
    std::uint32_t SendByItself(DuplicatedObject* object, const void* dataSet, TimeValue time) override
    {
        auto& set = *static_cast<EDataSet<K>*>(const_cast<void*>(dataSet));
        std::uint8_t sendNow = set.m_bySendNow;
        SendDecision decision = DecideSend(object, set, object->GetDuplicationSet().GetHandles(), time);
        if (decision.stations.empty())
            return 0;
        float values[3];
        set.GetValues(values);
        return SendExtrapolatedUpdate(object, this, values, sendNow, time, decision.stations, decision.refresh);
    }
    bool Write(DuplicatedObject*, const void* dataSet, Message& message, std::uint32_t) override
    {
        const auto& set = *static_cast<const EDataSet<K>*>(dataSet);
        float values[3];
        set.GetValues(values);
        return WriteExtrapolated(message, DuplicatedObject::GetSessionTime(), set.m_bySendNow, values);
    }
    // Flag 1: the whole object arrives (created or moved here); its values
    // stand until the first update starts the models.
    bool Read(DuplicatedObject*, void* dataSet, Message& message, std::uint32_t flag) override
    {
        auto& set = *static_cast<EDataSet<K>*>(dataSet);
        TimeValue time = 0;
        std::uint8_t sendNow = 0;
        float values[3];
        if (!ReadExtrapolated(message, &time, &sendNow, values))
            return false;
        if (K::kAngles && !set.received.values[0].IsEmpty())
            for (int i = 0; i < 3; ++i)
                values[i] = UnwrapAngle(set.received.values[i].GetNewest(), values[i]);
        set.SetValues(values[0], values[1], values[2]);
        set.m_tSampleTime = time;
        if (flag == 1)
            set.received = ExtrapolationModels{};
        else
            set.received.Add(values, time, false);
        return true;
    }
    bool TraceMember(const void* dataSet, const char* name, String& out) const override
    {
        return TraceField(*static_cast<const EDataSet<K>*>(dataSet), name, out);
    }
};

}  // namespace ddl

}  // namespace net
