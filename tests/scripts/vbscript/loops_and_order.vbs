' Loops, exits, evaluation order and error resumption inside procedures,
' where the body runs as compiled code.
Class Probe
  Public Name
  Public Property Get Value : Value = 10 : End Property
  Private Sub Class_Terminate : Test.Echo "terminate " & Name : End Sub
End Class

Dim g
Function Bump(ByRef x) : x = x + 1 : Bump = 100 : End Function
Function Twice(ByVal x) : x = x * 2 : Twice = x : End Function
Function MakeProbe(n) : Set MakeProbe = New Probe : MakeProbe.Name = n : End Function

Sub Exits()
  Dim i, j, n, s
  n = 0
  Do
    While n < 100
      n = n + 1
      If n = 3 Then Exit Do
    Wend
  Loop
  Test.Echo "exit do through while", n
  For i = 1 To 3
    For j = 1 To 3
      Select Case j
        Case 2 : Exit For
      End Select
      s = s & i & j & ","
    Next
  Next
  Test.Echo "exit for in select", s
  n = 0
  Do
    For i = 1 To 10
      If i = 2 Then Exit Do
      n = n + i
    Next
  Loop
  Test.Echo "exit do from for", n, i
End Sub

Sub Counters()
  Dim i, s, hits
  For i = 1 To 10
    s = s & i & ","
    If i = 3 Then i = 8
  Next
  Test.Echo "moved counter", s, i
  s = ""
  For i = 1 To 3
    s = s & TypeName(i) & ","
    i = i + 0.5
  Next
  Test.Echo "fraction counter", s, i
  s = ""
  For i = "2" To "4" : s = s & i : Next
  Test.Echo "text bounds", s, i
  s = ""
  hits = 3
  For i = 1 To hits : hits = 10 : s = s & "." : Next
  Test.Echo "limit read once", s
  For i = 32766 To 32767 : Next
  Test.Echo "integer counter widens", i, TypeName(i)
  hits = 0
  For i = 2147483640 To 2147483647 Step 10 : hits = hits + 1 : If hits > 3 Then Exit For
  Next
  Test.Echo "long counter widens", hits, i, TypeName(i)
  s = ""
  For i = 5 To 1 Step -2 : s = s & i : Next
  Test.Echo "down", s, i
End Sub

Sub Order()
  Dim x, a(2), r
  x = 1
  r = x + Bump(x)
  Test.Echo "left before call", r, x
  x = 5
  r = Twice(x)
  Test.Echo "byval", r, x
  r = Bump(x)
  Test.Echo "byref", r, x
  r = Bump((x))
  Test.Echo "parenthesised", x
  a(1) = 7
  r = Bump(a(1))
  Test.Echo "element byref", a(1)
  g = 1
  r = Bump(g)
  Test.Echo "global byref", g
  r = MakeProbe("temp").Value + 1
  Test.Echo "after temp object", r
  a(0) = 3 : a(1) = 1 : a(2) = 2
  If a(0) > a(1) Then r = a(0) : a(0) = a(1) : a(1) = r
  Test.Echo "swap", a(0), a(1), a(2)
End Sub

Sub Resumes()
  Dim a(1), i, n, r
  On Error Resume Next
  a(5) = 1
  Test.Echo "element store", Err.Number
  Err.Clear
  If 1 / 0 > 1 Then Test.Echo "condition failed, branch entered", Err.Number
  Err.Clear
  For i = 1 To Nothing
    Test.Echo "for body entered", Err.Number
  Next
  Test.Echo "for header", Err.Number
  Err.Clear
  n = 0
  Do While 1 / n
    Test.Echo "do body entered", Err.Number
    Exit Do
  Loop
  Test.Echo "do condition", Err.Number
  Err.Clear
  r = 1 + "x"
  Test.Echo "operator", Err.Number, IsEmpty(r)
  On Error GoTo 0
  Test.Echo "cleared", Err.Number
End Sub

Exits
Counters
Order
Resumes
ExecuteGlobal "Function Twice(x) : Twice = ""redefined"" : End Function"
Order

Class Named
  Public Default Property Get Name : Name = "obj" : End Property
End Class

Sub AppendAlias(ByRef t, ByRef u) : t = t & u & u : End Sub

' Appends inside procedures: the variable read as a piece, through an alias,
' starting from a number or Empty, with objects, Null and arrays as pieces.
Sub Appends
  Dim s, n, o, a(1)
  s = "ab" : s = s & s & "-" : Test.Echo s
  s = "x" : AppendAlias s, s : Test.Echo s
  n = 12 : n = n & 3 : Test.Echo TypeName(n), n
  s = Empty : s = s & "e" : Test.Echo s
  Set o = New Named : s = "<" : s = s & o & ">" : Test.Echo s
  s = "n" : s = s & Null : Test.Echo s
  ' Read while it grows, doubled from its own text, returned from a function.
  Dim i, bad
  s = "" : bad = 0
  For i = 1 To 300 : s = s & "ab" : If Len(s) <> 2 * i Or Right(s, 1) <> "b" Then bad = bad + 1
  Next
  For i = 1 To 4 : s = s & s : Next
  Test.Echo bad, Len(s), Mid(s, 599, 4), Len(Built(1000)), Built(3)
  On Error Resume Next
  s = "keep" : s = s & a
  Test.Echo Err.Number, s
