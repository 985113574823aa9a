#include "plugin/playback/LinePlayer.h"

#include "dsp/Meter.h"

#include <algorithm>
#include <cmath>

namespace qo {

namespace {

/// Beats closer than this are the same musical position: hosts report
/// positions with a little floating-point noise.
constexpr double kBeatEpsilon = 1e-4;
/// A play position further than this (in beats) from where the last block
/// ended is a jump of the transport.
constexpr double kJumpBeats = 0.001;
/// A held note older than this (in beats) is taken for a stuck key and no
/// longer restarts its line after a jump.
constexpr double kHeldNoteMaxAge = 64.0;

/// Nearest integer, halves away from zero. Saturated well inside the int64
/// range, so that positions from an absurd host transport stay clear of the
/// stop markers and leave room to add a block length.
int64_t roundToSample(double x) noexcept
{
    constexpr double kLimit = 4.0e18;
    if (!(x == x))
        return 0;
    if (x >= kLimit)
        return static_cast<int64_t>(kLimit);
    if (x <= -kLimit)
        return -static_cast<int64_t>(kLimit);
    return std::llround(x);
}

/// The gap left between one line's fade-out and the next line's first phone.
double overlapGuard(double sampleRate) noexcept
{
    return sampleRate * 0.01;
}

int32_t floorToInt32(double x) noexcept
{
    const double f = std::floor(x);
    if (!(f == f))
        return 0;
    return static_cast<int32_t>(std::clamp(f, -2147483648.0, 2147483647.0));
}

bool hasAudio(const LineTake* take) noexcept
{
    return take != nullptr && !take->channels.empty() && !take->channels.front().empty();
}

int64_t takeLength(const LineTake& take) noexcept
{
    return static_cast<int64_t>(take.channels.front().size());
}

} // namespace

void LinePlayer::prepare(double rate, int32_t latency)
{
    // A host that reports no usable rate keeps the last one, so the clock
    // never divides by zero.
    if (std::isfinite(rate) && rate > 0.0)
        sampleRate = rate;
    latencySamples = latency;
    ramp = static_cast<int32_t>(std::max<int64_t>(1, roundToSample(sampleRate * 0.008)));
    voices.fill(PlayerVoice{});
    held.fill(false);
    wasPlaying = false;
    jumped = true;
    statusLine.store(-1, std::memory_order_relaxed);
    statusSyllable.store(-1, std::memory_order_relaxed);
}

void LinePlayer::silence() noexcept
{
    voices.fill(PlayerVoice{});
    held.fill(false);
    wasPlaying = false;
    jumped = true;
    statusLine.store(-1, std::memory_order_relaxed);
    statusSyllable.store(-1, std::memory_order_relaxed);
}

void LinePlayer::remember(const MemoryNote& note) noexcept
{
    ++memoryChanges;
    if (memoryCount < kMemorySize) {
        memory[static_cast<size_t>(memoryCount++)] = note;
    } else {
        memory[static_cast<size_t>(memoryWrite)] = note;
        memoryWrite = (memoryWrite + 1) % kMemorySize;
    }
}

int32_t LinePlayer::snapshotMemory(MemoryNote* out) const noexcept
{
    const int32_t count = std::clamp(memoryCount, 0, kMemorySize);
    // Until the ring is full the notes stand in the order they came; after
    // that the oldest is the one the next key overwrites.
    const int32_t oldest = count < kMemorySize ? 0 : std::clamp(memoryWrite, 0, kMemorySize - 1);
    for (int32_t i = 0; i < count; ++i)
        out[i] = memory[static_cast<size_t>((oldest + i) % kMemorySize)];
    return count;
}

void LinePlayer::restoreMemory(const MemoryNote* notes, int32_t count) noexcept
{
    const int32_t first = std::max(0, count - kMemorySize);
    memoryCount = 0;
    memoryWrite = 0;
    ++memoryChanges;
    for (int32_t i = first; i < count; ++i)
        remember(notes[i]);
}

PlayerStatus LinePlayer::status() const noexcept
{
    PlayerStatus s;
    s.line = statusLine.load(std::memory_order_relaxed);
    s.syllable = statusSyllable.load(std::memory_order_relaxed);
    s.step = statusStep.load(std::memory_order_relaxed);
    s.inPickup = s.step < 0;
    s.alternate = statusAlternate.load(std::memory_order_relaxed);
    return s;
}

std::array<uint64_t, LinePlayer::kVoices> LinePlayer::heldSerials() const noexcept
{
    std::array<uint64_t, kVoices> serials{};
    for (size_t i = 0; i < voices.size(); ++i)
        serials[i] = voices[i].active && voices[i].score != nullptr ? voices[i].score->serial
                                                                    : std::numeric_limits<uint64_t>::max();
    return serials;
}

void LinePlayer::process(const LineScore* score, const HostPosition& pos, const KeyEvent* events,
                         int32_t eventCount, float* const* output, int32_t channelCount, int32_t sampleCount) noexcept
{
    position = pos;
    const double lastSamplesPerBeat = samplesPerBeat;
    // A missing, zero or non-finite tempo plays at 120 rather than dividing
    // by it; any other is held to the range scores are rendered in.
    const double bpm = playableTempo(pos.bpm);
    samplesPerBeat = sampleRate * 60.0 / bpm;
    const int32_t n = std::max(sampleCount, 0);

    double b0 = 0.0;
    if (pos.playing) {
        b0 = pos.ppq;
        if (!wasPlaying) {
            releaseAll(freeClock - latencySamples);
            jumped = true;
        } else if (std::fabs(pos.ppq - expectedBeat) > kJumpBeats + tempoSlack(lastSamplesPerBeat)) {
            releaseAll(samplesPerBeat * expectedBeat - latencySamples);
            jumped = true;
        }
    } else {
        if (wasPlaying)
            releaseAll(samplesPerBeat * expectedBeat - latencySamples);
        b0 = freeClock / samplesPerBeat;
    }
    const double s0 = b0 * samplesPerBeat;
    blockStart = s0;
    // Before any key of this block: the voices still sounding now stand
    // where the current tempo puts them, and the cuts between them follow.
    rejoinMovedVoices(s0);
    if (samplesPerBeat != lastSamplesPerBeat)
        recutOverlaps();

    const bool loopWraps = pos.playing && pos.looping && pos.hasLoop && pos.loopStart < pos.loopEnd;
    for (int32_t ev = 0; ev < eventCount; ++ev) {
        const KeyEvent& event = events[ev];
        if (event.note < 0 || event.note >= kKeys)
            continue;
        double b = event.sampleOffset / samplesPerBeat + b0;
        bool wrapped = false;
        if (loopWraps && b >= pos.loopEnd - kBeatEpsilon) {
            b = b - pos.loopEnd + pos.loopStart;
            wrapped = std::fabs(b - pos.loopStart) < kBeatEpsilon;
        }
        if (event.on)
            handleKeyOn(score, event, b, wrapped, s0);
        else
            handleKeyOff(event.note, b);
    }

    const double s1 = s0 + n;
    chain(s1);

    for (auto& voice : voices)
        if (voice.active)
            mixVoice(voice, s0, output, channelCount, n);

    publishStatus(s1 - latencySamples);

    lastBlockSamples = n;
    if (pos.playing) {
        jumped = false;
        expectedBeat = b0 + n / samplesPerBeat;
    } else {
        freeClock += n;
    }
    wasPlaying = pos.playing;
}

void LinePlayer::handleKeyOff(int32_t key, double b) noexcept
{
    if (!held[static_cast<size_t>(key)])
        return;
    held[static_cast<size_t>(key)] = false;
    if (position.playing) {
        // Close the latest note of this key that began at or before now.
        MemoryNote* latest = nullptr;
        for (int32_t i = 0; i < memoryCount; ++i) {
            MemoryNote& m = memory[static_cast<size_t>(i)];
            if (m.key == key && m.start <= b + kBeatEpsilon && (latest == nullptr || m.start > latest->start))
                latest = &m;
        }
        if (latest != nullptr && std::fabs(latest->end - b) >= kBeatEpsilon) {
            latest->end = b;
            ++memoryChanges;
        }
    }
    keyOffVoices(key, b);
}

void LinePlayer::handleKeyOn(const LineScore* score, const KeyEvent& event, double b, bool wrapped,
                             double s0) noexcept
{
    const int32_t key = event.note;
    if (held[static_cast<size_t>(key)])
        keyOffVoices(key, b);
    held[static_cast<size_t>(key)] = true;
    // A score rendered at another sample rate (before the re-render after a
    // rate change lands) would play at the wrong speed and off the grid.
    if (score == nullptr || !(std::fabs(score->sampleRate - sampleRate) < 1e-6))
        return;
    const int32_t line = key - baseKey;
    const ScoreLine* scoreLine = score->line(line);
    if (scoreLine == nullptr || scoreLine->take == nullptr)
        return;
    const double e = event.sampleOffset + s0;

    if (!position.playing) {
        // Standing still: the take's first phone sounds exactly at the key.
        const LineTake* take = scoreLine->take.get();
        const double startBeat = (e - latencySamples - static_cast<double>(take->firstPhoneStart)) / samplesPerBeat;
        startVoice(score, line, take, startBeat, key, true, e);
        return;
    }

    // The reference beat: the key itself, or, for a key the host resends
    // after a jump or at the loop start, the start of the span this key
    // already played, so the line resumes at the right bar.
    double r = b;
    bool resumed = false;
    if ((jumped && event.sampleOffset == 0) || wrapped) {
        const MemoryNote* covering = nullptr;
        for (int32_t i = 0; i < memoryCount; ++i) {
            const MemoryNote& m = memory[static_cast<size_t>(i)];
            if (m.key != key || !(m.start < b - kBeatEpsilon))
                continue;
            const bool stillHeld = m.end < 0.0 && b - m.start < kHeldNoteMaxAge;
            if ((stillHeld || m.end > b + kBeatEpsilon) && (covering == nullptr || m.start > covering->start))
                covering = &m;
        }
        if (covering != nullptr) {
            r = covering->start;
            resumed = true;
        }
    }
    if (!resumed) {
        MemoryNote* same = nullptr;
        for (int32_t i = 0; i < memoryCount && same == nullptr; ++i) {
            MemoryNote& m = memory[static_cast<size_t>(i)];
            if (m.key == key && std::fabs(m.start - b) < kBeatEpsilon)
                same = &m;
        }
        if (same != nullptr) {
            if (same->end >= 0.0)
                ++memoryChanges;
            same->end = -1.0;
        } else {
            remember(MemoryNote{key, b, -1.0});
        }
    }

    const double barStart = position.hasBarStart && std::isfinite(position.barStartPpq) ? position.barStartPpq : 0.0;
    const double beatsPerBar =
        std::isfinite(position.beatsPerBar) && position.beatsPerBar > 0.0 ? position.beatsPerBar : 4.0;
    const double barLine = std::ceil((r - barStart - kBeatEpsilon) / beatsPerBar) * beatsPerBar + barStart;

    // The time left before the bar line, plus the latency, must cover the
    // primary take's lead-in; otherwise the alternate take starts on the bar.
    const LineTake* take = scoreLine->take.get();
    if ((barLine - r) * samplesPerBeat + latencySamples < -static_cast<double>(take->firstPhoneStart) &&
        scoreLine->alt != nullptr)
        take = scoreLine->alt.get();
    startVoice(score, line, take, barLine, key, true, e);
}

void LinePlayer::releaseAll(double c) noexcept
{
    for (auto& v : voices) {
        if (!v.active || v.releasing)
            continue;
        // A sounding voice fades out from the sample it would have played
        // next: after a tempo change the clock's idea of that place is not
        // where the take was.
        const int64_t p = v.sounding ? v.nextPosition : roundToSample(c - samplesPerBeat * v.startBeat);
        const int64_t i = p - v.take->start;
        if (v.sounding && hasAudio(v.take) && i >= 0 && i < takeLength(*v.take)) {
            v.releasing = true;
            v.releaseIndex = i;
            v.releaseLeft = fadeLeftAt(v, p);
            v.key = -1;
        } else {
            v.active = false;
        }
    }
    held.fill(false);
}

void LinePlayer::keyOffVoices(int32_t key, double b) noexcept
{
    const double keyPos = b * samplesPerBeat;
    for (auto& v : voices) {
        if (!v.active || v.key != key)
            continue;
        v.savedStopAt = v.stopAt;
        v.key = -1;
        v.offKey = key;
        const LineTake& take = *v.take;
        const int64_t p = roundToSample(keyPos - samplesPerBeat * v.startBeat);
        const int64_t q = roundToSample(keyPos - latencySamples - samplesPerBeat * v.startBeat);
        if (p >= take.lastPhoneEnd || take.syllables.empty())
            continue;
        // The last syllable whose vowel has begun at the key-off.
        int64_t last = -1;
        for (size_t s = 0; s < take.syllables.size(); ++s)
            if (take.syllables[s].vowelStart <= p)
                last = static_cast<int64_t>(s);
        if (last < 0) {
            if (q < take.start)
                v.active = false; // released before it ever sounded
            else
                v.stopAt = std::min(v.stopAt, q);
        } else if (last + 1 < static_cast<int64_t>(take.syllables.size())) {
            const SungSyllable& syl = take.syllables[static_cast<size_t>(last)];
            if (p < syl.end) // the sung syllable finishes
                v.stopAt = std::min(v.stopAt, syl.end);
            else // stop where the next syllable would start, or now
                v.stopAt = std::min(v.stopAt, std::max(take.syllables[static_cast<size_t>(last + 1)].start, q));
        }
        // During the last syllable the line plays to its end.
    }
}

void LinePlayer::startVoice(const LineScore* score, int32_t line, const LineTake* take, double startBeat,
                            int32_t key, bool attach, double e) noexcept
{
    if (take == nullptr)
        return;
    // The same line on the same bar is already playing: a repeated key takes
    // it over instead of doubling it, and undoes a key-off not yet heard.
    for (auto& v : voices) {
        if (v.active && !v.releasing && v.score == score && v.line == line &&
            std::fabs(v.startBeat - startBeat) < kBeatEpsilon) {
            if (!attach)
                return;
            v.key = key;
            if (v.offKey == key && roundToSample(e - latencySamples - startBeat * samplesPerBeat) < v.stopAt)
                v.stopAt = v.savedStopAt;
            v.offKey = -1;
            return;
        }
    }

    // Cut overlaps, so that two lines never talk over each other: the later
    // line wins and the earlier one stops 10 ms before its first phone.
    int64_t newStop = PlayerVoice::kNever;
    for (auto& v : voices) {
        if (!v.active || v.releasing)
            continue;
        if (std::fabs(v.startBeat - startBeat) <= kBeatEpsilon) {
            // The old line stops now. A new line that enters inside its take
            // sounds, fading in, from the block's first sample: there the old
            // one fades out too, so the two cross instead of adding up.
            const int64_t now = roundToSample(e - latencySamples - v.startBeat * samplesPerBeat);
            const int64_t from = playedUpTo(v);
            stopVoiceAt(v, from > take->start ? std::min(now, from) : now);
        } else if (v.startBeat > startBeat) {
            newStop = std::min(newStop, cutBefore(*take, startBeat, *v.take, v.startBeat));
        } else {
            stopVoiceAt(v, cutBefore(*v.take, v.startBeat, *take, startBeat));
        }
    }

    // A free voice, else the one with the earliest bar.
    PlayerVoice* slot = nullptr;
    for (auto& v : voices) {
        if (!v.active) {
            slot = &v;
            break;
        }
    }
    if (slot == nullptr) {
        slot = &voices[0];
        for (auto& v : voices)
            if (v.startBeat < slot->startBeat)
                slot = &v;
    }

    *slot = PlayerVoice{};
    slot->active = true;
    slot->score = score;
    slot->take = take;
    slot->line = line;
    slot->startBeat = startBeat;
    slot->key = key;
    slot->stopAt = newStop;
    slot->offKey = -1;
    slot->fadeInFrom = PlayerVoice::kNoFade;
}

bool LinePlayer::waitsToChain(const PlayerVoice& v) const noexcept
{
    if (v.key < 0 || !held[static_cast<size_t>(v.key)] || v.chained || v.stopAt != PlayerVoice::kNever ||
        v.score == nullptr)
        return false;
    const ScoreLine* scoreLine = v.score->line(v.line);
    return scoreLine != nullptr && scoreLine->next >= 0;
}

void LinePlayer::chain(double s1) noexcept
{
    // A held key runs on through its stanza, bar after bar.
    for (auto& v : voices) {
        if (!v.active || v.releasing || !waitsToChain(v))
            continue;
        const ScoreLine& current = *v.score->line(v.line);
        const ScoreLine* next = v.score->line(current.next);
        if (next == nullptr)
            continue;
        const LineTake* nextTake = v.take->nextPrimary ? next->take.get() : next->alt.get();
        if (nextTake == nullptr)
            continue;
        const double nextStart = v.startBeat + v.take->bars * kBeatsPerBar;
        // Start the next line by the block in which this line's cut (10 ms
        // before the next first phone) begins, so the cut gets its whole
        // ramp instead of a jump in gain.
        const double guard = overlapGuard(sampleRate);
        if (nextStart * samplesPerBeat + static_cast<double>(nextTake->firstPhoneStart) - guard <
            s1 - latencySamples) {
            v.chained = true;
            // Copy what startVoice may overwrite when it takes this slot.
            const LineScore* score = v.score;
            const int32_t key = v.key;
            startVoice(score, current.next, nextTake, nextStart, key, false, s1);
        }
    }
}

double LinePlayer::tempoSlack(double lastSamplesPerBeat) const noexcept
{
    // The beat expected from the last block assumed its tempo throughout.
    // A host may change the tempo anywhere inside a block, and one that
    // labels its blocks at their output anywhere inside the latency before
    // it, so after a tempo change the position may lie anywhere the last
    // block and the latency would have reached at either tempo: that is the
    // tempo map, not a move of the transport, and the held lines play on.
    if (samplesPerBeat == lastSamplesPerBeat)
        return 0.0;
    const double span = static_cast<double>(lastBlockSamples) + std::max(latencySamples, 0);
    return span * std::fabs(1.0 / samplesPerBeat - 1.0 / lastSamplesPerBeat);
}

int64_t LinePlayer::cutBefore(const LineTake& earlier, double earlierBeat, const LineTake& later,
                              double laterBeat) const noexcept
{
    const double guard = overlapGuard(sampleRate);
    const int64_t c = roundToSample(static_cast<double>(later.firstPhoneStart) + laterBeat * samplesPerBeat - guard -
                                    earlierBeat * samplesPerBeat);
    return static_cast<double>(c) + guard < static_cast<double>(earlier.lastPhoneEnd) ? c : PlayerVoice::kNever;
}

void LinePlayer::stopVoiceAt(PlayerVoice& v, int64_t at) noexcept
{
    v.stopAt = std::min(v.stopAt, at);
    // A key pressed again undoes its own key-off, never a cut made since.
    if (v.offKey >= 0)
        v.savedStopAt = std::min(v.savedStopAt, at);
}

void LinePlayer::recutOverlaps() noexcept
{
    // The gap between two lines' bars, in samples, follows the tempo, but a
    // take's phones do not: after a tempo change an earlier line can reach
    // into the next one's first phone, so the cuts are made again.
    for (auto& earlier : voices) {
        if (!earlier.active || earlier.releasing)
            continue;
        for (const auto& later : voices)
            if (later.active && !later.releasing && later.startBeat - earlier.startBeat > kBeatEpsilon)
                stopVoiceAt(earlier, cutBefore(*earlier.take, earlier.startBeat, *later.take, later.startBeat));
    }
}

int64_t LinePlayer::playedUpTo(const PlayerVoice& v) const noexcept
{
    return roundToSample(blockStart - latencySamples - samplesPerBeat * v.startBeat);
}

int32_t LinePlayer::fadeLeftAt(const PlayerVoice& v, int64_t p) const noexcept
{
    // The voice's gain at p in steps of 1 / ramp, so a fade-out from there
    // starts at the gain the voice had, never above it.
    int64_t left = ramp;
    if (p >= v.stopAt)
        left = std::max<int64_t>(0, ramp - (p - v.stopAt));
    if (v.fadeInFrom != PlayerVoice::kNoFade) {
        const int64_t faded = std::max<int64_t>(std::min(p, v.stopAt) - v.fadeInFrom, 0);
        if (faded < ramp)
            left = left * faded / ramp;
    }
    return static_cast<int32_t>(left);
}

void LinePlayer::rejoinMovedVoices(double s0) noexcept
{
    // A voice's place in its take follows the host's beat times the current
    // samples per beat, so a tempo change moves it, back or forward, by up
    // to seconds. Played through, that is a jump in the middle of a word;
    // so a moved voice is treated like a jump of its own: where it was fades
    // out on a free slot, and it fades in again where it now is.
    const double tolerance = std::max(1.0, kJumpBeats * samplesPerBeat);
    for (auto& v : voices) {
        if (!v.active || v.releasing || !v.sounding)
            continue;
        const int64_t p0 = roundToSample(s0 - latencySamples - samplesPerBeat * v.startBeat);
        if (std::fabs(static_cast<double>(p0) - static_cast<double>(v.nextPosition)) <= tolerance)
            continue;
        const LineTake& take = *v.take;
        const int64_t was = v.nextPosition - take.start;
        const int32_t left = fadeLeftAt(v, v.nextPosition);
        const bool audible = hasAudio(&take) && was >= 0 && was < takeLength(take) && left > 0;
        if (v.nextPosition >= v.stopAt) {
            // Already fading out: it fades on from where it was. Moved back
            // before its stop, it would otherwise sound again beside the
            // line that cut it.
            v.active = audible;
            v.releasing = true;
            v.releaseIndex = was;
            v.releaseLeft = left;
            v.key = -1;
            continue;
        }
        if (audible) {
            for (auto& tail : voices) {
                if (tail.active)
                    continue;
                tail = PlayerVoice{};
                tail.active = true;
                tail.score = v.score;
                tail.take = v.take;
                tail.line = v.line;
                tail.startBeat = v.startBeat;
                tail.sounding = true;
                tail.releasing = true;
                tail.releaseIndex = was;
                tail.releaseLeft = left;
                break;
            }
        }
        // Inside its take it fades in from here; before it, it starts
        // afresh at the take's first sample.
        v.sounding = p0 >= take.start;
        v.fadeInFrom = v.sounding ? p0 : PlayerVoice::kNoFade;
    }
}

void LinePlayer::mixVoice(PlayerVoice& v, double s0, float* const* output, int32_t channelCount,
                          int32_t n) noexcept
{
    const LineTake* take = v.take;
    if (!hasAudio(take)) {
        v.active = false;
        return;
    }
    const float g0 = v.score->gain;
    const float rampF = static_cast<float>(ramp);
    const float* left = take->channels[0].data();
    const float* right = take->channels.size() > 1 ? take->channels[1].data() : left;
    const int64_t length = takeLength(*take);
    float* outLeft = channelCount > 0 ? output[0] : nullptr;
    float* outRight = channelCount > 1 ? output[1] : nullptr;

    auto add = [&](int32_t j, int64_t i, float g) {
        if (outLeft != nullptr)
            outLeft[j] += g * left[i];
        if (outRight != nullptr)
            outRight[j] += g * right[i];
    };

    if (v.releasing) {
        for (int32_t j = 0; j < n; ++j) {
            const int32_t r = v.releaseLeft;
            if (r < 1 || v.releaseIndex >= length) {
                v.active = false;
                return;
            }
            add(j, v.releaseIndex, static_cast<float>(r) * g0 / rampF);
            --v.releaseLeft;
            ++v.releaseIndex;
        }
        return;
    }

    const int64_t p0 = roundToSample(s0 - latencySamples - samplesPerBeat * v.startBeat);
    v.nextPosition = p0 + n;
    // Before the take's first sample nothing sounds yet.
    const int64_t silentLead = take->start - p0;
    int32_t j = silentLead > 0 ? static_cast<int32_t>(std::min<int64_t>(silentLead, n)) : 0;
    while (j < n) {
        const int64_t p = p0 + j;
        const int64_t i = p - take->start;
        if (i >= length) {
            // A held line waits silently at its end for the next line to chain.
            if (!waitsToChain(v))
                v.active = false;
            return;
        }
        if (!v.sounding) {
            v.sounding = true;
            // Entered in the middle of the take (after a jump): fade in.
            v.fadeInFrom = i > 0 ? p : PlayerVoice::kNoFade;
        }
        if (p < v.stopAt && (v.fadeInFrom == PlayerVoice::kNoFade || p - v.fadeInFrom >= ramp)) {
            // The steady part: full gain up to the stop, the fade or the
            // take's end, in one plain loop.
            int64_t run = n - j;
            if (v.stopAt < p + run) // (stopAt - p could overflow while it is kNever)
                run = v.stopAt - p;
            if (length - i < run)
                run = length - i;
            float* outL = outLeft != nullptr ? outLeft + j : nullptr;
            float* outR = outRight != nullptr ? outRight + j : nullptr;
            const float* inL = left + i;
            const float* inR = right + i;
            if (outL != nullptr)
                for (int64_t t = 0; t < run; ++t)
                    outL[t] += g0 * inL[t];
            if (outR != nullptr)
                for (int64_t t = 0; t < run; ++t)
                    outR[t] += g0 * inR[t];
            j += static_cast<int32_t>(run);
            continue;
        }
        float g = g0;
        if (p >= v.stopAt) {
            const int64_t k = p - v.stopAt;
            if (k >= ramp) {
                v.active = false;
                return;
            }
            g = (1.0f - static_cast<float>(k) / rampF) * g0;
        }
        if (v.fadeInFrom != PlayerVoice::kNoFade) {
            // The fade-in stops rising where a fade-out begins, so the
            // fade-out leaves from the gain reached; and it never counts
            // from before its start, so a gain stays within 0 ... 1.
            const int64_t k = std::max<int64_t>(std::min(p, v.stopAt) - v.fadeInFrom, 0);
            if (k < ramp)
                g *= static_cast<float>(k) / rampF;
        }
        add(j, i, g);
        ++j;
    }
}

void LinePlayer::publishStatus(double c) noexcept
{
    const PlayerVoice* best = nullptr;
    int64_t bestPos = 0;
    for (const auto& v : voices) {
        if (!v.active || !v.sounding || v.releasing || v.take == nullptr)
            continue;
        const int64_t p = roundToSample(c - samplesPerBeat * v.startBeat);
        if (p < v.stopAt && (best == nullptr || v.startBeat > best->startBeat)) {
            best = &v;
            bestPos = p;
        }
    }
    if (best == nullptr) {
        statusLine.store(-1, std::memory_order_relaxed);
        statusSyllable.store(-1, std::memory_order_relaxed);
        return;
    }
    const LineTake& take = *best->take;
    const ScoreLine* scoreLine = best->score != nullptr ? best->score->line(best->line) : nullptr;
    const bool alternate =
        scoreLine != nullptr && scoreLine->alt.get() == best->take && scoreLine->alt != scoreLine->take;
    int32_t syllable = -1;
    for (size_t s = 0; s < take.syllables.size(); ++s)
        if (take.syllables[s].start <= bestPos)
            syllable = static_cast<int32_t>(s);
    if (static_cast<double>(bestPos) >= static_cast<double>(take.lastPhoneEnd) + ramp)
        syllable = -1;
    const int32_t slots = take.slotsPerBar > 0 ? take.slotsPerBar : 16;
    statusAlternate.store(alternate, std::memory_order_relaxed);
    statusLine.store(best->line, std::memory_order_relaxed);
    statusSyllable.store(syllable, std::memory_order_relaxed);
    statusStep.store(floorToInt32(static_cast<double>(bestPos) / (samplesPerBeat * kBeatsPerBar / slots)),
                     std::memory_order_relaxed);
}

} // namespace qo
