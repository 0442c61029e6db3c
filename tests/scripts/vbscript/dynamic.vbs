Class Person
  Public Name, Age
End Class
Dim p : Set p = New Person
With p
  .Name = "Ann"
  .Age = 30
  Test.Echo .Name, .Age
  With Test
    .Echo "nested with", p.Name
  End With
  Test.Echo .Name
End With
Execute "Dim dyn : dyn = 5"
Test.Echo dyn
ExecuteGlobal "Function Triple(x) : Triple = x * 3 : End Function"
Test.Echo Triple(4)
Test.Echo Eval("1 + 2 * 3"), Eval("Triple(2) = 6")
Sub UsesLocals()
  Dim loc : loc = 10
  Execute "loc = loc + 1"
  Test.Echo "local after Execute", loc, Eval("loc * 2")
End Sub
UsesLocals
Function Greet(who) : Greet = "hello " & who : End Function
Dim f : Set f = GetRef("Greet")
Test.Echo f("world"), TypeName(f)
Test.Echo Test.Callback(GetRef("Greet"), "callback")
Dim item, s
For Each item In Test.Items()
  s = s & TypeName(item) & ":" & item & " "
Next
Test.Echo s
Test.Value = "default"
Test.Echo Test & "", Test.Value
Dim t : Set t = Test
t() = "assigned via default"
Test.Echo Test.Value
t() = 42
Test.Echo Test.Value + 1
On Error Resume Next
Execute "x = "
Test.Echo Err.Number, Err.Description
Err.Clear
Test.Echo Eval("1 / 0")
Test.Echo Err.Number
Err.Clear
For Each item In p
Next
Test.Echo Err.Number, Err.Description
On Error GoTo 0
Dim big : big = ""
Dim i
For i = 1 To 1000 : big = big & "ab" : Next
Test.Echo Len(big), Left(big, 4)
Dim copy : copy = big
big = big & "!" & 1
Test.Echo Len(copy), Len(big), Right(big, 3)
' Dim in Execute inside a procedure declares in the procedure
Sub ExecDim
  Dim before
  Execute "Dim later : later = 5 : before = 1"
  Test.Echo later, before
  Execute "Dim arr(2) : arr(1) = ""x"""
  Test.Echo UBound(arr), arr(1)
End Sub
ExecDim
' Global code reaches its variables directly; one that ExecuteGlobal turns
' into a procedure or a constant while that code runs is found by name again.
Dim redone, counted, k
redone = 1 : counted = 0
For k = 1 To 3
  counted = counted + redone
  If k = 2 Then ExecuteGlobal "Function redone() : redone = 10 : End Function"
Next
Test.Echo "redefined", counted, redone
Dim fixed : fixed = 2
ExecuteGlobal "Const fixed = 7"
Test.Echo "constant", fixed + 1
On Error Resume Next
fixed = 3
Test.Echo "assigned to a constant", Err.Number, fixed
Err.Clear
On Error GoTo 0
Sub Bump(ByRef v) : v = v + 1 : End Sub
Dim shared : shared = 1
Bump shared : Execute "shared = shared * 10"
Test.Echo "shared", shared
' Procedures reach globals the same way, in every frame of a recursion.
Dim trail, level
Sub Descend(n)
  trail = trail & level & " "
  If n = 2 Then ExecuteGlobal "Function level() : level = ""fn"" : End Function" : trail = trail & level & "! "
  If n < 3 Then Descend n + 1
  trail = trail & level & " "
End Sub
level = 7
Descend 1
Test.Echo "descend", trail
