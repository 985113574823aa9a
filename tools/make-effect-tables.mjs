#!/usr/bin/env node
// Writes the character preset list and the constant tables of the carrier,
// the vocoder and the LPC chip from the effects chapter of the design
// document (markdown), so the numbers and strings in the code are the
// document's own and never retyped.
//
// Usage:
//   node tools/make-effect-tables.mjs [--check] <design-document.md> [sourceDir [testDir]]
//
// sourceDir defaults to source/effects and testDir to tests/effects next to
// this script's folder. Writes
//   CharacterPresets.cpp  qo::makeEffectPresets, one row per table row
//   EffectTables.h        vocoder defaults, supersaw detunes, LPC chip tables
//   LpcChipTables.h       (in testDir) the LPC chip's coefficient widths and
//                         chirp once more, for its tests to expect
// With --check nothing is written and the exit status says whether the
// files on disk match the document. Any row or value the parser does not
// understand stops the script with an error instead of writing a guess.

import path from 'node:path';

import { startGenerator, writeOrCheck } from './design-document.mjs';

const { outDir, testDir, check, lines, fail, num, cells, unquote, cString } = startGenerator('make-effect-tables');
const asDouble = (t) => (t.includes('.') ? t : `${t}.0`);

/// The rows of the first table whose header is `header` (after the first
/// line that starts with `anchor`, when given), as arrays of cells.
function tableAfterHeader(header, anchor) {
    const from = anchor ? lines.findIndex((l) => l.startsWith(anchor)) : 0;
    if (from < 0)
        fail(`no line starting with ${anchor}`);
    const start = lines.findIndex((l, i) => i >= from && l.trim() === header);
    if (start < 0)
        fail(`no table with header ${header}`);
    const rows = [];
    for (let i = start + 2; i < lines.length && lines[i].trim().startsWith('|'); ++i)
        rows.push(cells(lines[i]));
    return rows;
}

/// The comma-separated values after `prefix` on the one line that starts with it.
function listAfter(prefix) {
    const found = lines.filter((l) => l.trim().startsWith(prefix));
    if (found.length !== 1)
        fail(`expected one line starting with ${prefix}, found ${found.length}`);
    return found[0].trim().slice(prefix.length).replace(/\.$/, '').split(',').map((v) => v.trim());
}

// ---- vocoder defaults -------------------------------------------------------

