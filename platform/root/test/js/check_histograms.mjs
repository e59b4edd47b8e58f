// Reads a histogram file written by root_core with JSROOT, checks every
// histogram against the expected values written beside it, and renders
// the ones marked for it to SVG.
//
//   node check_histograms.mjs DIR    (DIR holds histograms.json and expected.json)

import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { parse, makeSVG, version_id } from 'jsroot';
import { folderHierarchy } from 'jsroot/hierarchy';

const dir = process.argv[2];
if (!dir) {
   console.error('usage: node check_histograms.mjs DIR');
   process.exit(2);
}

const expected = JSON.parse(readFileSync(join(dir, 'expected.json'), 'utf8'));
const top = parse(readFileSync(join(dir, expected.file), 'utf8'));

let passed = 0, failed = 0;
function check(ok, what) {
   if (ok)
      passed++;
   else {
      failed++;
      console.error(`FAIL: ${what}`);
   }
}
const close = (a, b) => a === b || Math.abs(a - b) <= 1e-12 * Math.max(Math.abs(a), Math.abs(b));

// Every object in the file by its path, found the way JSROOT's browser
// expands folders.
function browse(obj, path, found) {
   const item = { _name: obj.fName };
   if (!folderHierarchy(item, obj))
      return found.set(path.join('/'), obj);
   for (const child of item._childs ?? [])
      browse(child._obj, [...path, child._name], found);
   return found;
}
check(top?._typename === 'TFolder', `top object is a TFolder (got ${top?._typename})`);
check(top?.fName === expected.file, `top folder is named after the file (got ${top?.fName})`);
const objects = browse(top, [], new Map());
const wanted = expected.histograms.map(e => e.path.join('/'));
check(objects.size === wanted.length && wanted.every(p => objects.has(p)),
      `the file holds exactly the expected objects (got ${[...objects.keys()].join(', ')})`);

for (const e of expected.histograms) {
   const where = e.path.join('/');
   const h = objects.get(where);
   check(h !== undefined, `${where}: found`);
   if (!h)
      continue;
   check(h._typename === e.type, `${where}: type ${h._typename}, expected ${e.type}`);
   check(h.fTitle === e.title, `${where}: title '${h.fTitle}', expected '${e.title}'`);
   check(h.fXaxis.fTitle === e.xtitle, `${where}: x axis title '${h.fXaxis.fTitle}'`);
   check(h.fYaxis.fTitle === e.ytitle, `${where}: y axis title '${h.fYaxis.fTitle}'`);
   check(h.fXaxis.fNbins === e.nx && h.fXaxis.fXmin === e.xmin && h.fXaxis.fXmax === e.xmax,
         `${where}: x axis ${h.fXaxis.fNbins} [${h.fXaxis.fXmin}, ${h.fXaxis.fXmax})`);
   const twoD = e.ny !== undefined;
   if (twoD)
      check(h.fYaxis.fNbins === e.ny && h.fYaxis.fXmin === e.ymin && h.fYaxis.fXmax === e.ymax,
            `${where}: y axis ${h.fYaxis.fNbins} [${h.fYaxis.fXmin}, ${h.fYaxis.fXmax})`);
   check(h.fEntries === e.entries, `${where}: entries ${h.fEntries}, expected ${e.entries}`);
   check(close(h.fTsumw, e.sumw), `${where}: fTsumw ${h.fTsumw}, expected ${e.sumw}`);
   check(close(h.fTsumwx, e.sumwx), `${where}: fTsumwx ${h.fTsumwx}, expected ${e.sumwx}`);
   check(h.fNcells === e.cells.length && h.fArray.length === e.cells.length,
         `${where}: ${h.fArray.length} cells of ${h.fNcells}, expected ${e.cells.length}`);

   // Cell by cell through JSROOT's own bin numbering (getBin / getBinContent).
   const nx = e.nx + 2, ny = twoD ? e.ny + 2 : 1;
   let wrong = 0;
   for (let by = 0; by < ny; ++by) {
      for (let bx = 0; bx < nx; ++bx) {
         const want = e.cells[bx + nx * by];
         const got = twoD ? h.getBinContent(bx, by) : h.getBinContent(bx);
         const same = (want === null) ? got === null : got === want;
         if (!same && wrong++ < 5)
            console.error(`  ${where}: cell (${bx}, ${by}) is ${got}, expected ${want}`);
      }
   }
   check(wrong === 0, `${where}: ${wrong} cells differ`);

   if (e.render) {
      const svg = await makeSVG({ object: h, option: e.render, width: 640, height: 480 });
      const ok = typeof svg === 'string' && svg.startsWith('<svg') && svg.length > 1000 &&
                 svg.includes('<path') && svg.includes('Entries');
      check(ok, `${where}: rendered to SVG (${svg?.length} characters)`);
      for (const title of [e.xtitle, e.ytitle].filter(t => t))
         check(svg?.includes(`>${title}<`), `${where}: the SVG shows the axis title '${title}'`);
      writeFileSync(join(dir, `${e.path.join('_')}.svg`), svg ?? '');
   }
}

console.log(`JSROOT ${version_id}: ${expected.histograms.length} histograms checked`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
