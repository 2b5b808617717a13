// The game's sounds, synthesised from the recipes of content/sounds.txt, the
// spoken names of the tracks, drivers and nicknames, and a short MIDI piece
// for the music player. Speech comes from the speech synthesiser; where it is
// missing a phrase becomes a short tone, so the build never depends on it.
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "car/parts/roster_names.h"
#include "sound/career_nicknames.h"
#include "contentgen/generators.h"
#include "contentgen/tracks.h"

namespace contentgen {

namespace {

constexpr int effectRate = 11025;
constexpr int engineRate = 22050;  // 2000 rpm plays at the loop's own pitch
constexpr int speechRate = 11025;
constexpr double pi = std::numbers::pi;

// Deterministic noise: the same content on every build.
class Noise {
public:
    // Folds the seed text into the starting state one character at a time, so the same text gives
    // the same noise and the order of the characters matters.
    explicit Noise(const std::string& seed)
    {
        for (char c : seed)
            state_ = (state_ ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        // The shifts in next() turn zero into zero, so a zero state would give the same value on
        // every call.
        if (!state_)
            state_ = 1;
    }
    // Steps the state by three shift-and-xor moves, then takes its top 53 bits, as many as a
    // double holds exactly. They are scaled to 0 up to 1 and stretched to the range from -1 up to,
    // but not including, 1.
    double next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<double>(state_ >> 11) / static_cast<double>(1ull << 53) * 2.0 - 1.0;
    }

private:
    std::uint64_t state_ = 1469598103934665603ull;
};

// One mono sound on its way to a file. The samples stay floating point until wavBytes rounds them
// to the given bits, with -1 to 1 as full scale.
struct Sound {
    int rate;
    int bits;  // 8 or 16
    std::vector<float> samples;
};

// Low byte first, as WAV wants, whatever the byte order of the machine: 36 becomes 24 00 00 00 in
// hex. The MIDI writer needs the opposite order and does not use this.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A canonical mono PCM WAV file.
std::vector<std::uint8_t> wavBytes(const Sound& sound)
{
    const std::uint32_t bytesPerSample = sound.bits / 8;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(sound.samples.size()) * bytesPerSample;
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes + 1);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its own field, the padding byte included, while the
    // data size further down leaves the padding out. Three 8-bit samples give 36 + 3 + 1 = 40
    // here, 3 there, and a file of 48 bytes.
    putU32(out, 36 + dataBytes + (dataBytes & 1));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putU32(out, 16);
    putU16(out, 1);
    putU16(out, 1);
    putU32(out, static_cast<std::uint32_t>(sound.rate));
    // With one channel a frame is a single sample, so the bytes per second are the rate times the
    // sample size: 11025 Hz at 16 bits gives 22050.
    putU32(out, static_cast<std::uint32_t>(sound.rate) * bytesPerSample);
    putU16(out, static_cast<std::uint16_t>(bytesPerSample));
    putU16(out, static_cast<std::uint16_t>(sound.bits));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putU32(out, dataBytes);
    for (float s : sound.samples) {
        // A sample past full scale is flattened here; without this it would wrap to the opposite
        // sign when narrowed to an integer.
        const float v = std::clamp(s, -1.0f, 1.0f);
        // 8-bit WAV samples are unsigned around 128, so -1, 0 and 1 become 1, 128 and 255. The
        // 16-bit ones are signed around zero.
        if (sound.bits == 8)
            out.push_back(static_cast<std::uint8_t>(std::lround(v * 127.0f) + 128));
        else
            putU16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0f))));
    }
    // RIFF chunks are padded to an even length.
    if (dataBytes & 1)
        out.push_back(0);
    return out;
}

// Scales the samples, up or down, so that the loudest reaches the peak. Silence is left as it is,
// since there is nothing to divide by.
void normalise(std::vector<float>& samples, float peak)
{
    float top = 0.0f;
    for (float s : samples)
        top = std::max(top, std::fabs(s));
    if (top > 0.0f)
        for (float& s : samples)
            s *= peak / top;
}

// Blends the tail into the head so the loop has no seam.
void closeLoop(std::vector<float>& samples, std::size_t fade)
{
    // At most a quarter of the sound is given up, so the head being blended and the tail it takes
    // from cannot overlap. Fewer than four samples are left untouched.
    fade = std::min(fade, samples.size() / 4);
    if (fade == 0)
        return;
    const std::size_t n = samples.size() - fade;
    for (std::size_t i = 0; i < fade; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(fade);
        // At i = 0 the head is wholly the old sample n, the one that followed the new last sample
        // n - 1, so the jump back to the start carries on where the end left off. By the end of
        // the fade the head is almost its old self.
        samples[i] = samples[i] * t + samples[n + i] * (1.0f - t);
    }
    // The blended tail goes, so the loop comes out shorter by the fade. Callers that need an exact
    // length must ask for more beforehand.
    samples.resize(n);
}

