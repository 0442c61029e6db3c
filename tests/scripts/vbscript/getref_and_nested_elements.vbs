' A function reference to a Sub called as a statement, and assignments into
' arrays held in array elements.
Dim n
Sub Bump()
  n = n + 1
End Sub
Dim r
Set r = GetRef("Bump")
r
Call r()
r()
Test.Echo "calls " & n
Dim a(1), inner
inner = Array(1, 2, 3)
a(0) = inner
a(0)(1) = 5
Test.Echo "inner " & Join(a(0), ",") & " copy " & Join(inner, ",")
Dim m
m = Array(Array(1, 2), Array(3, 4))
m(1)(0) = 9
Test.Echo "nested " & m(1)(0) & m(1)(1)
On Error Resume Next
a(1) = 7
a(1)(0) = 1
Test.Echo "not an array " & Err.Number
