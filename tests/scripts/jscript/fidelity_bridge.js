// Whether an automation member is read or called is decided at each use:
// Item is read, called and assigned through in one script.
var d = Test;
Test.Echo("read:", d.Item);
Test.Echo("called:", d.Item("a"));
d.Item("a") = 2;
Test.Echo("assigned:", d.Name);
Test.Echo("called again:", d.Item("b"), "read again:", d.Item);
var f = d.Item;
Test.Echo("a read keeps the value:", typeof f);
var plain = { Item: function (k) { return "plain " + k; } };
Test.Echo("script objects are unchanged:", plain.Item("c"), typeof plain.Item);
