/*
 * Turns one word's timed phones into phoneme text, has it spoken, and cuts the audio into pieces
 * placed on the phones' time axis. renderEspeakGroup splits the word into calls short enough for
 * the library, and speakCall takes each through synthesis, resampling, trace parsing and cutting.
 * The trace tells cutEspeakWord where each phoneme was spoken; vowel events are paired in order
 * with the word's syllables. Only vowels are fitted to their timed length, while the consonants
 * around them keep the spoken pace. Audio and event positions must both be at the render rate
 * before the cut.
 */
#include "voices/EspeakTrace.h"

#include "dsp/Dsp.h"
#include "dsp/RenderCancel.h"
#include "phones/Text.h"
#include "voices/EspeakEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>

namespace qo {

namespace {

/// Eleven words a minute more than eSpeak's default: brisk, so that the
/// library's vowels are mostly shortened into their timed lengths.
constexpr int kSpeakingRate = 190;

struct SyllableRun {
    std::size_t first = 0;
    std::size_t count = 0;
    /// Index of the vowel phone within the run, or -1.
    int vowel = -1;
};

// Splits the group wherever the syllable number changes between neighbours: syllables 4 4 4 5 5
// give runs starting at 0 and 3 with counts 3 and 2. Where a run holds several vowels, the first
// one is recorded.
std::vector<SyllableRun> syllableRuns(const std::vector<TimedPhone>& group)
{
    std::vector<SyllableRun> runs;
    for (std::size_t i = 0; i < group.size(); ++i) {
        if (runs.empty() || group[i].syllable != group[runs.back().first].syllable)
            runs.push_back({i, 0, -1});
        auto& run = runs.back();
        if (run.vowel < 0 && group[i].vowel)
            run.vowel = static_cast<int>(run.count);
        ++run.count;
    }
    return runs;
}

std::int64_t clampTo(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::min(std::max(v, lo), hi); }

// Copies the half-open range [from, to); the caller must have clamped both ends to the audio, in
// order.
void appendSlice(std::vector<float>& out, const std::vector<float>& audio, std::int64_t from, std::int64_t to)
{
    out.insert(out.end(), audio.begin() + from, audio.begin() + to);
}

/// A phone's mnemonic, after a stress mark when it is an accented vowel.
std::string phoneText(const TimedPhone& p)
{
    const std::string mark = p.vowel && p.accent ? "'" : "";
    const auto& reduced = espeakReducedMnemonics();
    const auto r = reduced.find(p.ph);
    if (p.vowel && !p.accent && r != reduced.end())
        return mark + r->second;
    return mark + espeakMnemonics().at(p.ph);
}

} // namespace

std::string espeakPhonemes(const std::vector<TimedPhone>& phones)
{
    std::string text;
    for (const auto& p : phones)
        text += phoneText(p);
    return text;
}

// Packs whole syllables into as few calls as their order allows, cutting inside a syllable only
// when it exceeds the limit alone. If the limit were 10, syllables of 6, 3 and 4 characters would
// give calls of 9 and 4. The brackets speakCall adds are not counted.
std::vector<std::vector<TimedPhone>> espeakCalls(const std::vector<TimedPhone>& group)
{
    std::vector<std::size_t> lengths;
    lengths.reserve(group.size());
    std::size_t total = 0;
    for (const auto& p : group) {
        lengths.push_back(phoneText(p).size());
        total += lengths.back();
    }
    if (total <= kEspeakMaxCallText)
        return {group};

    std::vector<std::vector<TimedPhone>> calls;
    std::vector<TimedPhone> call;
    std::size_t used = 0;
    const auto flush = [&] {
        if (!call.empty())
            calls.push_back(std::move(call));
        // A moved-from vector has unspecified contents, so it is cleared before being filled
        // again.
        call.clear();
        used = 0;
    };
    const auto add = [&](std::size_t i) {
        call.push_back(group[i]);
        used += lengths[i];
    };
    for (const auto& run : syllableRuns(group)) {
        std::size_t runLength = 0;
        for (std::size_t i = run.first; i < run.first + run.count; ++i)
            runLength += lengths[i];
        if (runLength <= kEspeakMaxCallText) {
            if (used + runLength > kEspeakMaxCallText)
                flush();
            for (std::size_t i = run.first; i < run.first + run.count; ++i)
                add(i);
            continue;
        }
        // A syllable that no call can hold whole (a long run of consonants)
        // is cut between phones; no phone's text comes near the limit.
        flush();
        for (std::size_t i = run.first; i < run.first + run.count; ++i) {
            if (used + lengths[i] > kEspeakMaxCallText)
                flush();
            add(i);
        }
    }
    flush();
    return calls;
}

bool isEspeakVowel(const std::string& name)
{
    // Leading stress marks are skipped, so "'aI" is judged by its "a". A name made only of marks
    // is no vowel.
    const auto first = name.find_first_not_of("',");
    return first != std::string::npos && std::strchr("@3aAeEiIoOuUV0", name[first]) != nullptr;
}

std::vector<EspeakEvent> parseEspeakTrace(const std::string& trace, double scale)
{
    std::vector<EspeakEvent> events;
    for (const auto& line : splitLines(trace)) {
        const auto fields = split(line, ' ');
        // Names starting with an underscore are dropped, so they neither count as consonants nor
        // end a vowel in cutEspeakWord.
        if (fields.size() != 2 || fields[0].empty() || fields[0][0] == '_')
            continue;
        const long long p = std::stoll(fields[1]);
        // Converts from the library's rate to the render's, rounding to the nearest sample: at a
        // scale of 2, position 1000 becomes 2000.
        events.push_back({fields[0], static_cast<std::int32_t>(std::floor(static_cast<double>(p) * scale + 0.5))});
    }
    return events;
}

std::vector<Rendered> cutEspeakWord(const std::vector<TimedPhone>& group, const std::vector<float>& audio,
                                    const std::vector<EspeakEvent>& events, double sampleRate)
{
    const auto n = static_cast<std::int64_t>(audio.size());
    std::vector<std::size_t> vowels;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (isEspeakVowel(events[i].name))
            vowels.push_back(i);
    const auto runs = syllableRuns(group);

    std::vector<Rendered> pieces;
    // Pairing vowel events with syllables by index only works when there are equally many of both.
    if (vowels.size() != runs.size()) {
        // The library spoke more or fewer vowels than the word holds: place
        // the word as spoken, its first vowel on the first vowel phone.
        const auto anchor = std::find_if(group.begin(), group.end(), [](const TimedPhone& p) { return p.vowel; });
        const std::int64_t anchorStart = (anchor != group.end() ? *anchor : group.front()).start;
        const std::int64_t offset = vowels.empty() ? 0 : events[vowels.front()].position;
        // With the vowel phone at 10000 and the first vowel spoken at sample 1500, the piece
        // starts at 8500, which puts that vowel on its time.
        pieces.push_back({anchorStart - offset, fadeEdges(audio)});
        return pieces;
    }

    const auto r30 = static_cast<std::int64_t>(std::floor(sampleRate * 0.03 + 0.5));
    const std::int64_t tenMs = static_cast<std::int64_t>(sampleRate) / 100;
    const auto position = [&events](std::int64_t i) -> std::int64_t {
        return events[static_cast<std::size_t>(i)].position;
    };
    for (std::size_t c = 0; c < runs.size(); ++c) {
        const auto& run = runs[c];
        if (run.vowel < 0)
            continue;
        const std::int64_t vi = run.vowel;
        const auto ve = static_cast<std::int64_t>(vowels[c]);
        const std::int64_t vowelPos = position(ve);

        // Onset: back from the vowel over one event per consonant, unless that
        // reaches past the start or into an earlier vowel; else 30 ms.
        std::int64_t start = std::min(vowelPos, std::max<std::int64_t>(vowelPos - r30, 0));
        // With two consonants before the vowel and the vowel at event 5, events 3 and 4 must both
        // be non-vowels; the onset then starts at event 3.
        if (vi > 0 && ve - vi >= 0) {
            bool clean = true;
            for (std::int64_t e = ve - vi; e < ve; ++e)
                clean = clean && !isEspeakVowel(events[static_cast<std::size_t>(e)].name);
            if (clean)
                start = std::min(vowelPos, position(ve - vi));
        }

        // The furthest this syllable may reach: the next syllable's onset.
        std::int64_t bound = n;
        if (c + 1 < runs.size()) {
            const auto nve = static_cast<std::int64_t>(vowels[c + 1]);
            const std::int64_t nvi = runs[c + 1].vowel;
            // The next syllable's consonants are counted back only if they begin after this
            // vowel's event; otherwise the next vowel itself is the limit.
            bound = (nvi > 0 && nve - nvi > ve) ? position(nve - nvi) : position(nve);
        }
        const std::int64_t vowelEnd =
            ve + 1 < static_cast<std::int64_t>(events.size()) ? std::min(bound, position(ve + 1)) : bound;
        // A vowel with no length leaves nothing to fit, so the syllable gives no piece.
        if (vowelEnd <= vowelPos)
            continue;

        const TimedPhone& vowelPhone = group[run.first + static_cast<std::size_t>(vi)];
        const TimedPhone& lastPhone = group[run.first + run.count - 1];

        // Event positions can lie outside the resampled audio. Each end is clamped with its own
        // start as the lower limit, so no range runs backwards.
        const std::int64_t ob = clampTo(start, 0, n);
        const std::int64_t oe = clampTo(vowelPos, ob, n);
        const std::int64_t vb = clampTo(vowelPos, 0, n);
        const std::int64_t vend = clampTo(vowelEnd, vb, n);
        const std::vector<float> vowel(audio.begin() + vb, audio.begin() + vend);
        const auto fitted =
            dsp::fitLength(vowel, static_cast<int>(vowelPhone.end - vowelPhone.start), sampleRate);

        const std::int64_t codaLen = std::max<std::int64_t>(lastPhone.end - vowelPhone.end, 0);
        // The coda gets its timed length plus 10 ms, but stops at the next onset so that no
        // consonant is heard twice. At 44100 Hz, a vowel end of 5000 and a coda of 2000 reach
        // 7441, or 7000 if the bound lies there.
        const std::int64_t codaEnd = std::max(vowelEnd, std::min(bound, vowelEnd + tenMs + codaLen));
        const std::int64_t cb = clampTo(vowelEnd, 0, n);
        const std::int64_t ce = clampTo(codaEnd, cb, n);

        std::vector<float> samples;
        samples.reserve(static_cast<std::size_t>((oe - ob) + static_cast<std::int64_t>(fitted.size()) + (ce - cb)));
        appendSlice(samples, audio, ob, oe);
        samples.insert(samples.end(), fitted.begin(), fitted.end());
        appendSlice(samples, audio, cb, ce);
        // The onset is placed before the vowel's timed start, not on it: 1200 onset samples and a
        // vowel at 20000 start the piece at 18800. It may overlap the previous piece, and
        // EspeakEngine::mix sums the two.
        pieces.push_back({vowelPhone.start - (oe - ob), fadeEdges(std::move(samples))});
    }
    return pieces;
}

namespace {

/// One library call: the phones spoken in one go, cut and placed.
std::vector<Rendered> speakCall(const std::vector<TimedPhone>& phones, const std::string& voiceName, int pitch,
                                double sampleRate)
{
    const std::string text = "[[" + espeakPhonemes(phones) + "]]";
    const auto spoken = EspeakEngine::synthesise(voiceName, text, kSpeakingRate, pitch, 0);
    if (!spoken)
        return {};
    // The library has already started by now, so this only reads back its stored rate.
    const int libraryRate = EspeakEngine::ensureInitialised();
    if (libraryRate <= 0)
        return {};
    const auto audio = dsp::resample(spoken->samples, libraryRate, static_cast<int>(sampleRate));
    const auto events = parseEspeakTrace(spoken->trace, sampleRate / libraryRate);
    return cutEspeakWord(phones, audio, events, sampleRate);
}

} // namespace

std::vector<Rendered> renderEspeakGroup(const std::vector<TimedPhone>& group, const std::string& voiceName, int pitch,
                                        double sampleRate)
{
    const auto calls = espeakCalls(group);
    std::vector<Rendered> pieces;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // The first call needs no check, as EspeakEngine::render makes one before each group. On
        // cancellation the pieces made so far are returned.
        if (i > 0 && renderCancelled())
            break;
        auto own = speakCall(calls[i], voiceName, pitch, sampleRate);
        pieces.insert(pieces.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    }
    return pieces;
}

std::vector<float> fadeEdges(std::vector<float> samples)
{
    const std::size_t size = samples.size();
    // A quarter of the length at most, so the two ramps never meet: 200 samples fade over 50, and
    // 1000 over 96. Below 4 samples n is 0 and the audio is left unchanged.
    const std::size_t n = std::min<std::size_t>(size / 4, 96);
    for (std::size_t i = 0; i < n; ++i) {
        const float g = static_cast<float>(i) / static_cast<float>(n);
        samples[i] *= g;
        samples[size - 1 - i] *= g;
    }
    return samples;
}

} // namespace qo