const settingsRows = tableAfterHeader('| field | type | default | meaning |', '`qo::fx::VocoderSettings`, fields in order');
const defaults = {};
for (const [field, , value] of settingsRows)
    defaults[field.replace(/`/g, '')] = value;
const carrierKinds = ['Saw', 'Square', 'Pulse', 'Supersaw', 'MinorTriads', 'SubBass', 'Noise'];

function defaultValue(field, type) {
    const v = defaults[field];
    if (v === undefined)
        fail(`no default for ${field}`);
    return type === 'double' ? asDouble(num(v)) : num(v);
}

// ---- carrier detunes and LPC chip tables ------------------------------------

const supersawLine = lines.filter((l) => l.trim().startsWith('- Supersaw:'));
if (supersawLine.length !== 1)
    fail('no single Supersaw line');
const detuneMatch = /with d = ([-\d., \u2212]+)\./.exec(supersawLine[0]);
if (!detuneMatch)
    fail('no detune list in the Supersaw line');
const detunes = detuneMatch[1].split(',').map((v) => asDouble(num(v)));
if (detunes.length !== 7)
    fail(`expected 7 detunes, found ${detunes.length}`);

const coefficientBits = listAfter('- Bits per reflection coefficient, k1 \u2026 k10:').map(num);
if (coefficientBits.length !== 10)
    fail(`expected 10 coefficient widths, found ${coefficientBits.length}`);
const chirpLine = lines.filter((l) => l.trim().startsWith('- Chirp excitation, 41 signed values in this order:'));
if (chirpLine.length !== 1)
    fail('no single chirp line');
const chirp = chirpLine[0]
    .replace(/^.*in this order:/, '')
    .replace(/\. A value v drives.*$/, '')
    .split(',')
    .map(num);
if (chirp.length !== 41)
    fail(`expected 41 chirp values, found ${chirp.length}`);

// ---- character rows ---------------------------------------------------------

/// C++ for the vocoder of `args`: "Carrier; option, option".
function vocoder(args) {
    const [kind, rest] = args.split(';').map((s) => s.trim());
    if (!carrierKinds.includes(kind))
        fail(`unknown carrier ${kind}`);
    const sets = [];
    for (const option of rest ? rest.split(',').map((s) => s.trim()) : []) {
        let m;
        if ((m = /^(\d+) bands$/.exec(option)))
            sets.push(`s.bands = ${m[1]};`);
        else if ((m = /^([\d.]+) Hz to ([\d.]+) Hz$/.exec(option)))
            sets.push(`s.lowHz = ${asDouble(num(m[1]))};`, `s.highHz = ${asDouble(num(m[2]))};`);
        else if ((m = /^Q ([\d.]+)$/.exec(option)))
            sets.push(`s.q = ${asDouble(num(m[1]))};`);
        else if ((m = /^attack ([\d.]+) ms$/.exec(option)))
            sets.push(`s.attackMs = ${asDouble(num(m[1]))};`);
        else if ((m = /^release ([\d.]+) ms$/.exec(option)))
            sets.push(`s.releaseMs = ${asDouble(num(m[1]))};`);
        else if ((m = /^octave ([-\u2212]?\d+)$/.exec(option)))
            sets.push(`s.octave = ${num(m[1])};`);
        else if ((m = /^air ([\d.]+)$/.exec(option)))
            sets.push(`s.air = ${asDouble(num(m[1]))};`);
        else if ((m = /^dry ([\d.]+)$/.exec(option)))
            sets.push(`s.dry = ${asDouble(num(m[1]))};`);
        else
            fail(`unknown vocoder option "${option}"`);
    }
    if (sets.length === 0)
        return `std::make_shared<fx::Vocoder>(fx::vocoderDefaults(fx::CarrierKind::${kind}))`;
    return `vocoderFrom(fx::CarrierKind::${kind}, [](fx::VocoderSettings& s) { ${sets.join(' ')} })`;
}

/// Matches `args` against `pattern` or stops.
function parse(kind, args, pattern) {
    const m = pattern.exec(args);
    if (!m)
        fail(`cannot read ${kind} (${args})`);
    return m.slice(1);
}

function effect(item) {
    const m = /^(\w+) \((.*)\)$/.exec(item.trim());
    if (!m)
        fail(`cannot read effect "${item}"`);
    const [, kind, args] = m;
    switch (kind) {
    case 'Vocoder':
        return vocoder(args);
    case 'Talkbox': {
        const [carrier, order, hiss, octave] =
            parse(kind, args, /^(\w+), order (\d+), hiss ([\d.]+), octave ([-\u2212]?\d+)$/);
        if (!carrierKinds.includes(carrier))
            fail(`unknown carrier ${carrier}`);
        return `std::make_shared<fx::Talkbox>(fx::CarrierKind::${carrier}, ${num(order)}, ${asDouble(num(hiss))}, ${num(octave)})`;
    }
    case 'LpcChip': {
        const [bits] = parse(kind, args, /^(\d+) bits$/);
        return `std::make_shared<fx::LpcChip>(${num(bits)})`;
    }
    case 'RingMod': {
        const [hz, drive] = parse(kind, args, /^([\d.]+) Hz, drive ([\d.]+)$/);
        return `std::make_shared<fx::RingMod>(${asDouble(num(hz))}, ${asDouble(num(drive))})`;
    }
    case 'Phaser': {
        const [period, low, high, feedback, mix] = parse(
            kind, args, /^period ([\d.]+) bars?, ([\d.]+) Hz to ([\d.]+) Hz, feedback ([\d.]+), mix ([\d.]+)$/);
        // The phaser is built through its (period, mix) constructor, which
        // supplies the sweep range and feedback.
        if (Number(low) !== 300 || Number(high) !== 2600 || Number(feedback) !== 0.55)
            fail(`Phaser (${args}) needs settings its constructors do not take`);
        return `std::make_shared<fx::Phaser>(${asDouble(num(period))}, ${asDouble(num(mix))})`;
    }
    case 'Flanger': {
        const [period, depth, feedback] =
            parse(kind, args, /^period ([\d.]+) bars?, depth ([\d.]+) ms, feedback ([\d.]+)$/);
        if (Number(depth) !== 3 || Number(feedback) !== 0.6)
            fail(`Flanger (${args}) needs settings its constructor does not take`);
        return `std::make_shared<fx::Flanger>(${asDouble(num(period))})`;
    }
    case 'Eq': {
        const [low, high] =
            parse(kind, args, /^(no low cut|low cut [\d.]+ Hz), (no high cut|high cut [\d.]+ Hz)$/);
        const hz = (t) => (t.startsWith('no ') ? '0.0' : asDouble(num(/([\d.]+) Hz$/.exec(t)[1])));
        return `std::make_shared<fx::Eq>(${hz(low)}, ${hz(high)})`;
    }
    case 'Comb': {
        const [delay, feedback, mix, slap] =
            parse(kind, args, /^([\d.]+) ms, feedback ([\d.]+), mix ([\d.]+), (no slap|slap \d+ sixteenths? at level [\d.]+)$/);
        const head = `${asDouble(num(delay))}, ${asDouble(num(feedback))}, ${asDouble(num(mix))}`;
        if (slap === 'no slap')
            return `std::make_shared<fx::Comb>(${head})`;
        const [, count, level] = /^slap (\d+) sixteenths? at level ([\d.]+)$/.exec(slap);
        return `std::make_shared<fx::Comb>(${head}, ${num(count)}, ${asDouble(num(level))})`;
    }
    case 'Crusher': {
        const [rate, bits] = parse(kind, args, /^rate (\d+) Hz, (\d+) bits$/);
        return `std::make_shared<fx::Crusher>(${num(rate)}, ${num(bits)})`;
    }
    case 'Gate': {
        const [pattern] = parse(kind, args, /^pattern ("[x.]+")$/);
        return `std::make_shared<fx::Gate>(${pattern})`;
    }
    case 'Drive': {
        const [gain] = parse(kind, args, /^gain ([\d.]+)$/);
        return `std::make_shared<fx::Drive>(${asDouble(num(gain))})`;
    }
    default:
        fail(`unknown effect ${kind}`);
    }
}

const rowLines = tableAfterHeader('| # | id | name | description | effects after the master chain |');
if (rowLines.length !== 21)
    fail(`expected 21 character rows, found ${rowLines.length}`);
const rows = rowLines.map(([index, id, name, description, effects], i) => {
    if (Number(index) !== i + 1)
        fail(`row ${i + 1} is numbered ${index}`);
    const head = `${cString(unquote(id))}, ${cString(unquote(name))}, ${cString(unquote(description))}`;
    if (/^none, and no master chain/.test(effects))
        return `    presets.emplace_back(${head}, nullptr);`;
    const alone = / alone, with no master chain$/.exec(effects);
    const items = effects.replace(/ alone, with no master chain$/, '').split(', then ').map(effect);
    if (alone) {
        if (items.length !== 1)
            fail(`row ${unquote(id)} stands alone with several effects`);
        return `    presets.emplace_back(${head},\n                         ${items[0]});`;
    }
    return `    presets.emplace_back(${head}, masterChain({\n${items.map((e) => `        ${e},`).join('\n')}\n    }));`;
});

// ---- output -----------------------------------------------------------------

const banner = '// Generated by tools/make-effect-tables.mjs from the design document; do not edit.\n';

const presetsCpp = `${banner}
#include "effects/FxPresets.h"

#include "effects/Dynamics.h"
#include "effects/FilterEffects.h"
#include "effects/LpcChip.h"
#include "effects/Talkbox.h"
#include "effects/Vocoder.h"

namespace qo {

namespace {

/// A vocoder from the defaults of \`kind\` with the row's own changes.
template <typename Change>
std::shared_ptr<const Effect> vocoderFrom(fx::CarrierKind kind, Change change)
{
    auto settings = fx::vocoderDefaults(kind);
    change(settings);
    return std::make_shared<fx::Vocoder>(settings);
}

} // namespace

void makeEffectPresets(std::vector<FxPreset>& presets)
{
    // In the order of the editor's selector. Every row but "dry" and
    // "eightbit" levels the voice through the master chain first, so its
    // effects see the same loudness whatever the engine gave.
${rows.join('\n')}
}

} // namespace qo
`;

const tablesH = `#pragma once
${banner}
#include <cstdint>

namespace qo::fx::tables {

// Vocoder settings before a row changes them.
inline constexpr int32_t vocoderBands = ${defaultValue('bands', 'int')};
inline constexpr double vocoderLowHz = ${defaultValue('lowHz', 'double')};
inline constexpr double vocoderHighHz = ${defaultValue('highHz', 'double')};
inline constexpr double vocoderQ = ${defaultValue('q', 'double')};
inline constexpr double vocoderAttackMs = ${defaultValue('attackMs', 'double')};
inline constexpr double vocoderReleaseMs = ${defaultValue('releaseMs', 'double')};
inline constexpr int32_t vocoderOctave = ${defaultValue('octave', 'int')};
inline constexpr double vocoderAir = ${defaultValue('air', 'double')};
inline constexpr double vocoderDry = ${defaultValue('dry', 'double')};
inline constexpr double vocoderGateReleaseMs = ${defaultValue('gateReleaseMs', 'double')};

/// Frequency ratios of the supersaw's seven voices.
inline constexpr double supersawDetune[7] = {${detunes.join(', ')}};

/// Bits kept of each of the LPC chip's ten reflection coefficients.
inline constexpr int32_t lpcChipCoefficientBits[10] = {${coefficientBits.join(', ')}};

/// The LPC chip's voiced excitation, one pitch period's chirp; v drives the
/// lattice as v / 128.
inline constexpr int32_t lpcChipChirp[41] = {${chirp.join(', ')}};

} // namespace qo::fx::tables
`;

const testTablesH = `#pragma once
${banner}
// The LPC chip's tables as the document writes them, kept apart from the
// ones the effect is built with, for its tests to expect.

#include <array>
#include <cstdint>

namespace qo::testing {

/// Bits kept of the reflection coefficients k1 ... k10.
inline constexpr std::array<int32_t, 10> expectedLpcChipCoefficientBits{${coefficientBits.join(', ')}};

/// The chirp of one pitch period; v drives the lattice as v / 128.
inline constexpr std::array<int32_t, 41> expectedLpcChipChirp{${chirp.join(', ')}};

} // namespace qo::testing
`;

const status = writeOrCheck([
    [path.join(outDir, 'CharacterPresets.cpp'), presetsCpp],
    [path.join(outDir, 'EffectTables.h'), tablesH],
    [path.join(testDir, 'LpcChipTables.h'), testTablesH],
], check);
if (!check)
    console.log(`wrote ${rows.length} character rows and the effect tables to ${outDir}, the chip's expected tables to ${testDir}`);
process.exit(status);
