/*
 * Renders the song offline to a stereo buffer and writes that as a 24-bit WAV file. The work
 * starts from the plan, which turns the score into beats and samples; a planned length of zero
 * means that nothing can be rendered. The mixdown turns the planned notes into key events, feeds
 * them to a line player block by block with a host position it makes up, and copies out the window
 * it keeps. Writing checks the plan first, then opens the file, renders, closes the writer and
 * only then commits.
 */
#include "plugin/export/WavLoop.h"

#include "plugin/export/ExportFiles.h"
#include "plugin/playback/LinePlayer.h"
#include "render/score/ClipLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace qo {

namespace {

constexpr int kBlock = 512;
constexpr int kChannels = 2;
constexpr int kBitsPerSample = 24;
// The loop is rounded up to bars of this length and the player is told the same length, so the bar
// lines fall at the same places in each pass.
constexpr double kBeatsPerBarHere = 4.0;

// A key change at a sample counted from the start of the first pass, not of the kept one.
struct LoopEvent {
    std::int64_t time = 0;
    std::int32_t key = 0;
    bool on = false;
};

/// The song's timeline at the score's tempo: samples per beat, the loop in
/// beats, and its notes.
struct LoopPlan {
    // Kept as a fraction: 48000 Hz at 130 bpm gives about 22153.85, and only finished times are
    // rounded, so the error does not grow along the song.
    double samplesPerBeat = 0.0;
    double beats = 0.0;
    std::int64_t length = 0;
    std::vector<ClipNote> notes;
};

// Must hold before anything divides by the tempo: zero, negative, infinite and NaN values fail.
bool usable(const LineScore& score)
{
    return std::isfinite(score.bpm) && score.bpm > 0.0 && std::isfinite(score.sampleRate) && score.sampleRate > 0.0;
}

// At 120 bpm, 1200 beats last exactly 600 s and pass; one bar more makes 602 s and fails.
bool tooLong(const LineScore& score, double beats)
{
    return beats * 60.0 / score.bpm > kMaxWavLoopSeconds;
}

LoopPlan planLoop(const LineScore& score, std::int32_t baseKey)
{
    LoopPlan plan;
    if (!usable(score))
        return plan;
    plan.samplesPerBeat = score.sampleRate * 60.0 / score.bpm;
    plan.notes = placeLines(score, baseKey);
    // Starting at one bar gives a song without notes a bar of silence to render instead of no
    // length.
    double latest = kBeatsPerBarHere;
    for (const ClipNote& note : plan.notes)
        latest = std::max(latest, note.end);
    // A last note ending at beat 4 keeps the loop at 4 beats; one ending at 4.01 makes it 8.
    plan.beats = std::ceil(latest / kBeatsPerBarHere) * kBeatsPerBarHere;
    if (!tooLong(score, plan.beats))
        plan.length = std::llround(plan.beats * plan.samplesPerBeat);
    return plan;
}

/// The song's keys three times over, in the order the player must see them:
/// by time, a key-off before a key-on at the same sample.
std::vector<LoopEvent> threePasses(const LoopPlan& plan)
{
    std::vector<LoopEvent> events;
    events.reserve(plan.notes.size() * 6);
    for (int pass = 0; pass < 3; ++pass) {
        // The pass is added in beats, before rounding, so the later passes do not inherit the
        // rounding of the first.
        const double offset = pass * plan.beats;
        for (const ClipNote& note : plan.notes) {
            events.push_back({std::llround((offset + note.start) * plan.samplesPerBeat), note.key, true});
            events.push_back({std::llround((offset + note.end) * plan.samplesPerBeat), note.key, false});
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const LoopEvent& a, const LoopEvent& b) {
        // A note that ends at the loop's end meets the same key starting at beat 0 of the next
        // pass on one sample; the other order would send the old note's key-off after the new
        // key-on.
        return a.time < b.time || (a.time == b.time && !a.on && b.on);
    });
    return events;
}

/// Hands the WAV writer a stream it may own and delete, while the file's
/// own stream stays with the export file, which checks it and puts it in
/// place.
class BorrowedStream : public juce::OutputStream {
public:
    // Only a reference is kept, so deleting the wrapper leaves the target alone, and the target
    // must outlive the writer.
    explicit BorrowedStream(juce::OutputStream& target) : target(target) {}
    void flush() override { target.flush(); }
    bool setPosition(juce::int64 position) override { return target.setPosition(position); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write(const void* data, size_t bytes) override { return target.write(data, bytes); }

private:
    juce::OutputStream& target;
};

} // namespace

std::int32_t exportLatencySamples(double sampleRate)
{
    return static_cast<std::int32_t>(std::lround(0.15 * sampleRate));
}

float levelGain(float levelDb)
{
    // −6 dB gives about 0.5. The formula alone would still give 0.001 at −60 dB, hence the cut to
    // zero.
    return levelDb > -60.0f ? std::pow(10.0f, 0.05f * levelDb) : 0.0f;
}

std::int64_t wavLoopLength(const LineScore& score, std::int32_t baseKey)
{
    return planLoop(score, baseKey).length;
}

juce::AudioBuffer<float> renderMixdown(const LineScore& score, std::int32_t baseKey, std::int32_t latencySamples,
                                       float gain)
{
    const LoopPlan plan = planLoop(score, baseKey);
    const std::int64_t n = plan.length;
    if (n <= 0)
        return juce::AudioBuffer<float>(kChannels, 0);
    const std::vector<LoopEvent> events = threePasses(plan);

    auto player = std::make_unique<LinePlayer>();
    player->prepare(score.sampleRate, latencySamples);
    player->baseKey = baseKey;

    // Only the kept pass is stored; the passes around it are played for the
    // tails and pickups they leave in it, a block at a time.
    juce::AudioBuffer<float> result(kChannels, static_cast<int>(n));
    result.clear();
    juce::AudioBuffer<float> block(kChannels, kBlock);
    std::vector<KeyEvent> blockEvents;
    blockEvents.reserve(events.size());
    // With n = 192000 and a latency of 7200, samples 199200 to 391200 of 576000 are kept. The
    // clamp keeps the window's end within the three passes.
    const std::int64_t keepFrom = n + std::clamp<std::int64_t>(latencySamples, 0, n);
    const std::int64_t keepTo = keepFrom + n;
    const std::int64_t total = 3 * n;

    // Carried from block to block: as the events are sorted, each is sent once and none is
    // searched for again.
    std::size_t next = 0;
    for (std::int64_t t = 0; t < total && t < keepTo; t += kBlock) {
        const auto length = static_cast<std::int32_t>(std::min<std::int64_t>(kBlock, total - t));
        blockEvents.clear();
        for (; next < events.size() && events[next].time < t + length; ++next)
            blockEvents.push_back({static_cast<std::int32_t>(std::max<std::int64_t>(0, events[next].time - t)),
                                   events[next].key, events[next].on});

        HostPosition position;
        position.playing = true;
        // The beat runs on through all three passes without jumping back at the loop's end.
        position.ppq = static_cast<double>(t) / plan.samplesPerBeat;
        position.bpm = score.bpm;
        position.barStartPpq = std::floor(position.ppq / kBeatsPerBarHere) * kBeatsPerBarHere;
        position.hasBarStart = true;
        position.beatsPerBar = kBeatsPerBarHere;

        block.clear();
        player->process(&score, position, blockEvents.data(), static_cast<std::int32_t>(blockEvents.size()),
                        block.getArrayOfWritePointers(), kChannels, length);

        // The part of this block inside the window: with the numbers above, the block at 199168
        // gives its samples from 32 on, 480 of them, to the start of the result.
        const std::int64_t from = std::max(t, keepFrom);
        const std::int64_t to = std::min(t + length, keepTo);
        if (from < to)
            for (int c = 0; c < kChannels; ++c)
                result.copyFrom(c, static_cast<int>(from - keepFrom), block, c, static_cast<int>(from - t),
                                static_cast<int>(to - from));
    }
    result.applyGain(gain);
    return result;
}

juce::File writeWavLoop(const LineScore& score, std::int32_t baseKey, std::int32_t latencySamples, float gain,
                        const juce::String& title, juce::String* failure)
{
    auto fail = [failure](const juce::String& why) {
        if (failure != nullptr)
            *failure = why;
        return juce::File();
    };
    // Checked apart from the length, which is zero in this case too, so that the reason given is
    // the right one.
    if (!usable(score))
        return fail("The song has no tempo or sample rate to render at");
    if (wavLoopLength(score, baseKey) <= 0)
        return fail("The loop is longer than " + juce::String(kMaxWavLoopSeconds / 60.0, 0) + " minutes");

    // Opened before the render, so a file that cannot be created fails without the wait.
    ExportFile file(exportFileName(title, " " + tempoText(score.bpm) + "bpm.wav"));
    if (!file.isOpen())
        return fail(file.failure);

    const juce::AudioBuffer<float> buffer = renderMixdown(score, baseKey, latencySamples, gain);
    {
        // The writer completes the WAV header when it is destroyed, so this scope must end before
        // the commit.
        juce::WavAudioFormat format;
        auto stream = std::make_unique<BorrowedStream>(file.output());
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream.get(), score.sampleRate, kChannels, kBitsPerSample, {}, 0));
        // Without a writer the stream still belongs to its unique_ptr, which frees it on this
        // return.
        if (writer == nullptr)
            return fail("Cannot write a 24-bit WAV file at " + juce::String(score.sampleRate) + " Hz");
        stream.release(); // the writer owns it now
        if (!writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples()))
            return fail("Cannot write the WAV loop");
    }
    const juce::File written = file.commit();
    if (written == juce::File())
        return fail(file.failure);
    return written;
}

} // namespace qo
