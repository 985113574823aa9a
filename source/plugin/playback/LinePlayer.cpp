#include "plugin/playback/LinePlayer.h"

#include "dsp/Meter.h"

#include <algorithm>
#include <cmath>

namespace qo {

namespace {

/// A position nobody judged (the preview's, the export's, one handed to the
/// player directly) further than this (in beats) from where the last block
/// ended has moved. The host clock judges the host's positions.
constexpr double kJumpBeats = 0.001;
/// A tempo map may step to four times its tempo or a quarter of it (60 to
/// 240 bpm) anywhere between the host's last report and a key.
constexpr double kSteepestStep = 4.0;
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
    tails.fill(PlayerVoice{});
    held.fill(false);
    pending.fill(PendingKey{});
    lastDecided = DecidedKey{};
    carriedCount = 0;
    wrappedAhead = false;
    hostWrapped = false;
    awaitingResend.fill(false);
    anyAwaitingResend = false;
    wasPlaying = false;
    jumped = true;
    statusLine.store(-1, std::memory_order_relaxed);
    statusSyllable.store(-1, std::memory_order_relaxed);
}

void LinePlayer::silence() noexcept
{
    voices.fill(PlayerVoice{});
    tails.fill(PlayerVoice{});
    held.fill(false);
    pending.fill(PendingKey{});
    lastDecided = DecidedKey{};
    carriedCount = 0;
    wrappedAhead = false;
    hostWrapped = false;
    awaitingResend.fill(false);
    anyAwaitingResend = false;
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

std::array<uint64_t, LinePlayer::kVoices + LinePlayer::kTails> LinePlayer::heldSerials() const noexcept
{
    std::array<uint64_t, kVoices + kTails> serials{};
    auto serialOf = [](const PlayerVoice& v) {
        return v.active && v.score != nullptr ? v.score->serial : std::numeric_limits<uint64_t>::max();
    };
    for (size_t i = 0; i < voices.size(); ++i)
        serials[i] = serialOf(voices[i]);
    for (size_t i = 0; i < tails.size(); ++i)
        serials[voices.size() + i] = serialOf(tails[i]);
    return serials;
}

void LinePlayer::process(const LineScore* score, const HostPosition& pos, const KeyEvent* events,
                         int32_t eventCount, float* const* output, int32_t channelCount, int32_t sampleCount) noexcept
{
    if (sampleCount <= 0) {
        // A host may send events in a call without audio. They count as sent
        // at the next block's first sample: a key is never lost for want of
        // a sample to play it on.
        for (int32_t i = 0; i < eventCount && carriedCount < kCarried; ++i)
            carried[static_cast<size_t>(carriedCount++)] = events[i];
        return;
    }
    const int32_t n = sampleCount;
    processSpan(score, pos, Span{carried.data(), carriedCount, events, eventCount, 0, n, n, Span::whole}, output,
                channelCount);
    carriedCount = 0;
}

void LinePlayer::processSpan(const LineScore* score, const HostPosition& pos, const Span& span, float* const* output,
                             int32_t channelCount) noexcept
{
    position = pos;
    // A position that is not a number is no position: the block plays as if
    // the host stood still, and nothing that is not finite reaches a voice.
    if (!std::isfinite(position.ppq)) {
        position.playing = false;
        position.ppq = 0.0;
    }
    if (!hasPlayableLoop(position))
        position.looping = position.hasLoop = false;
    const double lastSamplesPerBeat = samplesPerBeat;
    const double lastSlope = curve.slope;
    // A missing, zero or non-finite tempo plays at 120 rather than dividing
    // by it; any other is held to the range scores are rendered in.
    const double bpm = playableTempo(position.bpm);
    samplesPerBeat = sampleRate * 60.0 / bpm;
    curve = TempoCurve::of(position, sampleRate);
    if (!position.playing)
        curve.slope = 0.0;
    const int32_t n = span.to - span.from;
    const bool loopWraps = position.playing && position.looping && position.hasLoop;
    const bool judged = position.move != TransportMove::unjudged;
    // The clock's positions read a loop back: where the host has wrapped and
    // the clock has yet to.
    auto readALoopBack = [&] {
        position.ppq -= position.loopEnd - position.loopStart;
        curve = TempoCurve::of(position, sampleRate);
        // The beats the loop's last pass showed ahead of the clock's label
        // lie a loop on as well; read a loop back, they lie behind it.
        if (position.aheadCount > 0) {
            position.past = nullptr;
            position.pastCount = 0;
            position.aheadCount = 0;
        }
    };
    // A block before wrapped where the host sent its held keys again, ahead
    // of the clock: until the clock's own wrap, which is that same wrap, the
    // clock's positions lie a loop on from the host's, and its wrap moves
    // nothing.
    const bool clockBehind = span.part == Span::whole && wrappedAhead;
    if (span.part == Span::whole && (wrappedAhead || hostWrapped)) {
        wrappedAhead = false;
        // A clock that had not seen the tempo rise before the loop's end
        // takes the host's wrap, when its label reaches it a latency later,
        // for a locate (whether it put a wrap of its own later in the block
        // the host wrapped in, or none). Where the block then lies within a
        // few steps of the host's grid of where the wrap its held keys
        // showed puts it, it is that wrap, and no move.
        const double sinceHostWrap = blockStart + lastBlockSamples - wrapAxis;
        if (!(sinceHostWrap < latencySamples - kWrapSamples))
            hostWrapped = false;
        if (loopWraps && position.move == TransportMove::moved && position.wrapAt < 0 && sinceHostWrap >= 0.0
            && std::fabs(position.ppq - (position.loopStart + sinceHostWrap * curve.rate))
                   <= 4.0 * kHostGridBeats)
            position.move = TransportMove::playsOn;
        else if (clockBehind && loopWraps && position.move == TransportMove::playsOn
                 && (position.wrapAt >= 0 ? position.wrapAt <= wrapAheadReach : wrapAheadReach >= n)) {
            if (position.wrapAt != 0)
                readALoopBack();
            if (position.wrapAt < 0) {
                wrappedAhead = true;
                wrapAheadReach -= n;
            }
            position.wrapAt = -1;
        }
    }
    // A host sends the keys it holds across the loop start again at its
    // wrap: let go and struck on one sample. Such a pair before where the
    // clock wraps (in this block, or where its curve reaches the loop's end
    // in a block to come), by no more than the clock's reach and a latency,
    // or than a tempo up to the steepest step faster since the host's last
    // label brings its wrap forward (a change it has yet to report), shows
    // where the host's wrap lies. On the block's first sample
    // (a host that splits its blocks at the loop's end) the block begins
    // after it; further in, the block wraps there.
    int32_t hostWrap = -1;
    if (span.part == Span::whole && loopWraps && judged && position.wrapAt != 0 && !wrapDeferred
        && span.eventCount > 0) {
        const bool clockWrapsLater = position.wrapAt < 0;
        const double clockWrap =
            clockWrapsLater ? curve.samplesTo(position.loopEnd) : static_cast<double>(position.wrapAt);
        const double sinceLabel = std::max(-position.uncertainty.label, 0.0);
        const double reach = std::max(position.wrapReach + latencySamples,
                                      (1.0 - 1.0 / kSteepestStep) * (clockWrap + sinceLabel));
        if (std::isfinite(clockWrap) && clockWrap > 0.0) {
            // (Inside the block only before a wrap the clock puts in it, or
            // when the clock's wrap lies beyond it.)
            const bool inside = clockWrapsLater ? clockWrap >= n : position.wrapAt < n;
            hostWrap = hostResendOffset(span, clockWrap - reach, inside ? std::min<double>(clockWrap, n) : 1.0);
            hostWrapped = hostWrapped || hostWrap >= 0;
            if (hostWrap >= 0 && clockWrapsLater) {
                wrappedAhead = true;
                wrapAheadReach = clockWrap - n + reach;
            }
            if (hostWrap == 0) {
                readALoopBack();
                position.wrapAt = 0;
            }
        }
    }
    // A wrap the last block left to this block's first sample.
    const bool wrapsFirst =
        loopWraps && judged && (position.wrapAt == 0 || (span.part == Span::whole && wrapDeferred));
    if (span.part == Span::whole)
        wrapDeferred = false;

    // A host that loops without splitting its block at the loop's end: the
    // block is played as the two it stands for, the second a jump to the
    // loop start, so that the next block plays on from there. The clock says
    // where the wrap lies; a position nobody judged is read by the same rule.
    if (loopWraps && span.part == Span::whole) {
        int32_t wrap = judged ? position.wrapAt : loopWrapIn(curve, position.loopEnd, n);
        if (hostWrap > 0)
            wrap = hostWrap;
        // A wrap within its reach of the block's end may be the host's on
        // the next block's first sample (a host that split its block at the
        // loop's end, or rounded that end up): unless the host sent a key at
        // or after it, which shows it wrapped here, it waits for that sample.
        bool defer = judged && wrap > 0 && wrap < n && n - wrap <= position.wrapReach;
        for (int32_t ev = 0; ev < span.eventCount && defer; ++ev)
            defer = span.events[ev].sampleOffset < wrap;
        if (defer)
            wrapDeferred = true;
        else if (wrap > 0 && wrap < n) {
            const int32_t split = wrap;
            HostPosition after = position;
            // (The clock puts the wrap a hair early rather than late: the
            // span after it begins on the loop start.)
            after.ppq = std::max(curve.beatAfter(split) - position.loopEnd, 0.0) + position.loopStart;
            after.bpm = bpmOf(curve.rateAt(curve.beatAfter(split)), sampleRate);
            after.move = TransportMove::moved;
            after.wrapAt = -1;
            after.past = nullptr;
            after.pastCount = 0;
            after.aheadCount = 0;
            Span before = span;
            before.to = span.from + split;
            before.part = Span::beforeWrap;
            processSpan(score, pos, before, output, channelCount);
            // Where the curve reaches the loop's end, from the wrap on: the
            // loop start's place once the span after it begins.
            loopEndAfterWrap = std::max(curve.samplesTo(position.loopEnd) - split, 0.0);
            Span rest = span;
            rest.carriedCount = 0;
            rest.from = span.from + split;
            rest.part = Span::afterWrap;
            float* restOutput[2] = {channelCount > 0 ? output[0] + split : nullptr,
                                    channelCount > 1 ? output[1] + split : nullptr};
            processSpan(score, after, rest, restOutput, std::min(channelCount, 2));
            return;
        }
    }

    double b0 = 0.0;
    if (position.playing) {
        b0 = position.ppq;
        bool jump = !wasPlaying;
        if (wasPlaying) {
            switch (position.move) {
            case TransportMove::moved:
                jump = true;
                break;
            case TransportMove::playsOn:
                // Playing on, however far the clock corrected itself; but a
                // loop wrap on the block's first sample moves the lines.
                jump = wrapsFirst;
                break;
            case TransportMove::unjudged:
                jump = std::fabs(position.ppq - expectedBeat) > kJumpBeats + tempoSlack(lastSamplesPerBeat);
                break;
            }
        }
        if (jump) {
            // At a loop's wrap a host lets go of the keys it holds across the
            // loop start and strikes them again on its own wrap: up to the
            // clock's reach after the clock's, and as much as a step the host
            // has yet to report, down to the slowest tempo allowed for, delays
            // its MIDI over the latency. Until then they are held.
            releaseAll(span.part == Span::afterWrap || wrapsFirst);
            jumped = true;
        }
    } else {
        if (wasPlaying)
            releaseAll();
        else if (samplesPerBeat != lastSamplesPerBeat)
            keepInPlaceWhileStopped(lastSamplesPerBeat);
        b0 = freeClock / samplesPerBeat;
    }
    curve.beat = b0;
    // While the host plays on, the axis runs on sample for sample: a bar
    // line heard stays where it was heard, and a tempo that changes after it
    // moves no line. After a move, or standing still, the axis is the beat
    // in samples.
    const bool playsOn = position.playing && wasPlaying && !jumped && lastBlockSamples >= 0
                         && std::isfinite(blockStart + lastBlockSamples);
    const double s0 = playsOn ? blockStart + lastBlockSamples : b0 * samplesPerBeat;
    blockStart = s0;
    // Where the loop last wrapped on the axis, for the keys a host sends at
    // its wrap.
    if (span.part == Span::afterWrap || wrapsFirst) {
        wrapAxis = s0;
        // The loop start lies where the curve before the wrap reached the
        // loop's end: the reports after it have yet to show the tempo there.
        loopStartAxis = span.part == Span::afterWrap
                            ? s0 + (std::isfinite(loopEndAfterWrap) ? loopEndAfterWrap : 0.0)
                            : s0 - std::max(position.ppq - position.loopStart, 0.0) / curve.rate;
        wrapReach = std::isfinite(position.wrapReach) ? std::clamp(position.wrapReach, 0.0, 0.25 * samplesPerBeat)
                                                      : kWrapSamples;
        resendUntil = s0 + wrapReach + (kSteepestStep - 1.0) * latencySamples;
    }
    else if (!playsOn)
        wrapAxis = loopStartAxis = -std::numeric_limits<double>::infinity();
    usePast = position.playing && position.move != TransportMove::unjudged && position.past != nullptr
              && position.pastCount > 0 && position.pastCount <= kPastBeats;
    // Where each line's bar lies on the axis: worked out afresh each block
    // until it has been heard, then kept.
    auto place = [&](PlayerVoice& v) {
        if (!v.active || (v.barHeard && position.playing))
            return;
        // (A bar line its key showed stays there while the axis runs on.)
        if (!playsOn)
            v.keyBar = kNoAxis;
        v.barSample = std::isfinite(v.keyBar) ? v.keyBar : axisSample(v.startBeat);
        // Heard by the end of this block, it is heard: a bar line the output
        // passes inside a block is not placed again after it.
        v.barHeard = position.playing && v.barSample <= s0 + n - latencySamples;
    };
    for (auto& v : voices)
        place(v);
    for (auto& t : tails)
        place(t);
    // Before any key of this block: the voices still sounding follow the
    // host where it has moved away from them, and the cuts between them
    // follow the tempo.
    followHost(s0);
    if (samplesPerBeat != lastSamplesPerBeat || curve.slope != lastSlope)
        recutOverlaps();

    // A key read this far after a bar line is on it: the host's rounding, or
    // what the clock does not yet know of its tempo, but never past a
    // quarter of a bar.
    double tolerance = kHostGridBeats;
    if (std::isfinite(position.beatUncertainty))
        tolerance = std::clamp(position.beatUncertainty, kHostGridBeats, beatsPerBarOf(position) / 4.0);

    // Keys that waited to be placed on a bar line, placed once the clock
    // knows enough, or when their line would begin to sound.
    // In the order the keys came: of two keys on one bar line, the later
    // plays.
    spanSamples = n;
    std::array<int32_t, kKeys> waiting;
    int32_t waitingCount = 0;
    for (int32_t key = 0; key < kKeys; ++key) {
        if (!pending[static_cast<size_t>(key)].waiting)
            continue;
        int32_t i = waitingCount++;
        for (; i > 0 && pending[static_cast<size_t>(waiting[static_cast<size_t>(i - 1)])].at
                            > pending[static_cast<size_t>(key)].at;
             --i)
            waiting[static_cast<size_t>(i)] = waiting[static_cast<size_t>(i - 1)];
        waiting[static_cast<size_t>(i)] = key;
    }
    double heldBackFrom = std::numeric_limits<double>::infinity();
    for (int32_t i = 0; i < waitingCount; ++i) {
        const int32_t key = waiting[static_cast<size_t>(i)];
        decidePending(score, key, !position.playing, true, heldBackFrom);
        const PendingKey& p = pending[static_cast<size_t>(key)];
        if (p.waiting && p.heldBack)
            heldBackFrom = std::min(heldBackFrom, p.at);
    }

    // A key the host sends at its wrap resumes what it held: one up to the
    // clock's margin, and the host's rounding, after where the loop wrapped;
    // and one the host let go and struck again on one sample while the
    // player awaited it, however far a tempo change it has yet to report
    // delayed its wrap past the clock's.
    const int32_t lastOffset = std::max(span.length - 1, 0);
    // (Filled only once such a key is let go: most blocks have none.)
    std::array<int32_t, kKeys> letGoAwaited;
    bool anyLetGoAwaited = false;
    for (int32_t ev = 0; ev < span.carriedCount + span.eventCount; ++ev) {
        // Those carried over from a call without audio come first, on the
        // block's first sample.
        const bool carriedOver = ev < span.carriedCount;
        KeyEvent event = carriedOver ? span.carried[ev] : span.events[ev - span.carriedCount];
        if (event.note < 0 || event.note >= kKeys)
            continue;
        // A host may place an event outside its block; it belongs to the block.
        event.sampleOffset = carriedOver ? 0 : std::clamp(event.sampleOffset, 0, lastOffset);
        if (event.sampleOffset < span.from || event.sampleOffset >= span.to)
            continue;
        event.sampleOffset -= span.from;
        double b = beatAtOffset(event.sampleOffset, b0);
        bool wrapped = false;
        if (judged) {
            // The clock said where the loop wraps, for everything in the block.
            const double sinceWrap = s0 + event.sampleOffset - wrapAxis;
            wrapped = loopWraps && sinceWrap >= 0.0 && sinceWrap <= wrapReach;
        } else if (loopWraps && b >= position.loopEnd - kBeatEpsilon) {
            b = b - position.loopEnd + position.loopStart;
            wrapped = std::fabs(b - position.loopStart) < kBeatEpsilon;
        } else if (span.part == Span::afterWrap) {
            wrapped = std::fabs(b - position.loopStart) < kBeatEpsilon;
        }
        const auto k = static_cast<size_t>(event.note);
        if (event.on) {
            if (anyLetGoAwaited && judged && loopWraps && letGoAwaited[k] == event.sampleOffset)
                wrapped = true;
            handleKeyOn(score, event, b, wrapped, s0, tolerance, carriedOver);
        } else {
            if (awaitingResend[k] && held[k]) {
                if (!anyLetGoAwaited)
                    letGoAwaited.fill(-1);
                anyLetGoAwaited = true;
                letGoAwaited[k] = event.sampleOffset;
            }
            handleKeyOff(score, event.note, b);
        }
    }

    const double s1 = s0 + n;
    // A key the host did not strike again by then is no longer held.
    if (anyAwaitingResend && s1 > resendUntil) {
        for (int32_t key = 0; key < kKeys; ++key)
            if (awaitingResend[static_cast<size_t>(key)]) {
                awaitingResend[static_cast<size_t>(key)] = false;
                held[static_cast<size_t>(key)] = false;
            }
        anyAwaitingResend = false;
    }
    chain(s1);

    for (auto& voice : voices)
        if (voice.active && !voice.sounding)
            voice.fadeInAcross = fadesOutAcross(voice, s0);
    for (auto& voice : voices)
        if (voice.active)
            mixVoice(voice, s0, output, channelCount, n);
    for (auto& tail : tails)
        if (tail.active)
            mixVoice(tail, s0, output, channelCount, n);

    publishStatus(s1 - latencySamples);

    lastBlockSamples = n;
    if (position.playing) {
        jumped = false;
        expectedBeat = beatAtOffset(n, b0);
    } else {
        freeClock += n;
    }
    wasPlaying = position.playing;
}

double LinePlayer::axisSample(double beat) const noexcept
{
    // Standing still the axis is the beat in samples. Playing, it is the
    // samples the curve takes from the block's first beat, or from where the
    // block is heard for a bar line nearer that.
    if (!position.playing)
        return beat * samplesPerBeat;
    if (position.looping && std::isfinite(loopStartAxis) && std::fabs(beat - position.loopStart) < kBeatEpsilon)
        return loopStartAxis;
    if (usePast && (beat < curve.beat || position.aheadCount > 0)) {
        // Among the beats the host reported: what it played since is known,
        // not guessed. So is what a loop's last pass played after them.
        const PastSpan between = pastSpan(beat, true);
        if (between.valid)
            return blockStart + between.offsetOf(beat);
    }
    if (curve.slope == 0.0)
        return blockStart + (beat - curve.beat) * samplesPerBeat;
    return blockStart + curve.samplesTo(beat);
}

double LinePlayer::beatAtOffset(double samples, double b0) const noexcept
{
    if (curve.slope == 0.0)
        return samples / samplesPerBeat + b0;
    return curve.beatAfter(samples);
}

void LinePlayer::handleKeyOff(const LineScore* score, int32_t key, double b) noexcept
{
    if (!held[static_cast<size_t>(key)])
        return;
    // The host's own wrap: the key it struck again follows, and resumes the
    // note that still runs.
    if (awaitingResend[static_cast<size_t>(key)]) {
        awaitingResend[static_cast<size_t>(key)] = false;
        held[static_cast<size_t>(key)] = false;
        return;
    }
    // A key let go before its line was placed places it now, to be let go.
    decidePending(score, key, true, false);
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

void LinePlayer::handleKeyOn(const LineScore* score, const KeyEvent& event, double b, bool wrapped, double s0,
                             double tolerance, bool carried) noexcept
{
    const int32_t key = event.note;
    if (held[static_cast<size_t>(key)]) {
        decidePending(score, key, true, false);
        keyOffVoices(key, b);
    }
    held[static_cast<size_t>(key)] = true;
    const int32_t line = key - baseKey;
    const ScoreLine* scoreLine = playableLine(score, key);
    if (scoreLine == nullptr)
        return;
    const double e = event.sampleOffset + s0;

    if (!position.playing) {
        // Standing still: the take's first phone sounds exactly at the key.
        const LineTake* take = scoreLine->take.get();
        const double startBeat = (e - latencySamples - static_cast<double>(take->firstPhoneStart)) / samplesPerBeat;
        startVoice(score, line, take, startBeat, key, true, e, true, kHostGridBeats);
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
            // A host sends the keys it holds again on its loop start: that,
            // not where the clock's curve reached the loop's end, is where
            // the loop start lies.
            if (wrapped)
                loopStartAxis = e;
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

    // A key the clock cannot yet place on one side of a bar line waits, on
    // its place on the axis, until it can.
    PendingKey& p = pending[static_cast<size_t>(key)];
    p.waiting = false;
    if (!resumed && position.move != TransportMove::unjudged) {
        p = PendingKey{true, e, b};
        p.carried = carried;
        // (Held back for the host's labels, if at all, from the next block
        // on.)
        decidePending(score, key, false, false, firstHeldBack());
        return;
    }
    // A key sent again at a loop's wrap resumes its stanza on the line the
    // loop start has reached (see playKey): the host sent it on the loop
    // start, even where the clock, wrapping at the earliest sample that may
    // be the host's, reads it a hair before. After a locate the chain walks
    // on from the covering note's line, as it would have played.
    playKey(score, key, r, wrapped && resumed ? std::max(b, position.loopStart) : r, e, tolerance);
}

double LinePlayer::barLineOf(double beat, double tolerance) const noexcept
{
    // A key the host placed on a bar line may be read a little after it (the
    // host's rounding, or a tempo the clock has not yet measured): it starts
    // its line on that bar line.
    const double barStart = position.hasBarStart && std::isfinite(position.barStartPpq) ? position.barStartPpq : 0.0;
    const double beatsPerBar = beatsPerBarOf(position);
    return std::ceil((beat - barStart - tolerance) / beatsPerBar) * beatsPerBar + barStart;
}

double LinePlayer::beatAtAxis(double x, PastSpan* between) const noexcept
{
    if (usePast && (x < blockStart || position.aheadCount > 0)) {
        const double t = x - blockStart;
        const PastSpan span = pastSpan(t, false);
        if (between != nullptr)
            *between = span;
        if (span.valid)
            return span.beatAt(t);
    }
    return beatAtOffset(x - blockStart, curve.beat);
}

LinePlayer::PastSpan LinePlayer::pastSpan(double value, bool byBeat) const noexcept
{
    return spanAround(position.past, position.pastCount, value, byBeat, sampleRate);
}

double LinePlayer::firstHeldBack() const noexcept
{
    double first = std::numeric_limits<double>::infinity();
    for (const PendingKey& p : pending)
        if (p.waiting && p.heldBack)
            first = std::min(first, p.at);
    return first;
}

void LinePlayer::decidePending(const LineScore* score, int32_t key, bool now, bool holdForLabels,
                               double heldBackFrom) noexcept
{
    PendingKey& p = pending[static_cast<size_t>(key)];
    if (!p.waiting)
        return;
    // A key that came after one held back for the host's labels waits with
    // it: decided first, it would give its bar line up to the earlier key.
    if (!now && heldBackFrom < p.at)
        return;
    const double offset = p.at - blockStart;
    PastSpan between;
    const double b = beatAtAxis(p.at, &between);
    const double quarterBar = beatsPerBarOf(position) / 4.0;
    // Where the key's beat may lie: what the clock knows it does not know,
    // either way, and what it cannot know: how the tempo moves between the
    // last beat the host reported and the key (a host may change it
    // anywhere), at worst at a quarter or four times the rate.
    double late = position.uncertainty.at(offset);
    double ahead = position.uncertainty.aheadAt(offset);
    if (!std::isfinite(late) || !std::isfinite(ahead))
        late = ahead = quarterBar;
    // Between two reports whose tempos differ, where the tempo changed is
    // the host's to know: for a tempo that moved one way between them, the
    // beat lies between the step their tempos meet in (which places it) and
    // the chord that joins the two reports.
    double stepLate = 0.0; // how much later than it lies the change between them may read the key
    bool fellBetween = false; // the chord reads the key before the step
    if (between.valid && between.hasTo && !between.blended && between.toOffset > between.fromOffset) {
        const double chord = between.from.beat
                             + (between.to.beat - between.from.beat) * (offset - between.fromOffset)
                                   / (between.toOffset - between.fromOffset);
        if (chord < b) {
            stepLate = b - chord;
            late += stepLate;
            fellBetween = true;
        } else {
            ahead += chord - b;
            // Where the step and the chord both read it after a bar line,
            // the tempo may still have gone past both reports' between them
            // (a ramp down that steps back up): the key may lie on that bar
            // line, as far as the step would have allowed. Not where the two
            // tempos agree within the clock's own error in its rate: a ramp
            // the clock followed, that the host then reports where it ended,
            // changed nothing between them. Nor where the earlier report's
            // curve runs into the later one's tempo: it is such a ramp.
            if (!between.touched
                && std::fabs(between.from.rate - between.to.rate) > position.uncertainty.perSample) {
                stepLate = 10.0 * kHostGridBeats;
                late += stepLate;
            }
        }
    }
    const double unreported = std::max(offset - position.uncertainty.label, 0.0) * curve.rate;
    double tolerance = std::clamp(late, kHostGridBeats, quarterBar);
    const double onGrid = barLineOf(b, kHostGridBeats);
    const double earlier =
        barLineOf(b, std::clamp(late + (1.0 - 1.0 / kSteepestStep) * unreported, kHostGridBeats, quarterBar));
    const double later = barLineOf(b + std::min(ahead + (kSteepestStep - 1.0) * unreported, quarterBar), kHostGridBeats);
    bool decided = now || (earlier == onGrid && later == onGrid);
    // Where the key is taken to lie: where it reads, or on the bar line it
    // was decided on, read after it within the clock's error.
    double read = b;
    bool onBarAtLast = false;
    bool readAfterBar = false;
    if (!decided) {
        // Else no later than the block in which the earlier bar line's take
        // begins to sound (its lead-in, or the bar line itself, heard); and a
        // quarter of a bar after that bar line at the latest, as a late key.
        const ScoreLine* scoreLine = playableLine(score, key);
        const LineTake* take = scoreLine != nullptr ? scoreLine->take.get() : nullptr;
        // (Or when a line before it would have to begin its cut, 10 ms
        // before the take's first phone. Where no line sounds or is due before
        // it that it may cut, a key waits for the host's labels until the take
        // itself is heard: a tempo the host has not reported yet may carry it
        // across its bar line.)
        const double cutLead = take != nullptr ? std::min({static_cast<double>(take->start),
                                                            static_cast<double>(take->firstPhoneStart)
                                                                - overlapGuard(sampleRate) - ramp,
                                                            0.0})
                                               : 0.0;
        // (A line not yet sounding on that bar line is not cut but given way
        // to; the key is decided before it begins to sound.)
        bool noCut = holdForLabels;
        bool stanzaHeld = false;
        double sameBar = 0.0;
        for (const PlayerVoice& v : voices) {
            if (!v.active)
                continue;
            stanzaHeld = stanzaHeld || (v.key >= 0 && v.startBeat < earlier - kBeatEpsilon); // still held
            if (v.sounding || v.take == nullptr || v.startBeat < earlier - kBeatEpsilon)
                noCut = false;
            else if (std::fabs(v.startBeat - earlier) <= kBeatEpsilon)
                sameBar = std::min(sameBar, static_cast<double>(v.take->start));
        }
        const double lead =
            take != nullptr && noCut ? std::min({static_cast<double>(take->start), sameBar, 0.0}) : cutLead;
        const double end = blockStart + spanSamples;
        const double heard = beatAtAxis(end - latencySamples);
        // By then a key that reads on that bar line is decided on it, at
        // whatever the clock still does not know: waiting on could only lose
        // the line's start. So is a key read after it by no more than twice
        // what the clock says it may read late, and than four steps of the
        // host's grid (2 ms at 120 bpm, far closer than a player means a key
        // after a bar line): the clock's own error may have carried it off
        // the bar line. That error is the clock's estimate, not a bound:
        // through a ramp a rounding host reports by its start tempo, the
        // fitted curve still moves the key by as much again from one block
        // to the next.
        // So too is a key that only the step two reports meet in puts after
        // it, where the chord joining them puts it on, by no more than ten
        // steps of the grid (5 ms at 120 bpm): an exact host in long blocks
        // reports a short ramp into a bar line once inside it at most, and
        // its reports read as that step as well. And one that both read
        // after it by no more than that, where the tempo went past both
        // reports' between them.
        // A key that reads further after a bar line, where a tempo that fell
        // since the host last reported it could have put it on that bar line,
        // waits on: that bar line is heard later than the curve says, if at
        // all, and the key's own bar line lies a bar later.
        const bool onBarByClock = b - earlier <= std::min(2.0 * late, 4.0 * kHostGridBeats)
                                  || b - earlier <= std::min(stepLate, 10.0 * kHostGridBeats);
        // Where a key that came before this one was decided on that bar
        // line and is held, its line plays there either way: this key, if it
        // lies after the bar line, would silence it for a bar it is not meant
        // for. One read before the bar line that twice the clock's error
        // may put after it waits for the host's next label to tell; one read
        // after it by more than the clock's error carries it is a key after
        // that bar line, for the next, though the clock's error as yet would
        // allow it a late key. Where that key was decided on an earlier bar
        // line and is still held, its stanza plays on this one: a key read
        // just after this bar line, close enough to count as on it, that
        // the clock's error may yet put further after it than that, waits
        // for the host's next label too.
        const bool earlierKeyHeld = lastDecided.key >= 0 && lastDecided.key != key && lastDecided.at < p.at
                                    && held[static_cast<size_t>(lastDecided.key)];
        const bool earlierKeyHolds = earlierKeyHeld && lastDecided.bar == earlier;
        const bool mayLieAfter =
            (earlierKeyHolds && b < earlier && b + 2.0 * ahead > earlier + kHostGridBeats)
            || (earlierKeyHeld && lastDecided.bar <= earlier && onBarByClock && b > earlier
                && b + ahead > earlier + 4.0 * kHostGridBeats);
        const bool liesAfter = earlierKeyHolds && b > earlier && !onBarByClock;
        auto onBarBy = [&](double byLead) {
            return heard >= earlier + byLead * curve.rate && (earlier == onGrid || onBarByClock) && !mayLieAfter;
        };
        const bool onBar = onBarBy(lead);
        decided = onBar || heard >= earlier + quarterBar;
        // In the last block it may wait to, a key read after its bar line by
        // no more than four steps of the host's grid is decided on it,
        // whatever the clock says of its own error: a tempo falling since the
        // host's last label (a ramp it reports by its start tempo) reads a
        // key on the bar line as much after it, and waiting on could only
        // lose the line's start. So is one read after it by up to sixteen
        // steps (a sixtieth of a beat: half of the 32nd of a beat that is the
        // closest a key is meant after a bar line) where twice what the clock
        // says it may read late covers that: a curve not yet measured after a
        // start or a steep ramp reads keys that far off. Not where the clock
        // is sure of itself: a tempo that stepped up unreported reads a key a
        // 32nd of a beat after its bar line that close to it. Its bar line
        // lies where the key is: the curve that reads the key after it puts
        // the bar line as far before.
        // Not where a held key's stanza may reach that bar line: a key a
        // little after it, read as close by a tempo that rose unreported,
        // would silence the stanza's line for a bar it is not meant for. Nor
        // one handed over in a call without audio: it counts at the next
        // block's first sample, which no player put on a bar line, so read
        // just after one it lies after it.
        onBarAtLast = !decided && holdForLabels && (noCut || !stanzaHeld) && !p.carried
                      && heard >= earlier + lead * curve.rate
                      && b - earlier <= std::max(4.0 * kHostGridBeats, std::min(2.0 * late, 16.0 * kHostGridBeats))
                      && !mayLieAfter && !liesAfter;
        decided = decided || onBarAtLast;
        // Held back so, a key the cut's time found on its bar line is decided
        // on it when the take is heard, unless a label since has moved it: a
        // key read a tick or two after a bar line the host's rounding may
        // put on either side of it.
        p.heldBack = !decided && lead > cutLead && heard >= earlier + cutLead * curve.rate;
        if (p.heldBack && onBarBy(cutLead) && !std::isfinite(p.cutRead)) {
            p.cutRead = b;
            p.cutBar = earlier;
        }
        const bool asAtCut = !decided && lead > cutLead && heard >= earlier + lead * curve.rate
                             && p.cutBar == earlier && std::fabs(b - p.cutRead) <= kHostGridBeats && !mayLieAfter;
        decided = decided || asAtCut;
        // A key left waiting a quarter of a bar past the bar line before it
        // is a late key for that bar line only as far after it as one change
        // between the two reports around it may read it: a tempo that
        // stepped down between two steady ones reads a key a 32nd of a beat
        // after its bar line exactly there, while the chord reads it before
        // that bar line. Waiting, the chord's allowance holds: a key on a bar
        // line inside a ramp that Ardour reports by its start tempo reads
        // further after it than one change would.
        // (Where both reports are steady, one change between them is a step,
        // or a ramp from the one tempo to the other held before it or after
        // it; the chord takes two: the earlier tempo left at once, the later
        // one reached only at its report.)
        if (decided && fellBetween && !onBar && !onBarAtLast && !asAtCut) {
            const double ramped = between.rampedBeatAt(offset);
            const double rampLate = std::isfinite(ramped) ? std::clamp(b - ramped, 0.0, stepLate) : stepLate;
            tolerance = std::clamp(late - stepLate + rampLate, kHostGridBeats, quarterBar);
        }
        if (decided && liesAfter)
            tolerance = kHostGridBeats;
        if (decided && (onBarByClock || asAtCut || onBarAtLast)) {
            tolerance = std::max(tolerance, b - earlier + kNoiseBeats); // the bar line it was decided on
            read = std::min(b, earlier);
        }
        // A key taken to lie on a bar line it reads after, within what the
        // clock may read late, shows where that bar line lies: the curve
        // that reads the key late puts the bar line as far early. Not one
        // decided only because it reads as it did at the cut's time, which
        // the clock no longer counts on the bar line; nor one handed over in
        // a call without audio, which counts where it did not lie.
        readAfterBar = decided && (onBarByClock || onBarAtLast) && b > earlier;
    }
    if (!decided)
        return;
    p.waiting = false;
    lastDecided = DecidedKey{key, p.at, barLineOf(b, tolerance)};
    // The key's note in the memory starts where the key is now taken to
    // lie: a key resumed from it after a jump or at a loop's wrap restarts
    // on the bar line it first played on.
    for (int32_t i = 0; i < memoryCount; ++i) {
        MemoryNote& m = memory[static_cast<size_t>(i)];
        if (m.key == key && m.start == p.beat && std::fabs(read - p.beat) > 0.0) {
            m.start = read;
            ++memoryChanges;
            break;
        }
    }
    // A key read before its bar line by no more than the clock may read it
    // early, and than four steps of the host's grid, shows where that bar
    // line lies too: the clock cannot tell it from a key on the bar line,
    // which is where a song's keys lie, and one that lies a hair before it
    // begins its line no more than that early.
    const bool readBeforeBar = !now && b < lastDecided.bar
                               && lastDecided.bar - b <= std::min(ahead, 4.0 * kHostGridBeats);
    playKey(score, key, b, b, p.at, tolerance, (readAfterBar || readBeforeBar) && !p.carried ? p.at : kNoAxis);
}

std::array<bool, LinePlayer::kKeys> LinePlayer::keysHeldAcrossLoopStart() const noexcept
{
    // The keys a host sends again at its wrap: held since before the loop
    // start, and still held.
    std::array<bool, kKeys> across{};
    for (int32_t i = 0; i < memoryCount; ++i) {
        const MemoryNote& m = memory[static_cast<size_t>(i)];
        if (m.key >= 0 && m.key < kKeys && held[static_cast<size_t>(m.key)] && m.end < 0.0
            && m.start < position.loopStart - kBeatEpsilon)
            across[static_cast<size_t>(m.key)] = true;
    }
    return across;
}

int32_t LinePlayer::hostResendOffset(const Span& span, double from, double to) const noexcept
{
    // The first sample at or after `from` and before `to` on which a key held
    // across the loop start is let go and struck again; -1 if none. One pass
    // over the block's events, whatever a host floods it with.
    const auto across = keysHeldAcrossLoopStart();
    std::array<int32_t, kKeys> letGoAt{};
    letGoAt.fill(-1);
    int32_t first = -1;
    for (int32_t ev = 0; ev < span.eventCount; ++ev) {
        const KeyEvent& e = span.events[ev];
        if (e.note < 0 || e.note >= kKeys || e.sampleOffset < 0 || !across[static_cast<size_t>(e.note)])
            continue;
        if (!e.on)
            letGoAt[static_cast<size_t>(e.note)] = e.sampleOffset;
        else if (letGoAt[static_cast<size_t>(e.note)] == e.sampleOffset && e.sampleOffset >= from
                 && e.sampleOffset < to && (first < 0 || e.sampleOffset < first))
            first = e.sampleOffset;
    }
    return first;
}

const ScoreLine* LinePlayer::playableLine(const LineScore* score, int32_t key) const noexcept
{
    // A score rendered at another sample rate (before the re-render after a
    // rate change lands) would play at the wrong speed and off the grid.
    if (score == nullptr || !(std::fabs(score->sampleRate - sampleRate) < 1e-6))
        return nullptr;
    const ScoreLine* scoreLine = score->line(key - baseKey);
    return scoreLine != nullptr && scoreLine->take != nullptr ? scoreLine : nullptr;
}

void LinePlayer::playKey(const LineScore* score, int32_t key, double r, double now, double e,
                         double tolerance, double barAt) noexcept
{
    int32_t line = key - baseKey;
    const ScoreLine* scoreLine = playableLine(score, key);
    if (scoreLine == nullptr)
        return;
    double barLine = barLineOf(r, tolerance);

    // The time left before the bar line, plus the latency, must cover the
    // primary take's lead-in; otherwise the alternate take starts on the bar.
    const LineTake* take = scoreLine->take.get();
    const double barAxis = std::isfinite(barAt) ? barAt : axisSample(barLine);
    if (barAxis - axisSample(r) + latencySamples < -static_cast<double>(take->firstPhoneStart) &&
        scoreLine->alt != nullptr)
        take = scoreLine->alt.get();

    // A key that resumes what it held at a loop's wrap resumes its stanza
    // with the line whose bar the loop start has reached (`now`), as the
    // chain came to it on the first pass: the lines before it lie before the
    // loop, at tempos the loop's end does not tell.
    while (scoreLine->next >= 0) {
        const double nextBar = barLine + take->bars * kBeatsPerBar;
        const ScoreLine* next = score->line(scoreLine->next);
        const LineTake* nextTake =
            next == nullptr ? nullptr : (take->nextPrimary ? next->take.get() : next->alt.get());
        if (nextBar > now + kBeatEpsilon || nextTake == nullptr || !(nextBar > barLine))
            break;
        line = scoreLine->next;
        scoreLine = next;
        take = nextTake;
        barLine = nextBar;
        barAt = kNoAxis; // a later bar line lies where the curve reads it
    }
    startVoice(score, line, take, barLine, key, true, e, true, tolerance, barAt);
}

void LinePlayer::release(PlayerVoice& v) noexcept
{
    // A voice that sounds fades out from the gain it has, on from the place
    // it plays (and the place it crosses over from), on a slot of its own.
    const LineTake* take = v.take;
    auto inTake = [&](int64_t p) { return p >= take->start && p - take->start < takeLength(*take); };
    const bool audible = v.active && v.sounding && v.level > 0 && hasAudio(take)
                         && (inTake(v.nextPosition) || (v.crossLeft > 0 && inTake(v.crossFrom)));
    if (audible) {
        PlayerVoice* slot = nullptr;
        for (auto& t : tails) {
            if (!t.active) {
                slot = &t;
                break;
            }
        }
        if (slot == nullptr) {
            // More fades at once than slots only comes of a host that jumps
            // or floods keys every few samples: the quietest fade gives way.
            slot = &tails[0];
            for (auto& t : tails)
                if (t.level < slot->level)
                    slot = &t;
        }
        *slot = v;
        slot->releasing = true;
        slot->fadingOut = true;
        slot->key = -1;
    }
    v = PlayerVoice{};
}

void LinePlayer::releaseAll(bool atWrap) noexcept
{
    for (auto& v : voices)
        if (v.active)
            release(v);
    if (atWrap) {
        awaitingResend = keysHeldAcrossLoopStart();
        held = awaitingResend;
        anyAwaitingResend = std::find(held.begin(), held.end(), true) != held.end();
    } else {
        awaitingResend.fill(false);
        held.fill(false);
        anyAwaitingResend = false;
    }
    pending.fill(PendingKey{});
    lastDecided = DecidedKey{};
}

void LinePlayer::keyOffVoices(int32_t key, double b) noexcept
{
    const double keyPos = axisSample(b);
    for (auto& v : voices) {
        if (!v.active || v.key != key)
            continue;
        v.savedStopAt = v.stopAt;
        v.key = -1;
        v.offKey = key;
        const LineTake& take = *v.take;
        const int64_t p = roundToSample(keyPos - v.barSample);
        const int64_t q = roundToSample(keyPos - latencySamples - v.barSample);
        if (p >= take.lastPhoneEnd || take.syllables.empty())
            continue;
        // The last syllable whose vowel has begun at the key-off.
        int64_t last = -1;
        for (size_t s = 0; s < take.syllables.size(); ++s)
            if (take.syllables[s].vowelStart <= p)
                last = static_cast<int64_t>(s);
        if (last < 0) {
            if (q < take.start && !v.sounding)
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
                            int32_t key, bool attach, double e, bool fromKey, double keyTolerance,
                            double barAt) noexcept
{
    if (take == nullptr || !std::isfinite(startBeat))
        return;
    const double newBar = std::isfinite(barAt) ? barAt : axisSample(startBeat);
    // The same line on the same bar is already playing: a repeated key takes
    // it over instead of doubling it, and undoes a key-off not yet heard.
    for (auto& v : voices) {
        if (v.active && v.score == score && v.line == line && std::fabs(v.startBeat - startBeat) < kBeatEpsilon) {
            if (!attach)
                return;
            v.key = key;
            if (v.offKey == key && !v.fadingOut
                && roundToSample(e - latencySamples - v.barSample) < v.stopAt)
                v.stopAt = v.savedStopAt;
            v.offKey = -1;
            return;
        }
    }

    // A keyed line sounds no earlier than its key, even where its take
    // begins earlier in the block: it enters there, fading in. A take that
    // begins within the tolerance of a key on its bar line begins whole.
    int64_t soundFrom = PlayerVoice::kAnyTime;
    if (fromKey) {
        soundFrom = roundToSample(e - latencySamples - newBar);
        if (take->start < soundFrom && static_cast<double>(soundFrom - take->start) <= keyTolerance * samplesPerBeat)
            soundFrom = take->start;
    }

    // Cut overlaps, so that two lines never talk over each other: the later
    // line wins and the earlier one stops 10 ms before its first phone.
    int64_t newStop = PlayerVoice::kNever;
    for (auto& v : voices) {
        if (!v.active)
            continue;
        if (std::fabs(v.startBeat - startBeat) <= kBeatEpsilon) {
            // The old line stops now: a key struck for its bar line. (A
            // stanza never chains onto a bar line another line holds.)
            stopVoiceAt(v, roundToSample(e - latencySamples - v.barSample));
        } else if (v.startBeat > startBeat) {
            newStop = std::min(newStop, cutBefore(*take, newBar, *v.take, v.barSample));
        } else {
            stopVoiceAt(v, cutBefore(*v.take, v.barSample, *take, newBar));
        }
    }

    // A free voice, else the one with the earliest bar, which fades out on a
    // slot of its own.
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
        release(*slot);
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
    slot->soundFrom = soundFrom;
    slot->barSample = newBar;
    slot->keyBar = barAt;
    // A bar line the output passes in this block is heard, for a line
    // started after the block's bar lines were placed too.
    slot->barHeard = position.playing && newBar <= blockStart + spanSamples - latencySamples;
}

bool LinePlayer::waitsToChain(const PlayerVoice& v) const noexcept
{
    if (v.releasing || v.key < 0 || !held[static_cast<size_t>(v.key)] || v.chained
        || v.stopAt != PlayerVoice::kNever || v.score == nullptr)
        return false;
    const ScoreLine* scoreLine = v.score->line(v.line);
    return scoreLine != nullptr && scoreLine->next >= 0;
}

void LinePlayer::chain(double s1) noexcept
{
    // A held key runs on through its stanza, bar after bar.
    for (auto& v : voices) {
        if (!v.active || !waitsToChain(v))
            continue;
        const ScoreLine& current = *v.score->line(v.line);
        const ScoreLine* next = v.score->line(current.next);
        if (next == nullptr)
            continue;
        const LineTake* nextTake = v.take->nextPrimary ? next->take.get() : next->alt.get();
        if (nextTake == nullptr)
            continue;
        const double nextStart = v.startBeat + v.take->bars * kBeatsPerBar;
        // A key struck while the stanza was held has taken that bar line:
        // the newer key's line plays there, and the stanza ends, as it does
        // where that line's start cuts the one before it.
        const bool taken = std::any_of(voices.begin(), voices.end(), [&](const PlayerVoice& o) {
            return &o != &v && o.active && !o.releasing && std::fabs(o.startBeat - nextStart) <= kBeatEpsilon;
        });
        if (taken) {
            v.chained = true;
            continue;
        }
        // Start the next line by the block in which this line's cut (10 ms
        // before the next first phone) begins, so the cut gets its whole
        // ramp instead of a jump in gain.
        const double guard = overlapGuard(sampleRate);
        if (axisSample(nextStart) + static_cast<double>(nextTake->firstPhoneStart) - guard <
            s1 - latencySamples) {
            v.chained = true;
            // Copy what startVoice may overwrite when it takes this slot.
            const LineScore* score = v.score;
            const int32_t key = v.key;
            startVoice(score, current.next, nextTake, nextStart, key, false, s1, false, 0.0);
        }
    }
}

void LinePlayer::keepInPlaceWhileStopped(double lastSamplesPerBeat) noexcept
{
    // Standing still, lines are placed in samples on the free clock; their
    // bars are kept in beats only to chain the stanza. A new tempo moves
    // those bars so that each line stays on the sample it started on.
    const double scale = lastSamplesPerBeat / samplesPerBeat;
    for (auto& v : voices)
        if (v.active)
            v.startBeat *= scale;
}

int64_t LinePlayer::hostPositionOf(const PlayerVoice& v, double at) const noexcept
{
    return roundToSample(at - latencySamples - v.barSample);
}

void LinePlayer::followHost(double s0) noexcept
{
    // A sounding voice plays on sample by sample. The host's tempo ramps,
    // its rounding and its nudges move where it would put the voice a
    // little every block; within one fade of that place the voice plays on
    // untouched. Further off (a tempo step, a position frozen for long) it
    // crosses over to where the host puts it, one fade long. A voice whose
    // key is up only ever moves on, never back, so that it reaches its end
    // whatever the host reports; one fading out plays on to its silence.
    for (auto& v : voices) {
        if (!v.active || !v.sounding || v.fadingOut || v.crossLeft > 0)
            continue;
        const int64_t there = hostPositionOf(v, s0);
        const double ahead = static_cast<double>(there) - static_cast<double>(v.nextPosition);
        if (ahead <= ramp && (v.key < 0 || -ahead <= ramp))
            continue;
        v.crossFrom = v.nextPosition;
        v.crossLeft = ramp;
        v.nextPosition = there;
    }
}

double LinePlayer::tempoSlack(double lastSamplesPerBeat) const noexcept
{
    // For a position nobody judged: the beat expected from the last block
    // assumed its tempo throughout, but the tempo may have changed anywhere
    // inside it (or, for a position labelled at the output, inside the
    // latency before it), so after a tempo change the position may lie
    // anywhere the last block and the latency would have reached at either
    // tempo: that is the tempo map, not a move, and the held lines play on.
    if (samplesPerBeat == lastSamplesPerBeat)
        return 0.0;
    const double span = static_cast<double>(lastBlockSamples) + std::max(latencySamples, 0);
    return span * std::fabs(1.0 / samplesPerBeat - 1.0 / lastSamplesPerBeat);
}

int64_t LinePlayer::cutBefore(const LineTake& earlier, double earlierBar, const LineTake& later,
                              double laterBar) const noexcept
{
    const double guard = overlapGuard(sampleRate);
    const int64_t c =
        roundToSample(static_cast<double>(later.firstPhoneStart) + laterBar - guard - earlierBar);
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
        if (!earlier.active)
            continue;
        for (const auto& later : voices)
            if (later.active && later.startBeat - earlier.startBeat > kBeatEpsilon)
                stopVoiceAt(earlier, cutBefore(*earlier.take, earlier.barSample, *later.take, later.barSample));
    }
}

bool LinePlayer::fadesOutAcross(const PlayerVoice& v, double s0) const noexcept
{
    // An earlier line whose cut came late (its later line decided late, or
    // that line's bar line placed afresh earlier) fades out no faster than a
    // quarter of a fade, past where its fade should have ended: where it
    // still sounds when this line begins, this one fades in across it
    // rather than the two adding up to more than a take. (Judged before
    // either is played in the block.)
    if (v.take == nullptr)
        return false;
    const double first =
        v.barSample + static_cast<double>(std::max(v.take->start, v.soundFrom)) + latencySamples;
    for (const auto& o : voices) {
        if (&o == &v || !o.active || !o.sounding || o.level <= 0 || o.releasing
            || o.stopAt == PlayerVoice::kNever || !(o.startBeat < v.startBeat))
            continue;
        const int64_t now = hostPositionOf(o, s0);
        const int64_t planned = o.stopAt + ramp;
        int64_t end = 0;
        if (o.fadingOut)
            end = now + o.level / std::max(o.fadeStep, 1);
        else if (now >= o.stopAt)
            end = now + std::max<int64_t>(planned - now, std::max(ramp / 4, 1));
        else
            continue; // its fade comes in time
        if (end > planned && o.barSample + static_cast<double>(end) + latencySamples > first)
            return true;
    }
    return false;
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

    int64_t p0 = v.sounding ? v.nextPosition : hostPositionOf(v, s0);
    // A take free to begin whole whose first sample the host's place passed
    // by less than a fade (a bar line placed afresh a few samples earlier
    // than the block before said) begins whole now: within a fade a voice
    // plays on where it is, and its first phone is not faded in.
    if (!v.sounding && v.soundFrom <= take->start && p0 > take->start && p0 - take->start <= ramp)
        p0 = take->start;
    // Cuts are placed on the host's time line, where the other lines are.
    // A voice that plays behind the host (a released line plays on without
    // following it) stops where the host reaches the cut, so that it never
    // talks over the line that cut it; one ahead stops where it reaches it.
    int64_t stop = v.stopAt;
    if (!v.releasing && stop != PlayerVoice::kNever) {
        constexpr int64_t kFarBehind = 1'000'000'000'000'000; // keeps the sum in range
        stop -= std::clamp<int64_t>(hostPositionOf(v, s0) - p0, 0, kFarBehind);
    }
    // A cut's fade ends where it would have ended had the cut been made in
    // time, before the later line's first phone, even where the cut was
    // made after its place had passed or moved earlier while it faded (a
    // later line decided or placed late): it falls faster then, though never
    // in under a quarter of a fade.
    auto paceFade = [&](int64_t p) {
        const int64_t left = std::max<int64_t>(stop + ramp - p, std::max(ramp / 4, 1));
        v.fadeStep = static_cast<int32_t>(std::max<int64_t>((v.level + left - 1) / left, 1));
    };
    if (v.sounding && v.fadingOut && !v.releasing && stop != PlayerVoice::kNever)
        paceFade(p0);
    int32_t j = 0;
    if (!v.sounding) {
        // Silent before its take's first sample, and a keyed line before its
        // key. Where it first sounds inside the take (after a jump, or keyed
        // late) it fades in; from the take's first sample it plays as is,
        // unless it begins under an earlier line's late fade.
        const int64_t first = std::max(take->start, v.soundFrom);
        if (first - p0 >= n)
            return;
        j = static_cast<int32_t>(std::max<int64_t>(first - p0, 0));
        const int64_t p = p0 + j;
        if (p >= stop) {
            v.active = false; // cut before it ever sounded
            return;
        }
        v.sounding = true;
        v.fadingOut = false;
        v.level = p > take->start || v.fadeInAcross ? 0 : ramp;
        v.crossLeft = 0;
    }
    v.nextPosition = p0 + n;

    while (j < n) {
        const int64_t p = p0 + j;
        if (!v.fadingOut && p >= stop) {
            v.fadingOut = true;
            paceFade(p);
        }
        if (v.fadingOut && v.level <= 0) {
            v.active = false;
            return;
        }
        const int64_t i = p - take->start;
        if (i >= length && v.crossLeft == 0) {
            // A held line waits silently at its end for the next line to chain.
            if (!waitsToChain(v))
                v.active = false;
            return;
        }
        if (!v.fadingOut && v.level >= ramp && v.crossLeft == 0 && i >= 0) {
            // The steady part: full gain up to the stop or the take's end, in
            // one plain loop.
            int64_t run = n - j;
            if (stop < p + run) // (stop - p could overflow while it is kNever)
                run = stop - p;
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
        float xl = 0.0f;
        float xr = 0.0f;
        if (i >= 0 && i < length) {
            xl = left[i];
            xr = right[i];
        }
        if (v.crossLeft > 0) {
            // The crossover: the old place fades out while the new one fades
            // in, the two gains always adding up to one.
            const int64_t f = v.crossFrom - take->start;
            const float w = static_cast<float>(v.crossLeft) / rampF;
            const float fl = f >= 0 && f < length ? left[f] : 0.0f;
            const float fr = f >= 0 && f < length ? right[f] : 0.0f;
            xl += w * (fl - xl);
            xr += w * (fr - xr);
            --v.crossLeft;
            ++v.crossFrom;
        }
        // (A stop's fade is counted down from full gain, a release's from
        // the gain it leaves at: the two spellings round alike to the ear.)
        const float g = v.fadingOut && !v.releasing ? (1.0f - static_cast<float>(ramp - v.level) / rampF) * g0
                                                    : static_cast<float>(v.level) / rampF * g0;
        if (outLeft != nullptr)
            outLeft[j] += g * xl;
        if (outRight != nullptr)
            outRight[j] += g * xr;
        if (v.fadingOut)
            v.level = std::max(v.level - (v.releasing ? 1 : v.fadeStep), 0);
        else if (v.level < ramp)
            ++v.level;
        ++j;
    }
}

void LinePlayer::publishStatus(double c) noexcept
{
    const PlayerVoice* best = nullptr;
    int64_t bestPos = 0;
    for (const auto& v : voices) {
        if (!v.active || !v.sounding || v.take == nullptr)
            continue;
        const int64_t p = roundToSample(c - v.barSample);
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
