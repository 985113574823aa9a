#!/usr/bin/env node
// Writes the motion and space preset lists and the plate reverb's tuning
// from the effects chapter of the design document (markdown), so the ids,
// names, descriptions and effect values in the code are the document's own
// and never retyped.
//
// Usage:
//   node tools/make-motion-space-presets.mjs [--check] <design-document.md> [sourceDir [testDir]]
//
// sourceDir defaults to source/effects and testDir to tests/effects next to
// this script's folder. Writes
//   MotionSpacePresets.cpp  qo::makeMotionPresets and qo::makeSpacePresets
//   PlateTuning.h           comb and all-pass lengths at 44.1 kHz
//   MotionSpaceRows.h       (in testDir) every row's strings and effect
//                           values in the order of the effects' fields, for
//                           the tests to hold the built rows against
// With --check nothing is written and the exit status says whether the
// files on disk match the document. Any row or value the parser does not
// understand stops the script with an error instead of writing a guess.

import path from 'node:path';

import { startGenerator, writeOrCheck } from './design-document.mjs';

const { outDir, testDir, check, lines, fail, num, cells, unquote, cString } = startGenerator('make-motion-space-presets');
const onOff = (v) => {
    if (v !== 'on' && v !== 'off')
        fail(`expected on or off: ${v}`);
    return v === 'on' ? 'true' : 'false';
};

/// The rows of the one table whose header is `header`, as arrays of cells.
function tableWithHeader(header) {
    const starts = lines.flatMap((l, i) => (l.trim() === header ? [i] : []));
    if (starts.length !== 1)
        fail(`expected one table with header ${header}, found ${starts.length}`);
    const rows = [];
    for (let i = starts[0] + 2; i < lines.length && lines[i].trim().startsWith('|'); ++i)
        rows.push(cells(lines[i]));
    return rows;
}

/// One row as the tests expect it: its strings, whether it is stereo, and
/// each effect's class with its values in field order.
const expectedRow = (id, name, description, stereo, effects) => ({
    id: unquote(id), name: unquote(name), description: unquote(description), stereo, effects,
});

/// One preset row: mono effects go in `effect`, stereo ones in `stereo`.
function presetRow(id, name, description, effect, stereo) {
    const head = `${cString(unquote(id))}, ${cString(unquote(name))}, ${cString(unquote(description))}`;
    if (effect === null)
        return `    presets.emplace_back(${head}, nullptr);`;
    return stereo ? `    presets.emplace_back(${head}, nullptr,\n                         ${effect});`
                  : `    presets.emplace_back(${head},\n                         ${effect});`;
}

// ---- motion rows --------------------------------------------------------------

const motionClasses = ['Ensemble', 'FilterSweep', 'BeatRepeat', 'TapeStop', 'AutoPan', 'WideChorus'];
const motionRows = tableWithHeader('| # | id | name | description | effect |');
if (motionRows.length !== 10)
    fail(`expected 10 motion rows, found ${motionRows.length}`);
const motionExpected = [];
const motion = motionRows.map(([, id, name, description, effectCell]) => {
    if (effectCell.startsWith('none')) {
        motionExpected.push(expectedRow(id, name, description, false, []));
        return presetRow(id, name, description, null, false);
    }
    const stereo = effectCell.endsWith(', stereo');
    const text = stereo ? effectCell.slice(0, -', stereo'.length) : effectCell;
    // "FilterSweep (period 2.0 bars, 350 Hz to 6000 Hz, Q 3.5)": the class,
    // then its constructor values in the order they are written.
    const m = /^(\w+)(?: \((.*)\))?$/.exec(text);
    if (!m || !motionClasses.includes(m[1]))
        fail(`unknown motion effect: ${effectCell}`);
    const values = (m[2] ?? '').match(/-?\d+(?:\.\d+)?/g) ?? [];
    motionExpected.push(expectedRow(id, name, description, stereo, [{ type: m[1], values }]));
    return presetRow(id, name, description, `std::make_shared<fx::${m[1]}>(${values.join(', ')})`, stereo);
});

// ---- space rows ---------------------------------------------------------------

/// One space effect written as "Class v / v / ...": its class and values in
/// field order (on and off as 1 and 0).
function spaceValues(text) {
    const [type, rest] = text.split(/ (.*)/s);
    const values = rest ? rest.split('/').map((v) => v.trim()) : [];
    return { type, values: values.map((v) => (v === 'on' ? '1' : v === 'off' ? '0' : num(v))) };
}

/// C++ for one space effect written as "Class v / v / ...", in field order.
function spaceEffect(text) {
    const [cls, rest] = text.split(/ (.*)/s);
    const values = rest ? rest.split('/').map((v) => v.trim()) : [];
    switch (cls) {
    case 'BeatDelay':
        // beats / feedback / wet / low-pass / high-pass / drive / last syllable
        // only; the constructor fills the high-pass itself.
        if (values.length !== 7 || values[4] !== '250')
            fail(`unexpected beat delay: ${text}`);
        return `std::make_shared<fx::BeatDelay>(${[...values.slice(0, 4).map(num), onOff(values[5]), onOff(values[6])].join(', ')})`;
    case 'Plate':
        // size / damping / wet / pre-delay / gate / spread; the list's plates
        // take no spread.
        if (values.length !== 6 || values[5] !== '0')
            fail(`unexpected plate: ${text}`);
        return `std::make_shared<fx::Plate>(${values.slice(0, 5).map(num).join(', ')})`;
    case 'ReverseSwell':
    case 'PingPong':
    case 'StereoPlate':
        return `std::make_shared<fx::${cls}>(${values.map(num).join(', ')})`;
    default:
        fail(`unknown space effect: ${text}`);
    }
}

