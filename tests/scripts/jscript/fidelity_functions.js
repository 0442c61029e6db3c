// Function declarations as JScript hoists them: every declaration in
// global code is there from the start, the last one winning.
Test.Echo("in a false branch:", typeof hidden, hidden());
if (false) {
  function hidden() { return "hidden"; }
}
Test.Echo("with:", inWith());
with ({ value: 1 }) {
  function inWith() { return typeof value; }
}
Test.Echo("last wins:", twice());
function twice() { return "first"; }
if (true) {
  function twice() { return "second"; }
}
Test.Echo("after the block:", twice());
Test.Echo("without braces:", bare());
if (false) function bare() { return "bare"; }
var expression = function named() { return "named"; };
Test.Echo("named expression:", named(), expression());
function () { Test.Echo("never run"); }
Test.Echo("anonymous statement accepted");
function outer() {
  return inner();
  function inner() { return "inner"; }
}
Test.Echo("in a function:", outer());
Test.Echo("line of an error in a hoisted function follows:");
if (false) {
  function fails() {
    return missingName;
  }
}
fails();
