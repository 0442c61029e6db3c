' Comparisons whose sides are read where they lie: strings in variables,
' elements and fields, and a right side whose default value changes the left.
Class Changer
  Public Default Property Get Value()
    s = "zzz"
    Value = "mmm"
  End Property
End Class

Dim s, t, a, c, i, hits
a = Array("pear", "apple", "fig", "apple")
t = "apple"
For i = 0 To UBound(a)
  If a(i) = t Then hits = hits & i
Next
Test.Echo "equal at " & hits
hits = ""
For i = 0 To UBound(a)
  If a(i) < t Then hits = hits & i
  If a(i) >= "fig" Then hits = hits & "+"
Next
Test.Echo "ordered " & hits
Sub Local()
  Dim x, y
  x = "Apple" : y = "apple"
  If x <> y Then Test.Echo "case counts"
  If x < y Then Test.Echo "capitals first"
End Sub
Local
Set c = New Changer
s = "aaa"
If s < c Then Test.Echo "left read before the default value ran"
Test.Echo "left now " & s
Dim p, q
p = ChrB(65) & ChrB(66) & ChrB(67) : q = ChrB(65) & ChrB(66) & ChrB(68)
If p <> q Then Test.Echo "byte strings differ in their last byte"
If p < q Then Test.Echo "and order by it"
