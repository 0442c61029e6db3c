' For loops: the counter values visited and the counter after the loop, for
' computed and plain start values, limits and steps, in every kind of code.
' Visit stops the script after ten turns, so a loop that never ends fails.
Dim a(2), v, log, turns, where
a(0) = 0 : a(1) = 1 : a(2) = 2
v = 0

Function Zero()
  Zero = 0
End Function

Function Two()
  Two = 2
End Function

Sub Visit(x)
  log = log & " " & x
  turns = turns + 1
  If turns > 10 Then Err.Raise 1000, , "endless loop in " & where
End Sub

Sub Report(name, x)
  Test.Echo where & " " & name & ":" & log & " -> " & x & " " & TypeName(x)
  log = ""
  turns = 0
End Sub

where = "global"
For i = 0 To 3
  Visit i
Next
Report "0..3", i
For i = LBound(a) To UBound(a)
  Visit i
Next
Report "LBound..UBound", i
For i = Abs(0) To 2
  Visit i
Next
Report "Abs(0)..2", i
For i = Zero() To 2
  Visit i
Next
Report "F()..2", i
For i = -1 To 1
  Visit i
Next
Report "-1..1", i
For i = 1 + 1 To 4
  Visit i
Next
Report "1+1..4", i
For i = a(0) To 2
  Visit i
Next
Report "a(0)..2", i
For i = v To Two()
  Visit i
Next
Report "v..F()", i
For i = v To 2 Step Abs(1)
  Visit i
Next
Report "v..2 Step Abs(1)", i
For i = UBound(a) To 0 Step -1
  Visit i
Next
Report "UBound..0 Step -1", i
For i = a(0) To Two()
  Visit i
Next
Report "a(0)..F()", i
For i = "0" To 2
  Visit i
Next
Report """0""..2", i
For i = 0.5 To 2
  Visit i
Next
Report "0.5..2", i

Sub InSub()
  Dim i
  For i = 0 To 3
    Visit i
  Next
  Report "0..3", i
  For i = LBound(a) To UBound(a)
    Visit i
  Next
  Report "LBound..UBound", i
  For i = Abs(0) To 2
    Visit i
  Next
  Report "Abs(0)..2", i
  For i = Zero() To 2
    Visit i
  Next
  Report "F()..2", i
  For i = -1 To 1
    Visit i
  Next
  Report "-1..1", i
  For i = 1 + 1 To 4
    Visit i
  Next
  Report "1+1..4", i
  For i = a(0) To 2
    Visit i
  Next
  Report "a(0)..2", i
  For i = v To Two()
    Visit i
  Next
  Report "v..F()", i
  For i = v To 2 Step Abs(1)
    Visit i
  Next
  Report "v..2 Step Abs(1)", i
  For i = UBound(a) To 0 Step -1
    Visit i
  Next
  Report "UBound..0 Step -1", i
  For i = a(0) To Two()
    Visit i
  Next
  Report "a(0)..F()", i
  For i = "0" To 2
    Visit i
  Next
  Report """0""..2", i
  For i = 0.5 To 2
    Visit i
  Next
  Report "0.5..2", i
End Sub
where = "sub"
InSub

