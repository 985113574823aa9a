// What the table generators share: reading the design document (markdown)
// named on the command line, and taking its table cells apart. Every value
// that is not what a generator expects stops it with an error rather than
// letting it write a guess.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

/// Starts the generator `name` (its file is tools/<name>.mjs): reads the
/// document, the output folder and the test folder from the command line
/// (they default to source/<defaultFolder> and tests/<defaultFolder>) and
/// returns them with the cell helpers. `check` tells whether "--check" was
/// given: compare, not write.
export function startGenerator(name, defaultFolder = 'effects') {
    const here = path.dirname(fileURLToPath(import.meta.url));
    const args = process.argv.slice(2);
    const [docPath, outDirArg, testDirArg] = args.filter((a) => !a.startsWith('--'));
    if (!docPath) {
        console.error(`usage: node tools/${name}.mjs [--check] <design-document.md> [sourceDir [testDir]]`);
        process.exit(2);
    }
    const fail = (message) => {
        console.error(`${name}: ${message}`);
        process.exit(1);
    };
    return {
        outDir: outDirArg ?? path.join(here, '..', 'source', defaultFolder),
        testDir: testDirArg ?? path.join(here, '..', 'tests', defaultFolder),
        check: args.includes('--check'),
        lines: fs.readFileSync(docPath, 'utf8').split('\n'),
        fail,
        // The document writes minus as U+2212.
        num: (text) => {
            const t = text.trim().replace(/\u2212/g, '-');
            if (!/^-?\d+(\.\d+)?$/.test(t))
                fail(`not a number: "${text}"`);
            return t;
        },
        cells: (line) => line.trim().replace(/^\|/, '').replace(/\|$/, '').split('|').map((c) => c.trim()),
        unquote: (cell) => {
            const m = /^"(.*)"$/.exec(cell);
            if (!m)
                fail(`expected a quoted string: ${cell}`);
            return m[1];
        },
        cString: (s) => JSON.stringify(s),
    };
}

/// Writes each [file, content] pair, or with `check` only compares them with
/// the files on disk; returns the exit status: 1 when a file differs.
export function writeOrCheck(files, check) {
    let stale = false;
    for (const [file, content] of files) {
        if (check) {
            let old = '';
            try {
                old = fs.readFileSync(file, 'utf8');
            } catch {
                // a missing file counts as stale
            }
            if (old !== content) {
                console.error(`${file} differs from the design document`);
                stale = true;
            }
        } else {
            fs.writeFileSync(file, content);
        }
    }
    return stale ? 1 : 0;
}
