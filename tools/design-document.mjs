// What the table generators share: reading the design document (markdown)
// named on the command line, and taking its table cells apart. Every value
// that is not what a generator expects stops it with an error rather than
// letting it write a guess.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

/// Starts the generator `name` (its file is tools/<name>.mjs): reads the
/// document and the output folder from the command line (the folder
/// defaults to source/effects) and returns them with the cell helpers.
export function startGenerator(name) {
    const here = path.dirname(fileURLToPath(import.meta.url));
    const [docPath, outDirArg] = process.argv.slice(2);
    if (!docPath) {
        console.error(`usage: node tools/${name}.mjs <design-document.md> [sourceDir]`);
        process.exit(2);
    }
    const fail = (message) => {
        console.error(`${name}: ${message}`);
        process.exit(1);
    };
    return {
        outDir: outDirArg ?? path.join(here, '..', 'source', 'effects'),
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
