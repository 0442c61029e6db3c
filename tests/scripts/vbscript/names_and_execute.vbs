' Names: undeclared variables of procedures, Dim run by Execute, and the rules
' that each text given to ExecuteGlobal keeps for itself.
Sub Outer()
  For i = 1 To 2
    Inner
    Test.Echo "outer " & i
  Next
End Sub
Sub Inner()
  For i = 1 To 3
  Next
End Sub
Outer
i = 5
Test.Echo "global i " & i
Sub SeesGlobal()
  Test.Echo "sees " & i
  i = 6
End Sub
SeesGlobal
Test.Echo "global now " & i
Sub DimByExecute()
  Execute "Dim v : v = 3"
  Test.Echo "execute dim " & v
End Sub
DimByExecute
ExecuteGlobal "Dim w : w = 1"
ExecuteGlobal "Dim w : w = w + 1"
Test.Echo "redeclared " & w
On Error Resume Next
ExecuteGlobal "Dim q, q"
Test.Echo "same text " & Err.Number & " " & Err.Description
Err.Clear
Const K = 4
ExecuteGlobal "Dim K"
Test.Echo "dim over const " & Err.Number & " " & Err.Description & " " & K
Err.Clear
ExecuteGlobal "Option Explicit : Dim z : z = 1"
y = 2
Test.Echo "explicit per call " & Err.Number & " " & y
Err.Clear
ExecuteGlobal "Option Explicit : undeclared1 = 1"
Test.Echo "explicit in text " & Err.Number
Err.Clear
ExecuteGlobal "fresh = 7"
Test.Echo "later text without it " & Err.Number & " " & fresh
