#!/usr/bin/env node
// Builds resources/cmudict.bin, the embedded "QOLX" pronouncing dictionary,
// from the npm package cmu-pronouncing-dictionary@3.0.0.
//
// Usage:
//   node tools/make-lexicon.mjs [packageDir] [outputFile]
//
// packageDir defaults to a fresh install under /tmp/lexgen (made with
// `npm install --prefix`); outputFile defaults to resources/cmudict.bin next
// to this script's folder.
//
// Rules: keys are lower-cased, "#" comments are stripped, alternates such as
// "word(2)" fold into "word" and each word keeps its pronunciation with the
// fewest vowels (the first listed on a tie), keys are sorted bytewise, and a
// stress digit d is written as stress field d + 1 (0 means "no digit").
//
// File layout (all integers unsigned 32-bit big-endian):
//   "QOLX", version byte 1, N, keyOff[0..N], valOff[0..N], key blob, value blob.
// Each value byte holds the phone code in bits 0-5 and the stress field in
// bits 6-7.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const PACKAGE = 'cmu-pronouncing-dictionary';
const VERSION = '3.0.0';

// The phone inventory in code order; the order is part of the file format.
const PHONES = ['AA', 'AE', 'AH', 'AO', 'AW', 'AY', 'B', 'CH', 'D', 'DH', 'EH', 'ER', 'EY', 'F', 'G', 'HH',
    'IH', 'IY', 'JH', 'K', 'L', 'M', 'N', 'NG', 'OW', 'OY', 'P', 'R', 'S', 'SH', 'T', 'TH', 'UH', 'UW', 'V',
    'W', 'Y', 'Z', 'ZH'];
const VOWELS = new Set(['AA', 'AE', 'AH', 'AO', 'AW', 'AY', 'EH', 'ER', 'EY', 'IH', 'IY', 'OW', 'OY', 'UH', 'UW']);

const here = path.dirname(fileURLToPath(import.meta.url));
let packageDir = process.argv[2];
const outputFile = process.argv[3] ?? path.join(here, '..', 'resources', 'cmudict.bin');

if (!packageDir) {
    const prefix = '/tmp/lexgen';
    fs.mkdirSync(prefix, { recursive: true });
    execFileSync('npm', ['install', '--no-save', '--prefix', prefix, `${PACKAGE}@${VERSION}`], { stdio: 'inherit' });
    packageDir = path.join(prefix, 'node_modules', PACKAGE);
}

const manifest = JSON.parse(fs.readFileSync(path.join(packageDir, 'package.json'), 'utf8'));
if (manifest.name !== PACKAGE || manifest.version !== VERSION)
    throw new Error(`expected ${PACKAGE}@${VERSION}, found ${manifest.name}@${manifest.version}`);

// The package is one JavaScript object literal, one `"word": "PHONES",` per
// line. Reading the lines keeps the listed order, which decides ties; the
// text is never evaluated.
const source = fs.readFileSync(path.join(packageDir, 'index.js'), 'utf8');
const entryLine = /^\s*"((?:[^"\\]|\\.)*)"\s*:\s*"((?:[^"\\]|\\.)*)",?\s*$/;

const chosen = new Map(); // key -> { phones: [[code, field]], vowels }
let lines = 0;
for (const line of source.split('\n')) {
    const m = entryLine.exec(line);
    if (!m)
        continue;
    ++lines;
    const key = JSON.parse(`"${m[1]}"`).toLowerCase().replace(/\(\d+\)$/, '');
    const value = JSON.parse(`"${m[2]}"`).replace(/#.*$/, '').trim();
    const phones = [];
    let vowels = 0;
    for (const symbol of value.split(/\s+/).filter((s) => s.length > 0)) {
        const sm = /^([A-Z]+)([0-9]?)$/.exec(symbol);
        if (!sm)
            throw new Error(`bad phone "${symbol}" in "${key}"`);
        const code = PHONES.indexOf(sm[1]);
        if (code < 0)
            throw new Error(`unknown phone "${sm[1]}" in "${key}"`);
        const field = sm[2] === '' ? 0 : Number(sm[2]) + 1;
        if (field > 3)
            throw new Error(`bad stress "${symbol}" in "${key}"`);
        if (VOWELS.has(sm[1]))
            ++vowels;
        phones.push([code, field]);
    }
    if (phones.length === 0)
        throw new Error(`empty pronunciation for "${key}"`);
    const previous = chosen.get(key);
    if (!previous || vowels < previous.vowels)
        chosen.set(key, { phones, vowels });
}
if (lines === 0)
    throw new Error('no entries found in the package');

const keys = [...chosen.keys()].map((k) => Buffer.from(k, 'utf8'));
keys.sort(Buffer.compare);

const n = keys.length;
const keyBlob = Buffer.concat(keys);
const values = keys.map((k) => Buffer.from(chosen.get(k.toString('utf8')).phones.map(([code, field]) => (field << 6) | code)));
const valueBlob = Buffer.concat(values);

const header = Buffer.alloc(9 + 8 * (n + 1));
header.write('QOLX', 0, 'ascii');
header.writeUInt8(1, 4);
header.writeUInt32BE(n, 5);
let pos = 9;
let offset = 0;
for (let i = 0; i <= n; ++i) {
    header.writeUInt32BE(offset, pos);
    pos += 4;
    if (i < n)
        offset += keys[i].length;
}
offset = 0;
for (let i = 0; i <= n; ++i) {
    header.writeUInt32BE(offset, pos);
    pos += 4;
    if (i < n)
        offset += values[i].length;
}

const file = Buffer.concat([header, keyBlob, valueBlob]);
fs.mkdirSync(path.dirname(outputFile), { recursive: true });
fs.writeFileSync(outputFile, file);
console.log(`${outputFile}: ${n} entries, key blob ${keyBlob.length} bytes, value blob ${valueBlob.length} bytes, file ${file.length} bytes`);
console.log(`first "${keys[0]}", last "${keys[n - 1]}"`);
