// Renders a song's lines the way the plug-in renders them and writes each
// take with its position on the line's axis, so the trial knows where every
// line's sound belongs in the host's bounce.
//
// usage: trial_reference SETTINGS CMUDICT BPM RATE OUTDIR
// SETTINGS holds "name<TAB>value" lines (title, flow, voice, effect, motion,
// space, feel, gate, note), then a line "lyrics" and the lyrics after it.
// OUTDIR gets takes.tsv and line<i>-<take|alt>.f32 (channel 0, score gain
// applied, little-endian float); the table's peak is the loudest sample of
// the take on any channel, score gain applied; next is the line a held key
// goes on to, -1 at the end of a stanza.
#include "phones/Lexicon.h"
#include "phones/Lyrics.h"
#include "render/score/LineRenderer.h"
#include "voices/EspeakEngine.h"
#include "voices/VoiceRegistry.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

qo::ScoreRequest readRequest(const std::string& path, double bpm, double rate)
{
    qo::ScoreRequest request;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line) && line != "lyrics") {
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const auto name = line.substr(0, tab);
        const auto value = line.substr(tab + 1);
        auto& s = request.song;
        if (name == "title")
            s.title = s.titleCopy = value;
        else if (name == "flow")
            s.flow = value;
        else if (name == "voice")
            s.voice = value;
        else if (name == "effect")
            s.effect = value;
        else if (name == "motion")
            s.motion = value;
        else if (name == "space")
            s.space = value;
        else if (name == "feel")
            s.feel = std::stod(value);
        else if (name == "gate" && std::stod(value) > 0.0)
            s.gate = std::stod(value);
        else if (name == "note" && std::stoi(value) >= 0)
            s.note = std::min(std::stoi(value), 127);
    }
    std::stringstream rest;
    rest << in.rdbuf();
    request.lyrics = rest.str();
    while (!request.lyrics.empty() && request.lyrics.back() == '\n')
        request.lyrics.pop_back();
    request.song.tempo = request.bpm = bpm;
    request.sampleRate = rate;
    return request;
}

std::int64_t firstSound(const std::vector<float>& samples)
{
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0.0f)
            return static_cast<std::int64_t>(i);
    return -1;
}

float peakOf(const qo::LineTake& take, float gain)
{
    float peak = 0.0f;
    for (const auto& channel : take.channels)
        for (const float s : channel)
            peak = std::max(peak, std::fabs(s * gain));
    return peak;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::cerr << "usage: trial_reference SETTINGS CMUDICT BPM RATE OUTDIR\n";
        return 2;
    }
    qo::EspeakEngine::setDataPath(QO_ESPEAK_DATA);
    const double bpm = std::stod(argv[3]);
    const double rate = std::stod(argv[4]);
    const std::string out = argv[5];

    auto lexicon = std::make_shared<const qo::Lexicon>(readBytes(argv[2]));
    auto lyrics = std::make_shared<const qo::Lyrics>(lexicon);
    qo::LineRenderer renderer(lyrics, qo::VoiceRegistry::shared());
    const auto request = readRequest(argv[1], bpm, rate);
    // Lines are given in settings order; a line's own settings are not read.
    const auto score = renderer.render(request, {});
    if (!score) {
        std::cerr << "render failed\n";
        return 1;
    }

    std::ofstream table(out + "/takes.tsv");
    table.precision(9); // the peak is compared with the host's bounce
    table << "line\twhich\tstart\tfirst_sound\tfirst_phone\tpickup_steps\tbars\tlength\tgain\tpeak\tnext\ttext\n";
    for (std::size_t i = 0; i < score->lines.size(); ++i) {
        const auto& line = score->lines[i];
        for (const auto& [which, take] : { std::pair { "take", line.take }, std::pair { "alt", line.alt } }) {
            if (!take || take->channels.empty())
                continue;
            auto samples = take->channels[0];
            for (auto& s : samples)
                s *= score->gain;
            std::ofstream f(out + "/line" + std::to_string(i) + "-" + which + ".f32", std::ios::binary);
            f.write(reinterpret_cast<const char*>(samples.data()),
                    static_cast<std::streamsize>(samples.size() * sizeof(float)));
            table << i << '\t' << which << '\t' << take->start << '\t' << take->start + firstSound(samples) << '\t'
                  << take->firstPhoneStart << '\t' << take->pickupSteps << '\t' << take->bars << '\t' << samples.size() << '\t'
                  << score->gain << '\t' << peakOf(*take, score->gain) << '\t' << line.next << '\t' << line.text
                  << '\n';
        }
    }
    return 0;
}
