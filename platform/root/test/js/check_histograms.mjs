// Opens the ROOT files written by root_write_sample_file with JSROOT and
// checks them against the expected.json written beside them: the keys of
// every directory (names, cycles, classes, titles), the streamer
// information, and for each expected object its class, titles, axes,
// entries, sums, every cell (through JSROOT's own getBinContent) and the
// sums of squared weights; then draws each object to SVG.  The layout the
// file was meant to have (small or large records, compressed or not,
// several compression blocks) is checked too, so that JSROOT really read
// those forms.  Anything JSROOT prints while reading or drawing counts as a
// failure, since broken objects often show up only as a log line.
//
//   node check_histograms.mjs DIR    (DIR holds expected.json and the files)
//
// Prints one summary line; exits 1, listing every failure, when anything
// is wrong.

import { closeSync, mkdirSync, openSync, readFileSync, readSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openFile, makeSVG, version_id } from 'jsroot';

const dir = process.argv[2];
if (!dir) {
   process.stderr.write('usage: node check_histograms.mjs DIR\n');
   process.exit(2);
}
const expected = JSON.parse(readFileSync(join(dir, 'expected.json'), 'utf8'));

const failures = [];
let checks = 0;
function check(ok, what) {
   checks++;
   if (!ok)
      failures.push(what);
   return ok;
}

// What JSROOT prints, tagged with what was being done.
let doing = 'starting';
const said = [];
for (const level of ['log', 'info', 'warn', 'error', 'debug'])
   console[level] = (...args) => said.push(`${doing}: JSROOT said (${level}) "${args.join(' ')}"`);
function jsrootSaidNothing() {
   for (const line of said.splice(0))
      check(false, line);
}

// ---- the file's own bytes (to confirm the layout JSROOT was given) ----------

function readBytes(path, offset, length) {
   const fd = openSync(path, 'r');
   try {
      const buf = Buffer.alloc(length);
      const got = readSync(fd, buf, 0, length, offset);
      return buf.subarray(0, got);
   } finally {
      closeSync(fd);
   }
}

function header(path) {
   const b = readBytes(path, 0, 100);
   const version = b.readInt32BE(4);
   const large = version >= 1000000;
   return { magic: b.subarray(0, 4).toString('latin1'), large, compress: b.readInt32BE(large ? 41 : 33),
            topRecord: 100 + b.readInt32BE(large ? 36 : 28) };
}

// A key's record starts with Nbytes (4) and its version (2): 4 or 1004.
function keyIsLarge(path, key) {
   return readBytes(path, Number(key.fSeekKey) + 4, 2).readInt16BE(0) > 1000;
}

// A directory record starts with its version: 5 or 1005.
function directoryIsLarge(path, offset) {
   return readBytes(path, offset, 2).readInt16BE(0) > 1000;
}

// ---- cells --------------------------------------------------------------------

// [[value, repeat], ...] -> values, one per cell.
function* expand(runs) {
   for (const [value, repeat] of runs)
      for (let i = 0; i < repeat; ++i)
         yield value;
}
const runsLength = runs => runs.reduce((n, [, repeat]) => n + repeat, 0);

const isFloat = cls => cls.endsWith('F');
const isTwoD = cls => cls.startsWith('TH2');

function checkCells(where, h, e) {
   const nx = e.x[0] + 2, ncells = runsLength(e.cells);
   check(h.fNcells === ncells && h.fArray?.length === ncells,
         `${where}: ${h.fArray?.length} cells (fNcells ${h.fNcells}), expected ${ncells}`);
   const exact = isFloat(e.class) ? Math.fround : v => v;
   let cell = 0, wrong = 0, first = '';
   for (const value of expand(e.cells)) {
      const bx = cell % nx, by = Math.floor(cell / nx);
      const got = isTwoD(e.class) ? h.getBinContent(bx, by) : h.getBinContent(bx);
      if (got !== exact(value) && wrong++ === 0)
         first = ` (first: cell ${cell} = (${bx}, ${by}) is ${got}, expected ${exact(value)})`;
      cell++;
   }
   check(wrong === 0, `${where}: ${wrong} cells differ${first}`);

   const sumw2 = h.fSumw2 ?? [];
   check(sumw2.length === runsLength(e.sumw2),
         `${where}: ${sumw2.length} sums of squared weights, expected ${runsLength(e.sumw2)}`);
   if (sumw2.length === runsLength(e.sumw2)) {
      let i = 0;
      wrong = 0;
      first = '';
      for (const value of expand(e.sumw2)) {
         if (sumw2[i] !== value && wrong++ === 0)
            first = ` (first: cell ${i} has ${sumw2[i]}, expected ${value})`;
         i++;
      }
      check(wrong === 0, `${where}: ${wrong} sums of squared weights differ${first}`);
   }
}

// ---- one object ---------------------------------------------------------------

