// Source JScript reads its own way: each row's expression, then its value.
function f() { return 1; }
var a = 1, b = 2, c = 3, evaluated = [];
Run([
  ["'a\\vb'", function () { return "a\vb"; }],
  ["'\\\\v' stays two characters", function () { return "\\v".length; }],
  ["for...in over a string", function () { var n = 0; for (var k in "abc") n++; return n; }],
  ["for...in over an object", function () { var keys = []; for (var k in { x: 1, y: 2 }) keys.push(k); return keys.join(); }],
  ["/*@if switches conditional compilation on", function () { return eval("/*@if (@_jscript) 'on' @else 'off' @end @*/"); }],
  ["a stray @*/ is accepted", function () { return eval("@*/ 1"); }],
  ["Function text goes through the passes", function () { return new Function("a", "return [a,].length")(7); }],
  ["eval text goes through the passes", function () { return eval("[1,2,].length"); }],
  ["eval sees conditional compilation", function () { return eval("/*@cc_on @_jscript_version @*/"); }],
  ["eval stays direct", function () { var local = 5; return eval("local + 1"); }],
  ["f() = 1", function () { f() = 1; }],
  ["(a = b) = c evaluates, then throws", function () {
    try { (a = b) = c; } catch (e) { return a + " " + (e.number & 0xFFFF) + " " + e.description + " " + e.name; }
  }],
  ["x.m() = 1 on a script object", function () { var x = { m: f }; x.m() = 1; }]
]);
