// JScript's error numbers, texts and kinds: each row runs, and what it
// throws is written as the number in hex, the kind and the description.
function Run(rows) {
  for (var i = 0; i < rows.length; i++) {
    var result;
    try {
      result = String(rows[i][1]());
    } catch (e) {
      var hex = (e.number < 0 ? e.number + 0x100000000 : e.number).toString(16).toUpperCase();
      result = hex + " " + e.name + " " + e.description + (e.message === e.description ? "" : " (message differs)");
    }
    Test.Echo(rows[i][0] + " => " + result);
  }
}
Run([
  ["missing method", function () { var o = {}; return o.method(); }],
  ["call undefined name", function () { return notDeclared(); }],
  ["read undefined name", function () { return notDeclared + 1; }],
  ["call a number", function () { var n = 1; return n(); }],
  ["Number method on string", function () { return Number.prototype.toFixed.call("x", 1); }],
  ["Date method on number", function () { return Date.prototype.getTime.call(1); }],
  ["RegExp method on object", function () { return RegExp.prototype.exec.call({}, "a"); }],
  ["new VBArray(5)", function () { return new VBArray(5); }],
  ["regexp syntax", function () { return new RegExp("a("); }],
  ["RegExp(/a/, 'g')", function () { return RegExp(/a/, "g"); }],
  ["toFixed(21)", function () { return (1).toFixed(21); }],
  ["toPrecision(22)", function () { return (1).toPrecision(22); }],
  ["d.setTime()", function () { return new Date(0).setTime(); }],
  ["decodeURI('%')", function () { return decodeURI("%"); }],
  ["eval return", function () { return eval("return 1"); }],
  ["eval break", function () { return eval("break"); }],
  ["eval continue", function () { return eval("continue"); }],
  ["eval label twice", function () { return eval("a: a: 1"); }],
  ["eval missing label", function () { return eval("while (false) break b;"); }],
  ["eval unterminated", function () { return eval("var s = 'abc"); }],
  ["eval missing ;", function () { return eval("var a = 1 var b"); }],
  ["kinds", function () {
    try { notDeclared; } catch (e) { var undefinedKind = e instanceof TypeError; }
    try { new RegExp("("); } catch (e) { var regexpKind = e instanceof RegExpError && e instanceof Error; }
    return undefinedKind + " " + regexpKind + " " + (Error.prototype.constructor === Error);
  }],
  ["script's own error", function () { throw new Error(-2146828218, "Permission denied"); }],
  ["RegExpError by hand", function () { throw new RegExpError("bad"); }]
]);