// A band of noise from two one-pole filters; the band may move.
std::vector<float> noiseBand(Noise& noise, int rate, double seconds, double low, double high, double sweep,
                             double decay)
{
    const std::size_t count = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(count);
    double lowState = 0.0, highState = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The sweep is in Hz per second and moves both edges. The floors keep the lower edge at 20
        // Hz or more and the upper at least 10 Hz above it, however far a downward sweep runs.
        const double lo = std::max(20.0, low + sweep * t);
        const double hi = std::max(lo + 10.0, high + sweep * t);
        // The filter weights follow from the edges, so they are worked out again for each sample
        // as the band moves.
        const double aHigh = 1.0 - std::exp(-2.0 * pi * hi / rate);
        const double aLow = 1.0 - std::exp(-2.0 * pi * lo / rate);
        const double x = noise.next();
        // The first filter removes what lies above the band. The second follows the slow part of
        // that result, and subtracting it removes what lies below.
        highState += aHigh * (x - highState);
        lowState += aLow * (highState - lowState);
        out[i] = static_cast<float>((highState - lowState) * std::exp(-decay * t));
    }
    return out;
}

// Builds a loop from harmonics of the firing rate, a decaying pulse per firing and some smoothed
// noise. base, power, rough and seconds are required: at() throws when one is missing, and
// generateSounds turns that into a failure of the row.
Sound engine(const std::map<std::string, std::string>& s, Noise& noise)
{
    const double base = std::stod(s.at("base"));
    const double power = std::stod(s.at("power"));
    const double rough = std::stod(s.at("rough"));
    // A whole number of firing periods, so the loop closes on itself.
    const double periods = std::max(1.0, std::round(std::stod(s.at("seconds")) * base));
    // The length follows from the rounded number of periods, not from the seconds asked for. A
    // base of 100 and 0.123 seconds make 12.3, so 12 periods and 12 * 22050 / 100 = 2646 samples.
    const std::size_t count = static_cast<std::size_t>(std::lround(periods * engineRate / base));
    Sound sound{engineRate, 16, std::vector<float>(count)};
    // One strength per firing, drawn before the samples so that it holds through the whole pulse.
    // At a rough of 1 it varies by up to 35 percent either way; the extra entry and the min below
    // keep the index in range.
    std::vector<double> jitter(static_cast<std::size_t>(periods) + 1);
    for (double& j : jitter)
        j = 1.0 + rough * 0.35 * noise.next();
    double filtered = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        // Phase counts firings: its whole part picks the strength of the firing and its fraction
        // says how far into the pulse the sample lies.
        const double phase = static_cast<double>(i) * base / engineRate;
        const double within = phase - std::floor(phase);
        const double cycle = jitter[std::min(jitter.size() - 1, static_cast<std::size_t>(phase))];
        double v = 0.0;
        // Power sets how fast the harmonics fade. At 1 the k-th has a weight of 1/k; at 0 the
        // tenth falls to 1/60, which sounds duller.
        for (int k = 1; k <= 10; ++k)
            v += std::sin(2.0 * pi * k * phase) / (k * (1.0 + (1.0 - power) * k * 0.5));
        // Each firing is a sharp pulse; the power loop fires harder.
        v += (0.6 + power) * cycle * std::exp(-within * (6.0 + 10.0 * (1.0 - power)));
        filtered += 0.3 * (noise.next() - filtered);
        v += rough * 0.25 * filtered * (0.5 + power);
        sound.samples[i] = static_cast<float>(v);
    }
    // Remove the pulse's offset so the loop sits on zero.
    double mean = 0.0;
    for (float v : sound.samples)
        mean += v;
    mean /= static_cast<double>(count);
    for (float& v : sound.samples)
        v -= static_cast<float>(mean);
    // Has to follow the removal of the mean, as shifting the samples afterwards would move the
    // peak off 0.8.
    normalise(sound.samples, 0.8f);
    return sound;
}

// The fallback covers a missing key only. Text that does not start with a number makes stod throw,
// which generateSounds reports against the row.
double number(const std::map<std::string, std::string>& s, const char* key, double fallback)
{
    const auto it = s.find(key);
    return it == s.end() ? fallback : std::stod(it->second);
}

