#!/usr/bin/env node
// Holds our regular-expression engine against node's RegExp, an ECMAScript
// engine, through the regex_probe executable.
//
//   node tests/text/regex_oracle.js [--probe PATH] [--patterns N] [--seed S] [--show K] [--wide]
//       Random patterns with repeated groups (quantified groups, bodies that
//       can match empty, nested quantifiers, captures inside them), four
//       random subjects each: prints how many patterns give a different
//       result on at least one subject, and the first K of them. Subjects
//       are ASCII unless --wide, which adds units where the two dialects
//       are known to part (U+2028, no-break space, letters whose case
//       pairs leave ASCII or have three forms; --wide-units STRING for
//       others) and "\s" to the patterns.
//   node tests/text/regex_oracle.js --table
//       Prints the expected results of the fixed cases below as C++ table
//       rows, for the ECMAScript table in regex_engine_test.cpp.
//
// The probe is built with the text tests: build/tests/regex_probe.
'use strict';
const { spawnSync } = require('child_process');
const path = require('path');

const args = process.argv.slice(2);
function option(name, fallback) {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
}

// Our engine's notation for a global search: "start-end" per match, then
// " start-end" or " -" per group, matches separated by "|". After an empty
// match the next search starts one unit further, as exec with "g" does.
function describeByNode(pattern, flags, subject) {
  let regex;
  try {
    regex = new RegExp(pattern, 'gd' + flags);
  } catch (e) {
    return 'malformed';
  }
  const matches = [];
  let m;
  while ((m = regex.exec(subject)) !== null) {
    matches.push(m.indices.map((span) => (span === undefined ? '-' : `${span[0]}-${span[1]}`)).join(' '));
    if (m[0].length === 0) regex.lastIndex++;
  }
  return matches.join('|');
}

const hex = (s) => Array.from({ length: s.length }, (_, k) => s.charCodeAt(k).toString(16).padStart(4, '0')).join('');

// Our engine's results for [pattern, flags, subject] cases.
function describeByProbe(probe, cases) {
  const input = cases.map(([p, f, s]) => `${f || '-'}\t${hex(p)}\t${hex(s)}\n`).join('');
  const run = spawnSync(probe, [], { input, maxBuffer: 1 << 28, encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`probe failed: ${run.stderr || run.error}`);
  return run.stdout.split('\n').slice(0, cases.length);
}

// A small seeded generator, so that a run can be repeated.
function generator(seed, wide, wideUnits) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = (n) => Math.floor(next() * n);
  const quantifiers = ['*', '+', '?', '{0,2}', '{1,2}', '{2}', '{2,}', '*?', '+?', '??', '{0,2}?', '{1,3}?'];
  let quantifiedGroup = false;
  function alternation(depth, inRepeat) {
    let out = sequence(depth, inRepeat);
    while (pick(4) === 0) out += '|' + sequence(depth, inRepeat);
    return out;
  }
  function sequence(depth, inRepeat) {
    let out = '';
    const items = pick(4);
    for (let k = 0; k < items; ++k) {
      const quantify = pick(3) === 0;
      const [text, quantifiable, group] = atom(depth, inRepeat || quantify);
      out += text;
      if (quantify && quantifiable) {
        out += quantifiers[pick(quantifiers.length)];
        if (group) quantifiedGroup = true;
      }
    }
    return out;
  }
  function atom(depth, inRepeat) {
    switch (pick(depth < 3 ? 10 : 6)) {
      case 0: return ['a', true, false];
      case 1: return ['b', true, false];
      case 2: {
        const classes = ['.', '[ab]', '[^a]', '\\w'].concat(wide ? ['\\s', '[^\\s]', '\u00e9', 'k'] : []);
        return [classes[pick(classes.length)], true, false];
      }
      case 3: return [['^', '$', '\\b', '\\B'][pick(4)], false, false];
      case 4: return ['a', true, false];
      case 5: return ['b', true, false];
      default: {
        const inner = alternation(depth + 1, inRepeat);
        return [(pick(2) === 0 ? '(' : '(?:') + inner + ')', true, true];
      }
    }
  }
  return {
    pattern() {
      for (;;) {
        quantifiedGroup = false;
        const p = alternation(0, false);
        if (quantifiedGroup) return p;
      }
    },
    subject() {
      const units = 'aAabB\nb\r-' + (wide ? wideUnits : '');
      let s = '';
      for (let n = pick(9); n > 0; --n) s += units[pick(units.length)];
      return s;
    },
    flags() {
      return ['', 'i', 'm', 'im'][pick(4)];
    },
  };
}

