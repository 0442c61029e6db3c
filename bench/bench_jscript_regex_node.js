// The regular-expression programs of bench_jscript.cpp (BM_RegexProgram)
// under Node, for comparison: node bench/bench_jscript_regex_node.js
// Prints the median of several runs of each program, in milliseconds.
"use strict";
const text =
  "var parts = []; for (var i = 0; i < 100000; i++) parts.push('item' + (i % 997) + ' x' + i % 13);" +
  " var s = parts.join(' ');";
const programs = {
  exec_loop: text + " var re = /item(\\d+) x(\\d+)/g, m, n = 0;" +
    " while ((m = re.exec(s)) != null) n += m[1].length; if (n < 100000) throw 1;",
  split: text + " var words = s.split(/\\s+/); if (words.length != 200000) throw 1;",
  replace_callback: text + " var r = s.replace(/x(\\d+)/g, function (all, d) { return d + d; });" +
    " if (r.length <= s.length) throw 1;",
};
const runs = 15;
for (const [name, code] of Object.entries(programs)) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    // A new function each run, as each engine run compiles its text anew.
    const program = new Function(code);
    const start = process.hrtime.bigint();
    program();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  console.log(`${name.padEnd(18)} ${times[runs >> 1].toFixed(2)} ms`);
}