Sound tone(const std::map<std::string, std::string>& s, int rate)
{
    const double freq = number(s, "freq", 1000.0);
    const double seconds = number(s, "seconds", 0.1);
    const double decay = number(s, "decay", 0.0);
    const double sweep = number(s, "sweep", 0.0);
    const int harmonics = static_cast<int>(number(s, "harmonics", 1.0));
    Sound sound{rate, 16, std::vector<float>(static_cast<std::size_t>(seconds * rate))};
    double phase = 0.0;
    for (std::size_t i = 0; i < sound.samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // Phase is summed in cycles, sample by sample. Multiplying the swept frequency by the time
        // instead would make the pitch move at twice the sweep.
        phase += std::max(20.0, freq + sweep * t) / rate;
        double v = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            v += std::sin(2.0 * pi * k * phase) / k;
        // A ramp over the first 1/400 of a second, 2.5 ms, so the sound does not start with a
        // click.
        const double attack = std::min(1.0, t * 400.0);
        sound.samples[i] = static_cast<float>(v * attack * std::exp(-decay * t));
    }
    normalise(sound.samples, 0.7f);
    return sound;
}

Sound impact(const std::map<std::string, std::string>& s, Noise& noise)
{
    const double thump = number(s, "thump", 100.0);
    const double seconds = number(s, "seconds", 0.3);
    // Both decays are divided by the length, so a short impact and a long one die away alike: at
    // the end the noise is down to exp(-12) and the thump below to exp(-8).
    Sound sound{effectRate, 16, noiseBand(noise, effectRate, seconds, thump, thump * 8.0, 0.0, 12.0 / seconds)};
    for (std::size_t i = 0; i < sound.samples.size(); ++i) {
        const double t = static_cast<double>(i) / effectRate;
        sound.samples[i] += static_cast<float>(1.5 * std::sin(2.0 * pi * thump * t) * std::exp(-t * 8.0 / seconds));
    }
    normalise(sound.samples, 0.9f);
    return sound;
}

Sound crowd(const std::map<std::string, std::string>& s, Noise& noise)
{
    const double seconds = number(s, "seconds", 3.0);
    // The extra half second is what closeLoop uses up. For 3 seconds, 38587 samples less a fade of
    // 5512 leave 33075, exactly 3 seconds.
    Sound sound{effectRate, 16, noiseBand(noise, effectRate, seconds + 0.5, 400.0, 3000.0, 0.0, 0.0)};
    // Voices rise and fall at their own slow rates.
    for (std::size_t i = 0; i < sound.samples.size(); ++i) {
        const double t = static_cast<double>(i) / effectRate;
        // Stays between 0.4 and 1. It is applied before the loop is closed, so the step in the
        // swell between end and start is blended away too.
        const double swell = 0.7 + 0.2 * std::sin(2.0 * pi * 0.7 * t) + 0.1 * std::sin(2.0 * pi * 2.3 * t + 1.0);
        sound.samples[i] *= static_cast<float>(swell);
    }
    closeLoop(sound.samples, effectRate / 2);
    normalise(sound.samples, 0.7f);
    return sound;
}

Sound music(const std::map<std::string, std::string>& s)
{
    const int root = static_cast<int>(number(s, "root", 48.0));
    const double seconds = number(s, "seconds", 6.0);
    Sound sound{effectRate, 16, std::vector<float>(static_cast<std::size_t>(seconds * effectRate))};
    // Four bars: I, VI, IV, V, a plucked chord and a bass note each.
    static const int chords[4][3] = {{0, 4, 7}, {-3, 0, 4}, {-7, -3, 0}, {-5, -1, 2}};
    // Rounds down, so up to three samples at the very end stay silent.
    const std::size_t bar = sound.samples.size() / 4;
    for (int c = 0; c < 4; ++c) {
        for (std::size_t i = 0; i < bar; ++i) {
            // Time starts again with each bar, which is what plucks the chord and the bass afresh.
            const double t = static_cast<double>(i) / effectRate;
            double v = 0.0;
            for (int n : chords[c]) {
                // Note numbers are MIDI's, with 69 as 440 Hz. The chord sounds an octave above the
                // root: 48 gives note 60, about 262 Hz, while the bass stays on 48.
                const double f = 440.0 * std::pow(2.0, (root + 12 + n - 69) / 12.0);
                v += std::sin(2.0 * pi * f * t) * std::exp(-t * 1.5);
            }
            const double bass = 440.0 * std::pow(2.0, (root + chords[c][0] - 69) / 12.0);
            v += 0.8 * std::sin(2.0 * pi * bass * t) * std::exp(-t * 0.8);
            // Sixteen beats in the piece make four to a bar; at 6 seconds one falls every 0.375
            // seconds.
            const double beat = std::fmod(t, seconds / 16.0);
            v += 0.3 * std::sin(2.0 * pi * 60.0 * beat) * std::exp(-beat * 40.0);
            sound.samples[c * bar + i] = static_cast<float>(v);
        }
    }
    normalise(sound.samples, 0.6f);
    return sound;
}

