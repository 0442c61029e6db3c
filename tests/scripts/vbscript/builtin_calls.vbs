' Builtin functions called from compiled code: arguments read where they
' lie, computed arguments, objects whose default value runs code, errors.
Class Teller
  Public Default Property Get Value()
    calls = calls + 1
    Value = "xyz"
  End Property
End Class

Dim s, n, a, t, calls, i, r
s = "hello world"
n = 3
a = Array(1, 2, 3)
For i = 1 To 2
  r = r & Mid(s, n + i, 2) & "|" & InStr(n - 2, s, "o") & "|" & UBound(a) + i & " "
Next
Test.Echo r
Set t = New Teller
For i = 1 To 2
  r = Len(t) & Mid(t, i, 1) & Left(s & t, 7)
Next
Test.Echo r, calls
On Error Resume Next
For i = 0 To 1
  r = Mid(s, i, 1)
  Test.Echo i, Err.Number, r
  Err.Clear
Next
r = Len(Null)
Test.Echo "null", IsNull(r)
n = Empty
Test.Echo "empty", Len(n), Left(s, n) & "."
ExecuteGlobal "Function n() : n = 4 : End Function"
Test.Echo "now a function", Left(s, n)
Dim ring(2), k
For k = 0 To 7
  ring(k Mod (UBound(ring) + 1)) = ring(k Mod (UBound(ring) + 1)) + k
Next
Test.Echo "ring", Join(ring, ","), ring(Len(s) \ 4)