const spaceRows = tableWithHeader('| # | id | name | description | kind | effect |');
if (spaceRows.length !== 14)
    fail(`expected 14 space rows, found ${spaceRows.length}`);
const spaceExpected = [];
const space = spaceRows.map(([, id, name, description, kind, effectCell]) => {
    if (kind === 'none') {
        spaceExpected.push(expectedRow(id, name, description, false, []));
        return presetRow(id, name, description, null, false);
    }
    if (kind !== 'mono' && kind !== 'stereo')
        fail(`unknown kind ${kind}`);
    const parts = effectCell.startsWith('Chain of ') ? effectCell.slice('Chain of '.length).split(', then ') : [effectCell];
    spaceExpected.push(expectedRow(id, name, description, kind === 'stereo', parts.map(spaceValues)));
    let effect;
    if (effectCell.startsWith('Chain of ')) {
        const members = parts.map(spaceEffect);
        effect = `std::make_shared<fx::Chain>(std::vector<std::shared_ptr<const Effect>>{\n${members
            .map((e) => `                             ${e},`)
            .join('\n')}\n                         })`;
    } else {
        effect = spaceEffect(effectCell);
    }
    return presetRow(id, name, description, effect, kind === 'stereo');
});

// ---- plate tuning ---------------------------------------------------------------

const tuning = Object.fromEntries(
    tableWithHeader('| filter | lengths in samples, in order |').map(([filter, values]) => [filter, values.split(',').map(num)]));
if (tuning.combs?.length !== 8 || tuning['all-passes']?.length !== 4)
    fail('expected 8 comb and 4 all-pass lengths');

// ---- output -----------------------------------------------------------------------

const banner = '// Generated by tools/make-motion-space-presets.mjs from the design document; do not edit.\n';

const presetsCpp = `${banner}
#include "effects/FxPresets.h"

#include "effects/DelayEffects.h"
#include "effects/MotionEffects.h"
#include "effects/PlateReverbs.h"

namespace qo {

void makeMotionPresets(std::vector<FxPreset>& presets)
{
    // In the order of the editor's selector; the stereo rows turn the take
    // into two channels, which the space stage then keeps.
${motion.join('\n')}
}

void makeSpacePresets(std::vector<FxPreset>& presets)
{
    // In the order of the editor's selector. The take arrives padded with
    // silence before and after the voice, room for the swells and tails.
${space.join('\n')}
}

} // namespace qo
`;

const tuningH = `#pragma once
${banner}
#include <array>
#include <cstdint>

namespace qo::fx::tables {

/// Lengths in samples at 44.1 kHz of the plate's eight combs and four
/// all-passes, in the order they run.
inline constexpr std::array<int32_t, 8> plateCombTuning{${tuning.combs.join(', ')}};
inline constexpr std::array<int32_t, 4> plateAllPassTuning{${tuning['all-passes'].join(', ')}};

} // namespace qo::fx::tables
`;

/// C++ for the expected rows of one list.
const expectedList = (rows) => rows
    .map((r) => {
        const effects = r.effects.map((e) => `{${cString(e.type)}, {${e.values.join(', ')}}}`).join(', ');
        return `    {${cString(r.id)}, ${cString(r.name)}, ${cString(r.description)}, ${r.stereo}, {${effects}}},`;
    })
    .join('\n');

const rowsH = `#pragma once
${banner}
// Every motion and space row as the document writes it, for the tests to
// hold the built rows against: the strings, whether the row is stereo, and
// each effect's class with its values in the order of its fields (on and off
// as 1 and 0). A chain lists its members in order; "none" lists nothing.

#include <string>
#include <vector>

namespace qo::testing {

struct ExpectedEffect {
    std::string type;
    std::vector<double> values;
};

struct ExpectedRow {
    std::string id;
    std::string name;
    std::string description;
    bool stereo = false;
    std::vector<ExpectedEffect> effects;
};

inline const std::vector<ExpectedRow> expectedMotionRows = {
${expectedList(motionExpected)}
};

inline const std::vector<ExpectedRow> expectedSpaceRows = {
${expectedList(spaceExpected)}
};

} // namespace qo::testing
`;

const status = writeOrCheck([
    [path.join(outDir, 'MotionSpacePresets.cpp'), presetsCpp],
    [path.join(outDir, 'PlateTuning.h'), tuningH],
    [path.join(testDir, 'MotionSpaceRows.h'), rowsH],
], check);
if (!check)
    console.log(`wrote ${motion.length} motion rows, ${space.length} space rows and the plate tuning to ${outDir}, the expected rows to ${testDir}`);
process.exit(status);
