/*
 * Reduces what the host supplies for one block to plain values the players can use. The transport
 * is copied field by field over a default position, so a partial answer still gives a complete
 * one, while raw MIDI bytes become key-ons and key-offs. No state is kept between calls; the
 * caller owns the event vector, whose reserved capacity sets the limit per block.
 */
#include "plugin/HostInput.h"

#include <cmath>

namespace qo::host {

HostPosition readPosition(juce::AudioPlayHead* playHead)
{
    HostPosition position;
    if (playHead == nullptr)
        return position;
    const auto info = playHead->getPosition();
    if (!info)
        return position;
    position.playing = info->getIsPlaying();
    if (const auto ppq = info->getPpqPosition())
        position.ppq = *ppq;
    if (const auto samples = info->getTimeInSamples()) {
        position.timeInSamples = *samples;
        position.hasTimeInSamples = true;
    }
    // A zero, negative or non-finite tempo counts as missing.
    if (const auto bpm = info->getBpm(); bpm && std::isfinite(*bpm) && *bpm > 0.0)
        position.bpm = *bpm;
    if (const auto bar = info->getPpqPositionOfLastBarStart()) {
        position.barStartPpq = *bar;
        position.hasBarStart = true;
    }
    // Measured in quarter notes, like ppq: 6/8 gives 6 * 4.0 / 8 = 3, and 7/8 gives 3.5.
    if (const auto sig = info->getTimeSignature(); sig && sig->denominator > 0 && sig->numerator > 0)
        position.beatsPerBar = sig->numerator * 4.0 / sig->denominator;
    if (info->getIsLooping()) {
        if (const auto loop = info->getLoopPoints()) {
            position.loopStart = loop->ppqStart;
            position.looping = true;
            position.loopEnd = loop->ppqEnd;
            position.hasLoop = true;
        }
    }
    return position;
}

bool labelsPositionsAtOutput(juce::PluginHostType::HostType host)
{
    return host == juce::PluginHostType::Ardour;
}

void collectKeyEvents(const juce::MidiBuffer& midi, std::vector<KeyEvent>& events)
{
    events.clear();
    const auto capacity = events.capacity();
    for (const auto metadata : midi) {
        if (metadata.numBytes < 1)
            continue;
        const auto* bytes = metadata.data;
        // Masking the low four bits drops the channel: 0x93 becomes 0x90.
        const int status = bytes[0] & 0xf0;
        const int offset = metadata.samplePosition;
        if (status == 0x90 && metadata.numBytes >= 3 && bytes[2] > 0) {
            events.push_back({ offset, bytes[1], true });
        } else if ((status == 0x80 || status == 0x90) && metadata.numBytes >= 3) {
            events.push_back({ offset, bytes[1], false });
        } else if (status == 0xb0 && metadata.numBytes >= 3 && (bytes[1] == 123 || bytes[1] == 120)) {
            // One message can add 128 events, so room is checked per key: with 100 places left,
            // keys 0 to 99 are released.
            for (int key = 0; key < 128 && events.size() < capacity; ++key)
                events.push_back({ offset, key, false });
        }
        if (events.size() >= capacity)
            break;
    }
}

} // namespace qo::host