Function InFunction()
  For i = 0 To 3
    Visit i
  Next
  Report "0..3", i
  For i = LBound(a) To UBound(a)
    Visit i
  Next
  Report "LBound..UBound", i
  For i = Abs(0) To 2
    Visit i
  Next
  Report "Abs(0)..2", i
  For i = Zero() To 2
    Visit i
  Next
  Report "F()..2", i
  For i = -1 To 1
    Visit i
  Next
  Report "-1..1", i
  For i = 1 + 1 To 4
    Visit i
  Next
  Report "1+1..4", i
  For i = a(0) To 2
    Visit i
  Next
  Report "a(0)..2", i
  For i = v To Two()
    Visit i
  Next
  Report "v..F()", i
  For i = v To 2 Step Abs(1)
    Visit i
  Next
  Report "v..2 Step Abs(1)", i
  For i = UBound(a) To 0 Step -1
    Visit i
  Next
  Report "UBound..0 Step -1", i
  For i = a(0) To Two()
    Visit i
  Next
  Report "a(0)..F()", i
  For i = "0" To 2
    Visit i
  Next
  Report """0""..2", i
  For i = 0.5 To 2
    Visit i
  Next
  Report "0.5..2", i
  InFunction = i
End Function
where = "function"
InFunction

Class Counter
  Private i
  Sub RunAll()
    For i = 0 To 3
      Visit i
    Next
    Report "0..3", i
    For i = LBound(a) To UBound(a)
      Visit i
    Next
    Report "LBound..UBound", i
    For i = Abs(0) To 2
      Visit i
    Next
    Report "Abs(0)..2", i
    For i = Zero() To 2
      Visit i
    Next
    Report "F()..2", i
    For i = -1 To 1
      Visit i
    Next
    Report "-1..1", i
    For i = 1 + 1 To 4
      Visit i
    Next
    Report "1+1..4", i
    For i = a(0) To 2
      Visit i
    Next
    Report "a(0)..2", i
    For i = v To Two()
      Visit i
    Next
    Report "v..F()", i
    For i = v To 2 Step Abs(1)
      Visit i
    Next
    Report "v..2 Step Abs(1)", i
    For i = UBound(a) To 0 Step -1
      Visit i
    Next
    Report "UBound..0 Step -1", i
    For i = a(0) To Two()
      Visit i
    Next
    Report "a(0)..F()", i
    For i = "0" To 2
      Visit i
    Next
    Report """0""..2", i
    For i = 0.5 To 2
      Visit i
    Next
    Report "0.5..2", i
  End Sub
End Class
where = "method"
Dim c
Set c = New Counter
c.RunAll

Sub Nested()
  Dim k, i
  For k = 1 To 1
    For i = 0 To 3
      Visit i
    Next
    Report "0..3", i
    For i = LBound(a) To UBound(a)
      Visit i
    Next
    Report "LBound..UBound", i
    For i = Abs(0) To 2
      Visit i
    Next
    Report "Abs(0)..2", i
    For i = Zero() To 2
      Visit i
    Next
    Report "F()..2", i
    For i = -1 To 1
      Visit i
    Next
    Report "-1..1", i
    For i = 1 + 1 To 4
      Visit i
    Next
    Report "1+1..4", i
    For i = a(0) To 2
      Visit i
    Next
    Report "a(0)..2", i
    For i = v To Two()
      Visit i
    Next
    Report "v..F()", i
    For i = v To 2 Step Abs(1)
      Visit i
    Next
    Report "v..2 Step Abs(1)", i
    For i = UBound(a) To 0 Step -1
      Visit i
    Next
    Report "UBound..0 Step -1", i
    For i = a(0) To Two()
      Visit i
    Next
    Report "a(0)..F()", i
    For i = "0" To 2
      Visit i
    Next
    Report """0""..2", i
    For i = 0.5 To 2
      Visit i
    Next
    Report "0.5..2", i
  Next
End Sub
where = "nested"
Nested

' Sorts whose loops start and end at computed bounds.
Dim s, j, t
s = Array(5, 3, 9, 1, 7, 2)
For i = UBound(s) - 1 To 0 Step -1
  For j = 0 To i
    If s(j) > s(j + 1) Then
      t = s(j) : s(j) = s(j + 1) : s(j + 1) = t
    End If
  Next
Next
Test.Echo "bubble " & Join(s, ",")

Sub SortInPlace(b)
  Dim i, j, t
  For i = LBound(b) To UBound(b) - 1
    For j = i + 1 To UBound(b)
      If b(j) < b(i) Then t = b(i) : b(i) = b(j) : b(j) = t
    Next
  Next
End Sub
s = Array(5, 3, 9, 1, 7, 2)
SortInPlace s
Test.Echo "selection " & Join(s, ",")