const statNames = ['fTsumw', 'fTsumw2', 'fTsumwx', 'fTsumwx2', 'fTsumwy', 'fTsumwy2', 'fTsumwxy'];
let objectsRead = 0, objectsFull = 0, drawings = 0;

async function checkObject(file, name, e, svgDir) {
   const where = `${name}: ${e.path};${e.cycle}`;
   doing = `reading ${where}`;
   let h;
   try {
      h = await file.readObject(e.path, e.cycle);
   } catch (err) {
      check(false, `${where}: JSROOT cannot read it: ${err?.message ?? err}`);
      return;
   }
   jsrootSaidNothing();
   if (!check(h, `${where}: JSROOT read nothing`))
      return;
   objectsRead++;
   check(h._typename === e.class, `${where}: class ${h._typename}, expected ${e.class}`);
   check(h.fName === e.path.split('/').pop(), `${where}: name ${h.fName}`);
   check(h.fTitle === e.title, `${where}: title '${h.fTitle}', expected '${e.title}'`);
   check(h.fXaxis?.fTitle === e.xtitle, `${where}: x axis title '${h.fXaxis?.fTitle}', expected '${e.xtitle}'`);
   check(h.fYaxis?.fTitle === e.ytitle, `${where}: y axis title '${h.fYaxis?.fTitle}', expected '${e.ytitle}'`);
   for (const [axis, want] of [['fXaxis', e.x], ['fYaxis', e.y], ['fZaxis', [1, 0, 1]]]) {
      const a = h[axis];
      check(a?.fNbins === want[0] && a?.fXmin === want[1] && a?.fXmax === want[2],
            `${where}: ${axis} ${a?.fNbins} bins on [${a?.fXmin}, ${a?.fXmax}], expected ${want[0]} on [${want[1]}, ${want[2]}]`);
   }
   check(h.fEntries === e.entries, `${where}: ${h.fEntries} entries, expected ${e.entries}`);
   if (!e.full)
      return;
   objectsFull++;
   e.stats.forEach((value, i) => check(h[statNames[i]] === value,
                                       `${where}: ${statNames[i]} ${h[statNames[i]]}, expected ${value}`));
   if (h.fArray && typeof h.getBinContent === 'function')
      checkCells(where, h, e);
   else
      check(false, `${where}: no cells or no getBinContent (members: ${Object.keys(h).join(' ')})`);

   doing = `drawing ${where}`;
   let svg;
   try {
      svg = await makeSVG({ object: h, option: e.render, width: 600, height: 400 });
   } catch (err) {
      check(false, `${where}: makeSVG failed: ${err?.message ?? err}`);
   }
   jsrootSaidNothing();
   if (svg !== undefined) {
      drawings++;
      const ok = check(typeof svg === 'string' && svg.startsWith('<svg') && svg.includes('</svg>'),
                       `${where}: makeSVG gave no SVG (${typeof svg} of ${svg?.length} characters)`);
      for (const title of [e.xtitle, e.ytitle].filter(t => t))
         check(ok && svg.includes(`>${title}<`), `${where}: the drawing does not show the axis title '${title}'`);
      if (ok && svgDir)
         writeFileSync(join(svgDir, `${e.path.replaceAll('/', '_')}_${e.cycle}.svg`), svg);
   }
}

// ---- one file -------------------------------------------------------------------

const basicClasses = ['TNamed', 'TObject', 'TAttLine', 'TAttFill', 'TAttMarker', 'TAxis', 'TAttAxis', 'TH1'];
const keyText = k => `${k.name};${k.cycle} (${k.class}, '${k.title}')`;