// Cases for the checked-in table: empty passes of repeated groups.
const tableCases = [
  ['(?:a*?)?', '', 'a'],
  ['(a*)?b', '', 'b'],
  ['(a*)+', '', 'b'],
  ['(a*)+b', '', 'aab'],
  ['(a*){2,}', '', 'aa'],
  ['(a*){1,3}', '', 'ab'],
  ['(a*?){2}', '', 'a'],
  ['(a*?)*', '', 'aa'],
  ['(a|)*', '', 'aab'],
  ['(|a)*', '', 'aab'],
  ['(|a)+', '', 'aab'],
  ['(|a){2,3}', '', 'aaa'],
  ['(a?)??b', '', 'ab'],
  ['(?:a|())*b', '', 'aab'],
  ['(?:()|a)*b', '', 'aab'],
  ['(?:(a)|b?)*', '', 'ab'],
  ['(?:(a)|())+', '', 'ab'],
  ['((a*)*)*', '', 'aa'],
  ['((a?)?)+c', '', 'ac'],
  ['(?:(a*)(b*))*', '', 'abba'],
  ['(?:\\b|a)*', '', 'ab'],
  ['(?:^|a)+$', 'm', 'a\naa'],
  ['(?:$|a)*?b', '', 'aab'],
  ['(a*?|b)*?c', '', 'abc'],
  ['(?:a*)*b|a', '', 'aaa'],
  ['(?:(a)|b)*?$', '', 'ab'],
  ['((?:a|b*)*)c', 'i', 'ABc'],
  ['(?:a*?)?', '', 'aa'],
  ['(a*)??x', '', 'x'],
  // A later pass that begins where an earlier one ended: its threads come
  // before the earlier pass's own.
  ['([^a]*?)*?a', '', 'bba'],
  ['(a{0,2}?a??[^a]*?|)*?a', 'i', 'bBBab\naa'],
  ['a(?:(b)*?|b{1,2}ab){2,}', '', '\rabb'],
  ['(?:((?:.*?){2,}){1,2}[ab](){1,3}?)', 'i', '\nb-\nBbb-'],
];

function printTable() {
  for (const [p, f, s] of tableCases) {
    const flags = { '': 'kPlain', i: 'kIgnoreCase', m: 'kMultiline' }[f];
    const lit = (t) => JSON.stringify(t);
    console.log(`      {u${lit(p)}, u${lit(s)}, ${flags}, ${lit(describeByNode(p, f, s))}},`);
  }
}

function compareRandom() {
  const probe = option('--probe', path.join(__dirname, '..', '..', 'build', 'tests', 'regex_probe'));
  const patterns = Number(option('--patterns', 10000));
  const show = Number(option('--show', 20));
  const wideUnits = option('--wide-units', '\u2028\u00a0\u212a\u017f\u00c9\u00e9\u03c2\u03a3 ');
  const random = generator(Number(option('--seed', 1)), args.includes('--wide'), wideUnits);
  const cases = [];
  const owners = [];
  for (let n = 0; n < patterns; ++n) {
    const p = random.pattern();
    const f = random.flags();
    for (let k = 0; k < 4; ++k) {
      cases.push([p, f, random.subject()]);
      owners.push(n);
    }
  }
  const ours = describeByProbe(probe, cases);
  const differing = new Map();
  cases.forEach(([p, f, s], k) => {
    const expected = describeByNode(p, f, s);
    if (ours[k] !== expected && !differing.has(owners[k])) {
      differing.set(owners[k], { pattern: p, flags: f, subject: s, expected, ours: ours[k] });
    }
  });
  const percent = ((100 * differing.size) / patterns).toFixed(2);
  console.log(`${differing.size} of ${patterns} patterns with repeated groups differ (${percent} %)`);
  for (const d of Array.from(differing.values()).slice(0, show)) {
    console.log(`/${d.pattern}/${d.flags} on ${JSON.stringify(d.subject)}: ECMAScript ${d.expected}, ours ${d.ours}`);
  }
  return differing.size;
}

if (args.includes('--table')) {
  printTable();
} else {
  process.exitCode = compareRandom() === 0 ? 0 : 1;
}