// ---- speech -----------------------------------------------------------------------

std::vector<short>* speechTarget;

// The synthesiser hands over a phrase in pieces, which are appended to the buffer that say() has
// set. Returning 0 lets it go on.
int collectSpeech(short* wav, int count, espeak_EVENT*)
{
    if (wav && count > 0 && speechTarget)
        speechTarget->insert(speechTarget->end(), wav, wav + count);
    return 0;
}

// The synthesiser starts once a process: started again after a terminate, it
// never finishes a phrase.
class Speaker {
public:
    Speaker()
    {
        // The static keeps the rate from the first start, so a second Speaker reuses it and does
        // not start the synthesiser again. A rate of zero or less counts as missing.
        static const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        rate_ = rate;
        ready_ = rate_ > 0 && espeak_SetVoiceByName("en") == EE_OK;
        if (ready_) {
            espeak_SetSynthCallback(collectSpeech);
            espeak_SetParameter(espeakRATE, 165, 0);
        }
    }

    // The phrase at the speech rate, 8-bit; a short tone when the synthesiser is missing.
    Sound say(const std::string& text)
    {
        Sound sound{speechRate, 8, {}};
        // A phrase is spoken once a process: the synthesiser carries state from
        // one phrase to the next, so speaking it again could give other bytes.
        static std::map<std::string, std::vector<short>> spoken;
        auto known = spoken.find(text);
        std::vector<short> raw = known != spoken.end() ? known->second : std::vector<short>{};
        if (ready_ && known == spoken.end()) {
            speechTarget = &raw;
            // Synchronous output: the phrase is whole when this returns.
            espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
            speechTarget = nullptr;
            // An empty result is remembered as well, so a phrase that gave no samples is not tried
            // again and gets the tone each time.
            spoken.emplace(text, raw);
        }
        if (raw.empty()) {
            // Longer phrases get longer tones: the five letters of "ready" last 0.4 seconds.
            const double seconds = 0.25 + 0.03 * static_cast<double>(text.size());
            for (int i = 0; i < static_cast<int>(seconds * speechRate); ++i)
                sound.samples.push_back(
                    static_cast<float>(0.4 * std::sin(2.0 * pi * 330.0 * i / speechRate)));
            return sound;
        }
        // Down to the speech rate by averaging.
        const double step = static_cast<double>(rate_) / speechRate;
        // The position is fractional, so rates that do not divide evenly work too. At 22050 Hz the
        // step is 2 and each pair of samples becomes one; a remainder shorter than a step is
        // dropped.
        for (double at = 0.0; at + step <= static_cast<double>(raw.size()); at += step) {
            double sum = 0.0;
            int n = 0;
            for (std::size_t i = static_cast<std::size_t>(at); i < static_cast<std::size_t>(at + step); ++i, ++n)
                sum += raw[i];
            sound.samples.push_back(static_cast<float>(n ? sum / n / 32768.0 : 0.0));
        }
        normalise(sound.samples, 0.9f);
        return sound;
    }

private:
    int rate_ = 0;
    bool ready_ = false;
};

// ---- the MIDI piece ----------------------------------------------------------------