async function checkFile(f) {
   const name = f.file;
   const path = join(dir, name);
   const head = header(path);
   check(head.magic === 'root', `${name}: does not start with "root"`);
   check(head.large === (f.layout !== 'small'),
         `${name}: ${head.large ? 'large' : 'small'} header, expected ${f.layout === 'small' ? 'small' : 'large'}`);
   check(head.compress === f.compression, `${name}: compression setting ${head.compress}, expected ${f.compression}`);

   doing = `opening ${name}`;
   let file;
   try {
      file = await openFile(path);
   } catch (err) {
      check(false, `${name}: JSROOT cannot open it: ${err?.message ?? err}`);
      jsrootSaidNothing();
      return;
   }
   jsrootSaidNothing();
   if (!check(file, `${name}: JSROOT opened nothing`))
      return;

   // Streamer information for every class the objects need.
   const infos = new Set((file.fStreamerInfos?.arr ?? []).map(si => si.fName));
   check(infos.size > 0, `${name}: no streamer information`);
   const needed = new Set(basicClasses);
   for (const e of f.objects) {
      needed.add(e.class);
      if (isTwoD(e.class))
         needed.add('TH2');
   }
   for (const cls of needed)
      check(infos.has(cls), `${name}: no streamer information for ${cls}`);

   // The keys of every directory.
   const keysOf = new Map();
   for (const d of f.directories) {
      doing = `listing ${name}:/${d.path}`;
      let keys;
      try {
         keys = d.path === '' ? file.fKeys : (await file.readDirectory(d.path))?.fKeys;
      } catch (err) {
         check(false, `${name}: JSROOT cannot read directory /${d.path}: ${err?.message ?? err}`);
      }
      jsrootSaidNothing();
      if (!check(Array.isArray(keys), `${name}: no keys list for /${d.path}`))
         continue;
      // JSROOT lists the streamer information record among the top
      // directory's keys on its own; the file's keys list does not hold it.
      if (d.path === '') {
         const info = keys.findIndex(k => k.fName === 'StreamerInfo' && k.fClassName === 'TList');
         if (info >= 0)
            keys = keys.toSpliced(info, 1);
      }
      keysOf.set(d.path, keys);
      const got = keys.map(k => keyText({ name: k.fName, cycle: k.fCycle, class: k.fClassName, title: k.fTitle }));
      const want = d.keys.map(keyText);
      const missing = want.filter(k => !got.includes(k)), extra = got.filter(k => !want.includes(k));
      check(missing.length === 0, `${name}: /${d.path} lacks the keys ${missing.slice(0, 5).join(', ')}` +
            (missing.length > 5 ? ` and ${missing.length - 5} more` : ''));
      check(extra.length === 0, `${name}: /${d.path} has unexpected keys ${extra.slice(0, 5).join(', ')}` +
            (extra.length > 5 ? ` and ${extra.length - 5} more` : ''));
      check(got.length === new Set(got).size, `${name}: /${d.path} lists a key twice`);
   }

   // Key forms and compression, as the file was meant to have them.
   const allKeys = [...keysOf.values()].flat();
   const objectKeys = allKeys.filter(k => !k.fClassName.startsWith('TDirectory'));
   const large = allKeys.map(k => keyIsLarge(path, k));
   if (f.layout === 'large')
      check(large.every(l => l), `${name}: ${large.filter(l => !l).length} keys in the small form`);
   else if (f.layout === 'mixed')
      check(large.some(l => l) && large.some(l => !l),
            `${name}: expected small and large keys, got ${large.filter(l => l).length} large of ${large.length}`);
   else
      check(large.every(l => !l), `${name}: ${large.filter(l => l).length} keys in the large form`);
   // Directory records: the top one (its keys list lies at the end of the
   // file, so in the large form in a mixed file) and the subdirectories',
   // which follow their keys.
   const dirKeys = allKeys.filter(k => k.fClassName.startsWith('TDirectory'));
   const dirsLarge = dirKeys.map(k => directoryIsLarge(path, Number(k.fSeekKey) + k.fKeylen));
   const topLarge = directoryIsLarge(path, head.topRecord);
   if (f.layout === 'large')
      check(topLarge && dirsLarge.every(l => l), `${name}: directory records in the small form`);
   else if (f.layout === 'mixed')
      check(topLarge, `${name}: the top directory record is in the small form`);
   else
      check(!topLarge && dirsLarge.every(l => !l), `${name}: directory records in the large form`);
   const compressed = objectKeys.filter(k => k.fObjlen > k.fNbytes - k.fKeylen);
   if (f.compression % 100 === 0)
      check(compressed.length === 0, `${name}: ${compressed.length} compressed objects in an uncompressed file`);
   else
      check(compressed.length > 0, `${name}: no compressed object`);

   const svgDir = name === 'compressed.root' ? join(dir, 'svg') : null;
   if (svgDir)
      mkdirSync(svgDir, { recursive: true });
   for (const e of f.objects) {
      if (e.minBlocks) {
         const parent = e.path.includes('/') ? e.path.slice(0, e.path.lastIndexOf('/')) : '';
         const base = e.path.split('/').pop();
         const k = keysOf.get(parent)?.find(k => k.fName === base && k.fCycle === e.cycle);
         check(k && k.fObjlen > k.fNbytes - k.fKeylen && k.fObjlen > (e.minBlocks - 1) * 0xFFFFFF,
               `${name}: ${e.path} should be compressed in at least ${e.minBlocks} blocks ` +
               `(ObjLen ${k?.fObjlen}, stored ${k ? k.fNbytes - k.fKeylen : '?'})`);
      }
      await checkObject(file, name, e, svgDir);
   }
}

for (const f of expected.files)
   await checkFile(f);
doing = 'finishing';
jsrootSaidNothing();

const objects = expected.files.reduce((n, f) => n + f.objects.length, 0);
process.stdout.write(`JSROOT ${version_id}: ${expected.files.length} files, ${objectsRead} of ${objects} objects read ` +
                     `(${objectsFull} cell by cell), ${drawings} drawn; ${checks - failures.length} checks passed, ` +
                     `${failures.length} failed\n`);
for (const f of failures)
   process.stderr.write(`FAIL: ${f}\n`);
process.exit(failures.length === 0 && objectsRead === objects ? 0 : 1);
