#include "render/plan/PhoneTiming.h"

#include "phones/Text.h"
#include "render/plan/Fitting.h"
#include "render/plan/StepGrid.h"
#include "render/take/TakeRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qo {

const std::array<PhoneDuration, kPhoneCount> phoneDurations{{
    {240, 100}, // AA
    {230, 80}, // AE
    {140, 60}, // AH
    {240, 100}, // AO
    {260, 100}, // AW
    {250, 150}, // AY
    {85, 60}, // B
    {70, 50}, // CH
    {75, 50}, // D
    {50, 30}, // DH
    {150, 70}, // EH
    {180, 80}, // ER
    {190, 100}, // EY
    {100, 80}, // F
    {80, 60}, // G
    {80, 20}, // HH
    {135, 40}, // IH
    {155, 55}, // IY
    {70, 50}, // JH
    {80, 60}, // K
    {80, 40}, // L
    {70, 60}, // M
    {60, 50}, // N
    {95, 60}, // NG
    {220, 80}, // OW
    {280, 150}, // OY
    {90, 50}, // P
    {80, 30}, // R
    {105, 60}, // S
    {105, 80}, // SH
    {75, 50}, // T
    {90, 60}, // TH
    {160, 60}, // UH
    {210, 70}, // UW
    {60, 40}, // V
    {80, 60}, // W
    {80, 40}, // Y
    {75, 40}, // Z
    {70, 40}, // ZH
}};

namespace {

constexpr std::int64_t kNoEarlier = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kNoLater = std::numeric_limits<std::int64_t>::max();

std::int64_t minSamples(Ph ph, double sampleRate)
{
    return msToSamples(phoneDurations[static_cast<std::size_t>(ph)].minMs, sampleRate);
}

/// A consonant's typical duration; a vowel in an unstressed syllable is
/// pulled most of the way to its minimum.
std::int64_t typicalSamples(Ph ph, bool stressed, double sampleRate)
{
    const PhoneDuration& d = phoneDurations[static_cast<std::size_t>(ph)];
    double ms = d.typicalMs;
    if (isVowel(ph) && !stressed)
        ms = d.minMs + 0.6 * (d.typicalMs - d.minMs);
    return msToSamples(ms, sampleRate);
}

struct Cluster {
    std::vector<Ph> phones;
    std::vector<std::int64_t> durations;

    std::int64_t total() const
    {
        std::int64_t sum = 0;
        for (const std::int64_t d : durations)
            sum += d;
        return sum;
    }
};

Cluster cluster(const std::vector<Phone>& phones, std::size_t from, std::size_t to, bool stressed,
                double sampleRate)
{
    Cluster c;
    for (std::size_t i = from; i < to; ++i) {
        c.phones.push_back(phones[i].ph);
        c.durations.push_back(typicalSamples(phones[i].ph, stressed, sampleRate));
    }
    return c;
}

} // namespace

std::vector<std::int64_t> fitDurations(double sampleRate, const std::vector<Ph>& phones,
                                       const std::vector<std::int64_t>& durations, std::int64_t target)
{
    std::int64_t total = 0;
    for (const std::int64_t d : durations)
        total += d;
    if (total <= target || total == 0)
        return durations;

    std::vector<std::int64_t> mins;
    std::int64_t minTotal = 0;
    for (const Ph ph : phones) {
        mins.push_back(minSamples(ph, sampleRate));
        minTotal += mins.back();
    }

    std::vector<std::int64_t> fitted(durations.size());
    if (target > minTotal) {
        // Shrink the part above each minimum in proportion. Multiplied
        // before dividing, so an exact half share rounds up as it should.
        const auto room = static_cast<double>(target - minTotal);
        const auto excess = static_cast<double>(total - minTotal);
        for (std::size_t i = 0; i < durations.size(); ++i)
            fitted[i] = mins[i] + static_cast<std::int64_t>(
                                      std::floor(static_cast<double>(durations[i] - mins[i]) * room / excess + 0.5));
    } else {
        // Below the minimums every phone scales alike, but a phone shorter
        // than 30 % of its minimum is no longer heard as itself.
        const double scale =
            minTotal > 0 ? std::max(static_cast<double>(target) / static_cast<double>(minTotal), 0.3) : 0.3;
        for (std::size_t i = 0; i < durations.size(); ++i)
            fitted[i] = static_cast<std::int64_t>(std::floor(static_cast<double>(mins[i]) * scale + 0.5));
    }
    return fitted;
}

