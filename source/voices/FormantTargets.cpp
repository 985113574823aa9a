// Constant tables of the formant engine: one target row per phone and the
// five voice presets, generated from the design tables rather than typed in.

#include "voices/FormantEngine.h"
#include "voices/FormantSynth.h"

#include <array>

namespace qo {

// Looks the phone up by its enum value in a table built on the first call. The index is not
// checked, so the value must lie below kPhoneCount. The returned reference stays valid for the
// rest of the program.
const FormantTarget& formantTarget(Ph phone) noexcept
{
    static const std::array<FormantTarget, kPhoneCount> table = [] {
        // Rows start from the defaults of FormantTarget, so a code without an assignment below
        // would sound as a fully voiced neutral vowel at 500, 1500 and 2500 Hz.
        std::array<FormantTarget, kPhoneCount> rows{};
        auto row = [&rows](Ph p) -> FormantTarget& { return rows[static_cast<std::size_t>(p)]; };
        // kind, f1, f2, f3, voicing, aspiration, frication,
        // fricFreq, fricBandwidth, fricFreq2, fricMix, fricFlat,
        // offglide, hasOffglide, aspiratedRelease, b1
        row(Ph::AA) = {FormantKind::Vowel, 730.0, 1090.0, 2440.0, 1.0, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        row(Ph::AE) = {FormantKind::Vowel, 660.0, 1720.0, 2410.0, 1.0, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        row(Ph::AH) = {FormantKind::Vowel, 620.0, 1200.0, 2550.0, 1.0, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        row(Ph::AO) = {FormantKind::Vowel, 570.0, 840.0, 2410.0, 1.0, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        // AW and AY start from the same formants and differ only in the offglide: F2 falls from
        // 1150 to 900 Hz here and rises to 2050 Hz in AY. An offglide needs hasOffglide set to
        // true beside it.
        row(Ph::AW) = {FormantKind::Diphthong, 720.0, 1150.0, 2450.0, 1.0, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {420.0, 900.0, 2300.0}, true, false, 60.0};
        row(Ph::AY) = {FormantKind::Diphthong, 720.0, 1150.0, 2450.0, 1.0, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {380.0, 2050.0, 2700.0}, true, false, 60.0};
        // B and P share F2, F3 and the noise filter. B keeps a little voicing (0.25), while P has
        // none and sets aspiratedRelease. D with T and G with K are paired the same way, so a
        // change to one row usually belongs in its partner too.
        row(Ph::B) = {FormantKind::Stop, 250.0, 900.0, 2100.0, 0.25, 0.0, 0.4, 1200.0, 2000.0, 7500.0, 0.0, 0.6, {0.0, 0.0, 0.0}, false, false, 60.0};
        // Formants and noise filter equal those of SH, so the hiss of the affricate matches the
        // fricative; only the kind differs.
        row(Ph::CH) = {FormantKind::Affricate, 300.0, 1840.0, 2750.0, 0.0, 0.0, 0.6, 2900.0, 900.0, 4600.0, 0.4, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        row(Ph::D) = {FormantKind::Stop, 250.0, 1750.0, 2700.0, 0.25, 0.0, 0.5, 4500.0, 2000.0, 6500.0, 0.3, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        // The voiced partner of TH: same F2, F3 and noise filter, but voicing 0.45 and half the
        // frication, 0.15 against 0.3.
        row(Ph::DH) = {FormantKind::Fricative, 270.0, 1290.0, 2540.0, 0.45, 0.0, 0.15, 6000.0, 3000.0, 7500.0, 0.0, 0.8, {0.0, 0.0, 0.0}, false, false, 60.0};
        row(Ph::EH) = {FormantKind::Vowel, 530.0, 1840.0, 2480.0, 1.0, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        // F3 at 1690 Hz lies far below that of the other vowels and close to the 1600 Hz of R.
        row(Ph::ER) = {FormantKind::Vowel, 490.0, 1350.0, 1690.0, 1.0, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        row(Ph::EY) = {FormantKind::Diphthong, 480.0, 1950.0, 2550.0, 1.0, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {330.0, 2250.0, 2900.0}, true, false, 60.0};
        row(Ph::F) = {FormantKind::Fricative, 340.0, 1100.0, 2080.0, 0.0, 0.0, 0.35, 6500.0, 3000.0, 7500.0, 0.0, 0.7, {0.0, 0.0, 0.0}, false, false, 60.0};
        row(Ph::G) = {FormantKind::Stop, 250.0, 2100.0, 2600.0, 0.25, 0.0, 0.5, 2400.0, 1000.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        // The only row with aspiration. That noise joins the source ahead of the cascade, so the
        // formants colour it, whereas frication has its own filters. The formants here are the
        // neutral defaults.
        row(Ph::HH) = {FormantKind::Aspirate, 500.0, 1500.0, 2500.0, 0.0, 0.8, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        row(Ph::IH) = {FormantKind::Vowel, 390.0, 1990.0, 2550.0, 1.0, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        row(Ph::IY) = {FormantKind::Vowel, 270.0, 2290.0, 3010.0, 1.0, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        // CH with voicing 0.3 added, frication lowered from 0.6 to 0.45 and F1 lowered from 300 to
        // 250 Hz.
        row(Ph::JH) = {FormantKind::Affricate, 250.0, 1840.0, 2750.0, 0.3, 0.0, 0.45, 2900.0, 900.0, 4600.0, 0.4, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        // K, P and T are the rows with aspiratedRelease set, and all three have no voicing.
        row(Ph::K) = {FormantKind::Stop, 300.0, 2100.0, 2600.0, 0.0, 0.0, 0.6, 2400.0, 1000.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, true, 60.0};
        row(Ph::L) = {FormantKind::Approximant, 350.0, 1050.0, 2600.0, 0.75, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        // The three nasals share F1, voicing 0.55 and a b1 of 100 instead of 60, which flattens
        // the first formant. F2 and F3 alone tell them apart: F2 is 1000 Hz for M, 1550 for N and
        // 2000 for NG.
        row(Ph::M) = {FormantKind::Nasal, 280.0, 1000.0, 2200.0, 0.55, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 100.0};
        row(Ph::N) = {FormantKind::Nasal, 280.0, 1550.0, 2600.0, 0.55, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 100.0};
        row(Ph::NG) = {FormantKind::Nasal, 280.0, 2000.0, 2700.0, 0.55, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 100.0};
        row(Ph::OW) = {FormantKind::Diphthong, 540.0, 950.0, 2400.0, 1.0, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {380.0, 800.0, 2300.0}, true, false, 60.0};
        row(Ph::OY) = {FormantKind::Diphthong, 560.0, 860.0, 2400.0, 1.0, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {380.0, 1950.0, 2600.0}, true, false, 60.0};
        row(Ph::P) = {FormantKind::Stop, 300.0, 900.0, 2100.0, 0.0, 0.0, 0.5, 1200.0, 2000.0, 7500.0, 0.0, 0.6, {0.0, 0.0, 0.0}, false, true, 60.0};
        row(Ph::R) = {FormantKind::Approximant, 420.0, 1300.0, 1600.0, 0.8, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        // The hiss peaks at 6200 Hz, with 0.3 of the mix taken from the second resonator at 8500
        // Hz. That one is 1.5 times as wide, so 2400 Hz here.
        row(Ph::S) = {FormantKind::Fricative, 320.0, 1390.0, 2530.0, 0.0, 0.0, 0.6, 6200.0, 1600.0, 8500.0, 0.3, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        // A lower and narrower hiss than S: 2900 Hz with a bandwidth of 900. ZH repeats this row
        // with voicing 0.4 and frication 0.4.
        row(Ph::SH) = {FormantKind::Fricative, 300.0, 1840.0, 2750.0, 0.0, 0.0, 0.6, 2900.0, 900.0, 4600.0, 0.4, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        row(Ph::T) = {FormantKind::Stop, 300.0, 1750.0, 2700.0, 0.0, 0.0, 0.6, 4500.0, 2000.0, 6500.0, 0.3, 0.0, {0.0, 0.0, 0.0}, false, true, 60.0};
        row(Ph::TH) = {FormantKind::Fricative, 320.0, 1290.0, 2540.0, 0.0, 0.0, 0.3, 6000.0, 3000.0, 7500.0, 0.0, 0.8, {0.0, 0.0, 0.0}, false, false, 60.0};
        row(Ph::UH) = {FormantKind::Vowel, 440.0, 1020.0, 2240.0, 1.0, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        row(Ph::UW) = {FormantKind::Vowel, 300.0, 870.0, 2240.0, 1.0, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        row(Ph::V) = {FormantKind::Fricative, 220.0, 1100.0, 2080.0, 0.45, 0.0, 0.2, 6500.0, 3000.0, 7500.0, 0.0, 0.7, {0.0, 0.0, 0.0}, false, false, 60.0};
        // Close to UW in F1 but with a still lower F2, 610 against 870 Hz. Y stands near IY in the
        // same way.
        row(Ph::W) = {FormantKind::Approximant, 290.0, 610.0, 2150.0, 0.8, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        row(Ph::Y) = {FormantKind::Approximant, 260.0, 2070.0, 3020.0, 0.8, 0.0, 0.0, 5000.0, 1500.0, 7500.0, 0.0, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        // Keeps the F2 and F3 of S, but its noise filter is set slightly lower and narrower, so
        // the two rows have to be tuned separately.
        row(Ph::Z) = {FormantKind::Fricative, 240.0, 1390.0, 2530.0, 0.4, 0.0, 0.4, 5800.0, 1400.0, 8200.0, 0.3, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        row(Ph::ZH) = {FormantKind::Fricative, 300.0, 1840.0, 2750.0, 0.4, 0.0, 0.4, 2900.0, 900.0, 4600.0, 0.4, 0.0, {0.0, 0.0, 0.0}, false, false, 60.0};
        return rows;
    }();
    return table[static_cast<std::size_t>(phone)];
}

// The rows are filled by position, and neighbouring numbers share a type, so swapping formantScale
// and glideMs would still compile. The scale moves all formants together: F4 at 3400 Hz becomes
// 4012 Hz at 1.18 and 2788 Hz at 0.82. "allophone" is the one voice that holds its targets and
// coarsens the take; at 48000 Hz its 25 ms hold is 1200 samples, or five frames of 240.
const std::vector<FormantPreset>& formantPresets()
{
    // id, name, description, source, formantScale, glideMs, holdMs,
    // sampleHoldRate, bits, breath, homeNote
    static const std::vector<FormantPreset> presets = {
        {"unit1", "UNIT ONE", "A clean synthesizer voice, steady and clear", FormantSource::Glottal, 1.0, 35.0, 0.0, 0, 0, 0.03, 48},
        {"allophone", "ALLOPHONE", "Jumps from sound to sound like a 1970s speech chip", FormantSource::Saw, 1.0, 0.0, 25.0, 10000, 8, 0.0, 47},
        {"robovox", "ROBOVOX", "A sung monotone with long vowels", FormantSource::Glottal, 0.95, 50.0, 0.0, 0, 0, 0.03, 45},
        {"tinman", "TIN MAN", "A small, bright robot", FormantSource::Pulse, 1.18, 25.0, 0.0, 0, 0, 0.03, 57},
        {"deepunit", "DEEP UNIT", "A big, low machine", FormantSource::Saw, 0.82, 40.0, 0.0, 0, 0, 0.03, 40},
    };
    return presets;
}

} // namespace qo