void putVariable(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Room for four groups of seven bits, so v must stay below 2^28. The largest delta in the
    // theme is 88.
    std::uint8_t bytes[4];
    int n = 0;
    do {
        bytes[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v);
    // The groups were collected lowest first and go out highest first, with the top bit set on all
    // but the last. 200 becomes 81 48 in hex.
    while (n-- > 0)
        out.push_back(static_cast<std::uint8_t>(bytes[n] | (n ? 0x80 : 0)));
}

// A format-0 Standard MIDI File: eight bars of a chord progression with a melody.
std::vector<std::uint8_t> themeMidi()
{
    constexpr int ticks = 96;  // per quarter note
    std::vector<std::uint8_t> track;
    auto event = [&](std::uint32_t delta, std::initializer_list<std::uint8_t> bytes) {
        putVariable(track, delta);
        track.insert(track.end(), bytes);
    };
    event(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 120 beats a minute
    event(0, {0xC0, 30});                            // channel 0: a driven guitar
    event(0, {0xC1, 33});                            // channel 1: a bass
    static const int roots[8] = {45, 41, 48, 43, 45, 41, 43, 40};
    static const int melody[8][4] = {{69, 72, 76, 72}, {69, 72, 77, 72}, {72, 76, 79, 76}, {71, 74, 79, 74},
                                     {69, 72, 76, 81}, {77, 76, 72, 69}, {74, 71, 67, 71}, {76, 75, 76, 0}};
    for (int bar = 0; bar < 8; ++bar) {
        const std::uint8_t root = static_cast<std::uint8_t>(roots[bar]);
        for (int beat = 0; beat < 4; ++beat) {
            const std::uint8_t note = static_cast<std::uint8_t>(melody[bar][beat]);
            event(0, {0x91, root, 90});
            if (note)
                event(0, {0x90, note, 100});
            // The wait sits on the bass note, which every beat has, so a beat with no melody note
            // keeps its length. These 88 ticks and the 8 below make up the 96 of a quarter note.
            event(ticks - 8, {0x81, root, 0});
            if (note)
                event(0, {0x80, note, 0});
            event(8, {0xB0, 123, 0});  // nothing hangs over the beat
        }
    }
    event(0, {0xFF, 0x2F, 0x00});
    // MIDI numbers are high byte first. The header gives format 0, one track and the ticks per
    // quarter note, whose high byte is fixed at 0, so ticks has to fit in one byte. The track was
    // built separately because its length comes before it.
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, ticks, 'M', 'T', 'r', 'k'};
    const std::uint32_t size = static_cast<std::uint32_t>(track.size());
    out.insert(out.end(), {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                           static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

}  // namespace

void generateSounds(Context& context)
{
    Speaker speaker;
    for (const TableRow& row : readTable(context.content / "sounds.txt")) {
        const std::string& path = row.text(0);
        const std::string& kind = row.text(1);
        const auto settings = row.settings(2);
        // Seeded by the output path, so adding or moving rows leaves the noise of the others
        // unchanged.
        Noise noise(path);
        Sound sound;
        try {
            if (kind == "engine") {
                sound = engine(settings, noise);
            } else if (kind == "noise") {
                const int rate = static_cast<int>(number(settings, "rate", effectRate));
                sound = {rate, 16,
                         noiseBand(noise, rate, number(settings, "seconds", 1.0), number(settings, "low", 200.0),
                                   number(settings, "high", 2000.0), number(settings, "sweep", 0.0),
                                   number(settings, "decay", 0.0))};
                // The key alone turns looping on; its value is not read. The fade takes a tenth of
                // a second off the length asked for.
                if (settings.count("loop"))
                    closeLoop(sound.samples, static_cast<std::size_t>(rate / 10));
                normalise(sound.samples, 0.7f);
            } else if (kind == "tone") {
                sound = tone(settings, static_cast<int>(number(settings, "rate", effectRate)));
            } else if (kind == "impact") {
                sound = impact(settings, noise);
            } else if (kind == "crowd") {
                sound = crowd(settings, noise);
            } else if (kind == "music") {
                sound = music(settings);
            } else if (kind == "speech") {
                sound = speaker.say(settings.count("text") ? settings.at("text") : std::string("ready"));
            } else {
                row.fail("unknown kind of sound \"" + kind + "\"");
            }
        } catch (const std::out_of_range&) {
            row.fail("a setting of the " + kind + " sound is missing");
        } catch (const std::invalid_argument&) {
            row.fail("a setting of the " + kind + " sound is not a number");
        }
        context.out.write(path, wavBytes(sound));
    }
    const std::vector<Track> tracks = readTracks(context);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        char path[64];
        // Track files count from 1, while the driver and nickname files below count from 0, so
        // changing the order of any of these lists changes which name a file holds.
        std::snprintf(path, sizeof path, "sounds/tracks/track%02zu.wav", i + 1);
        context.out.write(path, wavBytes(speaker.say(tracks[i].key)));
    }
    // The roster's names, as the screens print them.
    for (int driver = 0; driver < rosterNameCount; ++driver) {
        char path[64];
        std::snprintf(path, sizeof path, "sounds/drivers/driver%03d.wav", driver);
        context.out.write(path, wavBytes(speaker.say(rosterNames[driver].name)));
    }
    // The career's nicknames, as the driver create page offers them.
    for (int i = 0; i < careerNicknameCount; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "sounds/DriverNick/nick%02d.wav", i);
        context.out.write(path, wavBytes(speaker.say(careerNicknames[i])));
    }
    context.out.write("music/theme.mid", themeMidi());
}

}  // namespace contentgen
