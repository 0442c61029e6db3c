// Numbers as JScript writes and reads them: each row's expression, then its value.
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
Run([
  ["(1.255).toFixed(2)", function () { return (1.255).toFixed(2); }],
  ["(0.95).toFixed(1)", function () { return (0.95).toFixed(1); }],
  ["(2.5).toFixed(0)", function () { return (2.5).toFixed(0); }],
  ["(-2.5).toFixed(0)", function () { return (-2.5).toFixed(0); }],
  ["(1.005).toFixed(2)", function () { return (1.005).toFixed(2); }],
  ["(0.0005).toFixed(3)", function () { return (0.0005).toFixed(3); }],
  ["(0.4).toFixed(0)", function () { return (0.4).toFixed(0); }],
  ["(99.995).toFixed(2)", function () { return (99.995).toFixed(2); }],
  ["(123).toFixed(2)", function () { return (123).toFixed(2); }],
  ["(1e21).toFixed(2)", function () { return (1e21).toFixed(2); }],
  ["(1).toFixed(20)", function () { return (1).toFixed(20); }],
  ["(1).toFixed(21)", function () { return (1).toFixed(21); }],
  ["(1.255).toPrecision(3)", function () { return (1.255).toPrecision(3); }],
  ["(123.456).toPrecision(4)", function () { return (123.456).toPrecision(4); }],
  ["(1234.5).toPrecision(2)", function () { return (1234.5).toPrecision(2); }],
  ["(0.000001234).toPrecision(2)", function () { return (0.000001234).toPrecision(2); }],
  ["(0).toPrecision(3)", function () { return (0).toPrecision(3); }],
  ["(9.995).toPrecision(3)", function () { return (9.995).toPrecision(3); }],
  ["(5).toPrecision()", function () { return (5).toPrecision(); }],
  ["(1).toPrecision(0)", function () { return (1).toPrecision(0); }],
  ["new Number(2.345).toFixed(2)", function () { return new Number(2.345).toFixed(2); }],
  ["parseInt('08')", function () { return parseInt("08"); }],
  ["parseInt('010')", function () { return parseInt("010"); }],
  ["parseInt(' -017')", function () { return parseInt(" -017"); }],
  ["parseInt('0x1f')", function () { return parseInt("0x1f"); }],
  ["parseInt('08', 10)", function () { return parseInt("08", 10); }],
  ["parseInt('0')", function () { return parseInt("0"); }],
  ["parseInt('12px')", function () { return parseInt("12px"); }]
]);
