// Dates as JScript writes and reads them: each row's expression, then its
// value. Local forms use a date made from local parts, and the zone in
// toString is masked, so the rows hold in any time zone.
var local = new Date(2009, 0, 5, 10, 30, 5);
var evening = new Date(2009, 0, 5, 21, 3, 9);
var utc = new Date(Date.UTC(2009, 0, 5, 10, 30, 5));
function Masked(text) { return text.replace(/UTC([+-]\d\d\d\d)?/, "ZONE"); }
Run([
  ["toString", function () { return Masked(local.toString()); }],
  ["String(date)", function () { return Masked(String(local)); }],
  ["toUTCString", function () { return utc.toUTCString(); }],
  ["toGMTString", function () { return utc.toGMTString(); }],
  ["toDateString", function () { return local.toDateString(); }],
  ["toTimeString", function () { return Masked(local.toTimeString()); }],
  ["toLocaleString", function () { return local.toLocaleString(); }],
  ["toLocaleString in the evening", function () { return evening.toLocaleString(); }],
  ["toLocaleDateString", function () { return local.toLocaleDateString(); }],
  ["toLocaleTimeString", function () { return evening.toLocaleTimeString(); }],
  ["String(new Date(NaN))", function () { return String(new Date(NaN)); }],
  ["NaN toUTCString", function () { return new Date(NaN).toUTCString(); }],
  ["getYear in 1995", function () { return new Date(1995, 5, 1).getYear(); }],
  ["getYear in 2009", function () { return local.getYear(); }],
  ["getYear in 1850", function () { return new Date(1850, 5, 1).getYear(); }],
  ["Date.parse('1/2/03')", function () { return new Date(Date.parse("1/2/03")).getFullYear(); }],
  ["Date.parse('1/2/2003')", function () { return new Date(Date.parse("1/2/2003")).getFullYear(); }],
  ["new Date('1/2/03')", function () { return new Date("1/2/03").getFullYear(); }],
  ["new Date(string) is a Date", function () { var d = new Date("1/2/03"); return (d instanceof Date) + " " + (d.constructor === Date) + " " + typeof Date(); }],
  ["Date statics", function () { return Date.UTC(1970, 0, 2) + " " + (Date.now() > 0) + " " + (Date.parse("1/2/03") === Date.parse("1/2/1903")); }],
  ["setTime()", function () { return new Date(0).setTime(); }],
  ["setTime(5)", function () { return new Date(0).setTime(5); }]
]);
