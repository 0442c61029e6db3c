// Built-in objects as JScript has them: each row's expression, then its value.
Run([
  ["[1,2,].length", function () { return [1,2,].length; }],
  ["[1,2,][2]", function () { var a = [1,2,]; return typeof a[2] + " " + (2 in a); }],
  ["[,].length", function () { return [,].length; }],
  ["nested [[1,],].length", function () { var a = [[1,],]; return a.length + " " + a[0].length; }],
  ["index a[1] is untouched", function () { var a = [5, 6]; return a[1]; }],
  ["splice(1) removes nothing", function () { var a = [1, 2, 3]; var r = a.splice(1); return r.length + " " + a.join(); }],
  ["splice(1, 1)", function () { var a = [1, 2, 3]; var r = a.splice(1, 1); return r.join() + " " + a.join(); }],
  ["sort(null)", function () { return [3, 1, 2].sort(null).join(); }],
  ["sort(compare)", function () { return [3, 1, 2].sort(function (a, b) { return b - a; }).join(); }],
  ["Object.prototype.toString.call(null)", function () { return Object.prototype.toString.call(null); }],
  ["Object.prototype.toString.call([])", function () { return Object.prototype.toString.call([]); }],
  ["HTML methods", function () {
    return "t".bold() + "t".italics() + "t".fixed() + "t".big() + "t".small() + "t".strike() + "t".sub() + "t".sup() +
        "t".blink();
  }],
  ["HTML methods with values", function () { return "t".anchor("n") + "t".link("u") + "t".fontcolor("red") + "t".fontsize(3); }],
  ["Enumerator.prototype and VBArray.prototype", function () {
    return typeof Enumerator.prototype.moveNext + " " + typeof VBArray.prototype.toArray + " " +
        (new Enumerator([1]) instanceof Enumerator);
  }],
  ["typeof CollectGarbage", function () { CollectGarbage(); return typeof CollectGarbage; }],
  ["Error.prototype.constructor", function () { return Error.prototype.constructor === Error; }]
]);
