#include "render/take/TakeRenderer.h"

#include "effects/FxPresets.h"
#include "render/take/NoiseTrack.h"
#include "render/take/OnsetAlignment.h"
#include "render/plan/PhoneTiming.h"
#include "render/score/ScoreRequest.h"
#include "render/take/TakeLevelling.h"
#include "dsp/RenderCancel.h"
#include "voices/VoiceRegistry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace qo {

namespace {

constexpr std::int32_t kFallbackNote = 48;

/// The MIDI note a syllable is sung on. A saved song can hold any note
/// offset, so the sum is taken in double and kept to the MIDI range, where
/// every pitch is finite and positive.
double syllableNote(std::int32_t lineNote, const std::map<std::int32_t, std::int32_t>& offsets,
                    std::int32_t syllable)
{
    const auto it = offsets.find(syllable);
    const double offset = it == offsets.end() ? 0.0 : static_cast<double>(it->second);
    return std::clamp(static_cast<double>(lineNote) + offset, 0.0, 127.0);
}

/// Index just past the last sample above -100 dB, over all channels.
std::size_t audibleLength(const std::vector<std::vector<float>>& channels)
{
    std::size_t used = 0;
    for (const auto& channel : channels) {
        for (std::size_t i = channel.size(); i > used; --i) {
            if (std::fabs(channel[i - 1]) > 1e-5f) {
                used = i;
                break;
            }
        }
    }
    return used;
}

std::vector<SungSyllable> sungSyllables(const PlannedLine& line, const LinePlacement& placement,
                                        const std::vector<TimedPhone>& phones, std::int64_t shift)
{
    std::vector<SungSyllable> out;
    for (std::size_t k = 0; k < placement.syllables.size(); ++k) {
        const PlacedSyllable& placed = placement.syllables[k];
        const Syllable& syl = line.syllables[static_cast<std::size_t>(placed.syllable)];
        SungSyllable sung;
        sung.text = syl.text;
        sung.step = placed.step;
        sung.steps = placed.steps;
        sung.stressed = syl.stress != 0;
        sung.syllable = placed.syllable;
        sung.phraseEnd = syl.pauseAfter.has_value() || k + 1 == placement.syllables.size();
        for (const TimedPhone& phone : phones) {
            if (phone.syllable != placed.syllable)
                continue;
            sung.start = std::min(sung.start, phone.start - shift);
            sung.end = std::max(sung.end, phone.end - shift);
            if (phone.vowel)
                sung.vowelStart = phone.start - shift;
        }
        out.push_back(std::move(sung));
    }
    return out;
}

} // namespace