End Sub

Function Built(n)
  Dim i
  For i = 1 To n : Built = Built & "x" : Next
End Function
Appends

' Member calls on the host's objects from compiled code: by reference,
' parenthesised, builders, errors, an object let go while its arguments run.
Dim held
Function LetGo() : Set held = Nothing : LetGo = "after" : End Function
Sub Foreign
  Dim n, s, t
  n = 4 : Test.Twice n : Test.Echo "twice", n
  Test.Twice (n) : Test.Echo "parenthesised", n
  s = "x" : s = s & "y" : Test.Echo "builder", s, Len(s)
  t = Test.Add(1, 2) * Test.Add(n, Empty) : Test.Echo "add", t
  Test.Echo "many", 1, 2, 3, 4, 5, 6, 7, 8, n, s & "!"
  Set held = Test : held.Echo "held", LetGo(), TypeName(held)
  On Error Resume Next
  Test.Fail 5, "boom" : Test.Echo "fail", Err.Number, Err.Description : Err.Clear
  Test.NoSuch 1 : Test.Echo "no such member", Err.Number : Err.Clear
  n = "text" : t = Test.Add(n, 1) : Test.Echo "mismatch", Err.Number : Err.Clear
End Sub
Foreign

' Code that runs while an element is read or compared in place: an index's
' default member cannot resize the array under the read (error 10), and an
' element read first keeps its value when the other side's default member
' resizes its array.
Dim shrinkable
Class Shrinker
  Public Default Property Get Index : ReDim shrinkable(1) : shrinkable(0) = 5 : Index = 0 : End Property
End Class
Class Resizer
  Public Default Function Item(n) : ReDim shrinkable(1) : shrinkable(0) = 5 : Item = n : End Function
End Class
Sub ElementsInPlace

  Dim k, j, a(3), o, x
  a(0) = 1 : a(1) = 9 : a(2) = 4
  j = 0
  If a(j) < a(j + 1) Then Test.Echo "in place", a(j), a(j + 1)
  ReDim shrinkable(3)
  Set k = New Shrinker
  On Error Resume Next
  x = shrinkable(k)
  Test.Echo "index resizes", Err.Number, UBound(shrinkable)
  Err.Clear
  shrinkable(k) = 1
  Test.Echo "stored index resizes", Err.Number, UBound(shrinkable)
  On Error GoTo 0
  ReDim shrinkable(3)
  shrinkable(2) = 7
  Set o = New Resizer
  If shrinkable(2) > o(1) Then Test.Echo "left kept", UBound(shrinkable), shrinkable(0)
End Sub
ElementsInPlace

' Elements compared, copied and moved where they lie, and the shapes that
' leave that path: text, Null, Double, objects, indexes out of range and a
' variable that holds no array.
Class Boxed
  Public Default Property Get Value : Value = 42 : End Property
End Class
Sub ElementShapes
  Dim a(4), b, t, j
  a(0) = "pear" : a(1) = "apple" : a(2) = Null : a(3) = 2.5 : a(4) = 2
  j = 0
  If a(j) > a(j + 1) Then Test.Echo "text compared"
  If a(2) = a(2) Then Test.Echo "null equal" Else Test.Echo "null is not true"
  If a(3) > a(4) Then Test.Echo "double compared"
  t = a(j) : a(j) = a(j + 1) : a(j + 1) = t
  Test.Echo "swapped", a(0), a(1)
  Set a(4) = New Boxed
  t = a(4) : a(3) = a(4)
  Test.Echo "default values", t, a(3), TypeName(a(4))
  b = 5
  On Error Resume Next
  If a(j) < a(j + 9) Then Test.Echo "not here"
  Test.Echo "out of range", Err.Number : Err.Clear
  t = b(0)
  Test.Echo "not an array", Err.Number : Err.Clear
  a(9) = a(0)
  Test.Echo "stored out of range", Err.Number, a(0)
End Sub
ElementShapes

' Recursion without end stops with "Out of stack space", which a caller can handle.
Function Deeper(n) : Deeper = Deeper(n + 1) : End Function
Sub Recursion
  Dim x
  On Error Resume Next
  x = Deeper(1)
  Test.Echo "recursion", Err.Number, Err.Description
End Sub
Recursion

' Elements stored from a function named without parentheses: called once.
Dim calls
Function Ticket : calls = calls + 1 : Ticket = calls * 10 : End Function
Sub StoreFromName
  Dim a(1), s
  s = "x" : s = s & "y"
  a(0) = Ticket : a(1) = s
  Test.Echo "stored", a(0), calls, a(1)
End Sub
StoreFromName