std::vector<TimedPhone> timePhones(const double& sampleRate, const std::vector<Syllable>& syllables,
                                   const LinePlacement& placement, std::int32_t offsetTicks,
                                   const PlannedLine& timing, std::int32_t syllableBase, std::int32_t wordBase,
                                   std::int64_t previousEnd, std::int64_t nextStart,
                                   const std::function<double(std::int32_t)>& pitchOf)
{
    const double sr = sampleRate;
    const double tps = ticksPerSlot(placement.slotsPerBar);
    const std::int64_t delay = msToSamples(timing.delayMs, sr);
    // Ends of syllables are not swung, only their starts.
    const auto atStep = [&](std::int64_t step) {
        return ticksToSamples(static_cast<double>(step) * tps + offsetTicks, sr, timing.bpm) + delay;
    };

    const std::vector<std::int64_t> starts =
        stepStartSamples(sr, placement, offsetTicks, timing.bpm, timing.swing, timing.delayMs);
    const std::size_t m = placement.syllables.size();

    const std::int64_t nextGap = msToSamples(15.0, sr);
    const std::int64_t endGap = msToSamples(10.0, sr);
    const std::int64_t firstPreroll = msToSamples(250.0, sr);
    const std::int64_t maxLead = msToSamples(60.0, sr);
    const std::int64_t shortestVowel = msToSamples(20.0, sr);

    std::vector<TimedPhone> out;
    std::int64_t prevEnd = previousEnd;
    for (std::size_t k = 0; k < m; ++k) {
        const PlacedSyllable& placed = placement.syllables[k];
        const Syllable& syl = syllables[static_cast<std::size_t>(placed.syllable)];
        const bool last = k + 1 == m;
        const bool first = k == 0;
        const std::int64_t start = starts[k];
        const std::int64_t end = atStep(static_cast<std::int64_t>(placed.step) + placed.steps);

        // A syllable sounds for the gate's share of its steps, but never past
        // two steps (three at the line's end or before a pause).
        const std::int64_t holdSteps = (last || syl.pauseAfter.has_value()) ? 3 : 2;
        std::int64_t vowelEnd =
            std::min(atStep(placed.step + holdSteps),
                     start + static_cast<std::int64_t>(
                                 std::floor(static_cast<double>(end - start) * timing.gate + 0.5)));
        if (const auto hold = timing.holds.find(placed.syllable); hold != timing.holds.end()) {
            const std::int64_t h = hold->second < 1 ? 1 : std::min(hold->second, placed.steps);
            vowelEnd = atStep(placed.step + h);
        }

        std::int64_t nextLimit = kNoLater;
        if (!last)
            nextLimit = starts[k + 1] - nextGap;
        else if (nextStart != kNoLater)
            nextLimit = nextStart - endGap;

        const bool accent = syl.stress != 0;
        const double f0 = pitchOf(placed.syllable);
        if (syl.phones.empty())
            continue;
        const auto nucleus = static_cast<std::size_t>(syl.nucleus);
        const Ph vowel = syl.phones[nucleus].ph;

        // Onset: packed before the vowel, with at most 60 ms of it (by the
        // feel) after the step, and no further back than half the distance
        // to the previous syllable or the previous phone's end.
        Cluster onset = cluster(syl.phones, 0, nucleus, accent, sr);
        std::int64_t total = onset.total();
        const auto leadOf = [&](std::int64_t t) {
            return std::min(maxLead, static_cast<std::int64_t>(std::floor(static_cast<double>(t) * timing.feel + 0.5)));
        };
        std::int64_t lead = leadOf(total);
        const std::int64_t preroll = first ? firstPreroll : start - starts[k - 1];
        std::int64_t room = preroll / 2;
        if (prevEnd != kNoEarlier)
            room = std::min(room, start - prevEnd);
        if (total - lead > room) {
            onset.durations = fitDurations(sr, onset.phones, onset.durations, room + lead);
            total = onset.total();
            lead = leadOf(total);
        }
        const std::int64_t vowelStart = start + lead;

        const std::int64_t minVowel = minSamples(vowel, sr);
        vowelEnd = std::min(std::max(vowelEnd, vowelStart + minVowel), nextLimit);

        Cluster coda = cluster(syl.phones, nucleus + 1, syl.phones.size(), accent, sr);
        std::int64_t codaTotal = coda.total();
        if (vowelEnd - codaTotal - vowelStart < minVowel) {
            coda.durations = fitDurations(sr, coda.phones, coda.durations,
                                          std::max<std::int64_t>(vowelEnd - minVowel - vowelStart, 0));
            codaTotal = coda.total();
        }

        const auto emit = [&](Ph ph, std::int64_t from, std::int64_t to) {
            TimedPhone p;
            p.ph = ph;
            p.start = from;
            p.end = to;
            p.accent = accent;
            p.f0 = f0;
            p.syllable = syllableBase + placed.syllable;
            p.word = wordBase + syl.word;
            p.lastSyllable = last;
            p.firstSyllable = first;
            p.vowel = isVowel(ph);
            out.push_back(p);
        };
        std::int64_t t = vowelStart - total;
        for (std::size_t i = 0; i < onset.phones.size(); ++i) {
            emit(onset.phones[i], t, t + onset.durations[i]);
            t += onset.durations[i];
        }
        t = std::max(vowelStart + shortestVowel, vowelEnd - codaTotal);
        emit(vowel, vowelStart, t);
        for (std::size_t i = 0; i < coda.phones.size(); ++i) {
            emit(coda.phones[i], t, t + coda.durations[i]);
            t += coda.durations[i];
        }
        prevEnd = t;
    }

    // When an onset could not be shrunk enough it overlaps the syllable
    // before; the engines search the list by start, so keep it in order.
    std::stable_sort(out.begin(), out.end(),
                     [](const TimedPhone& a, const TimedPhone& b) { return a.start < b.start; });
    return out;
}

double noteToHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

std::int32_t hashLineText(const std::string& text)
{
    std::uint32_t h = 0;
    for (const char32_t c : utf8ToCodePoints(text)) {
        if (c < 0x10000) {
            h = h * 31u + static_cast<std::uint32_t>(c);
        } else {
            // Hashed as its UTF-16 surrogate pair, high unit first.
            h = h * 31u + (0xD800u + ((static_cast<std::uint32_t>(c) - 0x10000u) >> 10));
            h = h * 31u + (0xDC00u + (static_cast<std::uint32_t>(c) & 0x3FFu));
        }
    }
    return static_cast<std::int32_t>(h);
}

} // namespace qo
