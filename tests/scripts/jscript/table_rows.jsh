// Given to every script before its own text: Run(rows) echoes each row's
// expression, then its value or what it threw, as JScript reports it.
function Run(rows) {
  for (var i = 0; i < rows.length; i++) {
    var result;
    try {
      result = String(rows[i][1]());
    } catch (e) {
      result = "throws " + e.name + " " + (e.number & 0xFFFF) + " " + e.description;
    }
    Test.Echo(rows[i][0] + " => " + result);
  }
}
