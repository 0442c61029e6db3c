Test.Echo("never");
var re = /(?<=a)b/;