LineTake renderTake(const ScoreRequest& request, const VoiceRegistry& registry, const PlannedLine& line,
                    const LinePlacement& placement, std::int64_t nextStart, std::int32_t seed)
{
    const double sr = request.sampleRate;
    const SongSettings& song = request.song;

    LineTake take;
    take.bars = placement.bars;
    take.slotsPerBar = placement.slotsPerBar;
    take.pickupSteps = placement.syllables.empty() ? 0 : std::max(0, -placement.syllables.front().step);
    take.gate = line.gate;

    std::int32_t note = kFallbackNote;
    if (song.note)
        note = *song.note;
    else if (const Voice* voice = registry.find(song.voice))
        note = voice->homeNote;
    const std::map<std::int32_t, std::int32_t> offsets =
        line.songLine != nullptr ? line.songLine->notes : std::map<std::int32_t, std::int32_t>{};
    const std::function<double(std::int32_t)> pitchOf = [note, &offsets](std::int32_t syllable) {
        return noteToHz(syllableNote(note, offsets, syllable));
    };

    const std::vector<TimedPhone> phones =
        timePhones(sr, line.syllables, placement, 0, line, 0, 0, std::numeric_limits<std::int64_t>::min(),
                   nextStart, pitchOf);
    if (phones.empty()) {
        take.channels.assign(1, {});
        return take;
    }

    // An abandoned render's take is thrown away, so each stage below is only
    // started while someone still wants it. What comes back then is the
    // empty take; the renderer drops it with the render.
    const auto abandoned = [&take] {
        take.channels.assign(1, {});
        return take;
    };
    if (renderCancelled())
        return abandoned();
    const Rendered rendered = registry.engineFor(song.voice).render(phones, song.voice, sr, seed);
    if (renderCancelled())
        return abandoned();

    // Room for what the motion and space stages add around the voice: a
    // second before it (reverse swells) and the reverb's tail after it.
    const auto wholeRate = static_cast<std::int64_t>(sr);
    const std::int64_t lead = (song.space == "none" && song.motion == "none") ? 0 : wholeRate;
    const std::int64_t tail = song.space == "none" ? wholeRate / 2 : 4 * wholeRate;
    std::vector<float> buffer(rendered.samples.size() + static_cast<std::size_t>(lead + tail), 0.0f);
    std::copy(rendered.samples.begin(), rendered.samples.end(), buffer.begin() + lead);
    const std::int64_t bufferStart = rendered.start - lead;

    renderer::levelTake(buffer, bufferStart, phones, sr);
    if (renderCancelled())
        return abandoned();

    // Move the audio earlier by the engine's onset lag, so that the vowels
    // are heard on their steps; the phones keep their nominal times.
    const std::int64_t shift = renderer::onsetDelay(buffer, bufferStart, phones, sr);
    const std::int64_t start = bufferStart - shift;

    if (line.songLine != nullptr && !line.songLine->stutters.empty()) {
        const std::vector<std::pair<std::int32_t, std::int32_t>> stutters(line.songLine->stutters.begin(),
                                                                          line.songLine->stutters.end());
        renderer::applyStutters(buffer, start, phones, stutters, request.bpm, sr);
    }

    FxContext context;
    context.sampleRate = sr;
    context.bpm = request.bpm;
    context.startSample = start;
    context.seed = seed;
    context.lastSyllableSpans = renderer::syllableSpans(phones, true);
    context.firstSyllableSpans = renderer::syllableSpans(phones, false);
    context.noiseAt = renderer::noiseTrack(phones, sr);
    context.pitchAt = renderer::pitchLookup(phones);

    std::vector<std::vector<float>> channels;
    channels.push_back(std::move(buffer));
    for (const FxPreset* stage :
         {&findEffectPreset(song.effect), &findMotionPreset(song.motion), &findSpacePreset(song.space)}) {
        // A pass-through row ("dry", "none") would only copy the take.
        if (stage->effect || stage->stereo)
            channels = applyPreset(*stage, channels, context);
        if (renderCancelled())
            return abandoned();
    }

    // Cut the silent tail the effects left, but keep every phone's time.
    // The phones are in order of start; an overlapped syllable may end
    // after the last-starting phone, so the line ends at the latest end.
    std::int64_t phonesEnd = std::numeric_limits<std::int64_t>::min();
    for (const TimedPhone& phone : phones)
        phonesEnd = std::max(phonesEnd, phone.end);
    const std::int64_t lastEnd = phonesEnd - shift;
    const auto keep = static_cast<std::size_t>(
        std::clamp<std::int64_t>(lastEnd - start, 0, static_cast<std::int64_t>(channels.front().size())));
    const std::size_t length = std::max(audibleLength(channels), keep);
    for (auto& channel : channels)
        channel.resize(length, 0.0f);

    // A filter pushed past its range turns a whole take into NaN, and
    // std::max skips NaN, so the peak alone would let it through to the
    // host. Such a take fails the render; the previous score stays.
    for (const auto& channel : channels)
        for (const float x : channel) {
            if (!std::isfinite(x))
                throw std::runtime_error("A take holds a sample that is not a finite number");
            take.peak = std::max(take.peak, std::fabs(x));
        }

    take.start = start;
    take.firstPhoneStart = phones.front().start - shift;
    take.lastPhoneEnd = lastEnd;
    take.channels = std::move(channels);
    take.syllables = sungSyllables(line, placement, phones, shift);
    return take;
}

} // namespace qo
