// Regular expressions and strings as JScript gives them: each row's
// expression, then its value.
Run([
  ["exec without g sets lastIndex", function () { var re = /b/; re.exec("abc"); return re.lastIndex; }],
  ["failed exec resets it", function () { var re = /b/g; re.lastIndex = 2; return re.exec("abc") + " " + re.lastIndex; }],
  ["test sets it too", function () { var re = /c/; return re.test("abc") + " " + re.lastIndex; }],
  ["failed test resets it", function () { var re = /z/; re.lastIndex = 3; return re.test("abc") + " " + re.lastIndex; }],
  ["lastIndex read as stored", function () {
    var re = /a/g, called = false;
    re.lastIndex = { valueOf: function () { called = true; return 1; } };
    return re.exec("aa").index + " " + called;
  }],
  ["missing group is empty", function () { var m = /a(x)?b/.exec("ab"); return typeof m[1] + " [" + m[1] + "]"; }],
  ["result's index, input, lastIndex", function () { var m = /b+/.exec("abbc"); return m.index + " " + m.input + " " + m.lastIndex; }],
  ["match without g", function () { var re = /(\d)/; var m = "a1b2".match(re); return m.join() + " " + re.lastIndex; }],
  ["match with g", function () { var re = /\d/g; var m = "a1b2".match(re); return m.join() + " " + m.lastIndex + " " + re.lastIndex; }],
  ["match nothing", function () { return "abc".match(/\d/g); }],
  ["split drops empty pieces", function () { return ",a,,b,".split(/,/).join("|") + " " + ",a,,b,".split(/,/).length; }],
  ["split drops captures", function () { return "a1b2c".split(/(\d)/).join("|"); }],
  ["split with a limit", function () { return "a b c d".split(/ /, 2).join("|"); }],
  ["split by a string keeps empties", function () { return "a,,b".split(",").length; }],
  ["string pattern replaces literally", function () { return "a.b".replace(".", "[$&]"); }],
  ["regexp pattern expands $", function () { return "a.b".replace(/\./, "[$&$$]"); }],
  ["callback sees empty group", function () {
    return "ab".replace(/a(x)?/, function (all, x, at) { return "<" + typeof x + x + at + ">"; });
  }],
  ["global replace with callback", function () { return "a1b22".replace(/\d+/g, function (d) { return d.length; }); }],
  ["search", function () { return "xaybz".search(/b/) + " " + "abc".search("c"); }],
  ["flags written igm", function () { return /x/mgi + " " + new RegExp("y", "gm"); }],
  ["empty pattern's source", function () { return "[" + new RegExp("").source + "] " + new RegExp(""); }],
  ["flag s is a syntax error", function () { return new RegExp("a", "s"); }],
  ["lookbehind is a syntax error", function () { return new RegExp("(?<=a)b"); }],
  ["named group is a syntax error", function () { return new RegExp("(?<n>a)"); }],
  ["RegExp(re) is re", function () { var re = /a/; return RegExp(re) === re; }],
  ["legacy statics", function () { /(\w+)@(\w+)/.exec("me@host"); return RegExp.$1 + " " + RegExp.$2; }],
  ["substr(-2)", function () { return "abcd".substr(-2); }],
  ["substr(1, 2)", function () { return "abcd".substr(1, 2); }]
]);
