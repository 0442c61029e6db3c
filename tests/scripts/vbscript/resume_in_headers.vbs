' On Error Resume Next and a failing block header: the statement goes on into its body.
Function Fails()
  Fails = 1 / 0
End Function
Dim i, n, log
On Error Resume Next
n = 0
Do While Fails()
  n = n + 1
  If n >= 2 Then Exit Do
Loop
Test.Echo "do-while", Err.Number, n
Err.Clear : n = 0
Do Until Fails() > 0
  n = n + 1
  Exit Do
Loop
Test.Echo "do-until", Err.Number, n
Err.Clear : n = 0
Do
  n = n + 1
Loop While Fails()
Test.Echo "loop-while-ends", Err.Number, n
Err.Clear : n = 0 : log = ""
For i = 1 To Fails()
  log = log & "body" & Err.Number & ";"
Next
Test.Echo "for-limit", Err.Number, log, "[" & i & "]"
Err.Clear : log = ""
For i = 1 To 3 Step "x"
  log = log & "body;"
Next
Test.Echo "for-step", Err.Number, log
Err.Clear : log = ""
For i = 1 To 2
  For n = Fails() To 2
    log = log & "inner;"
  Next
  log = log & "outer" & Err.Number & ";"
  Err.Clear
Next
Test.Echo "for-nested", log
Err.Clear : log = ""
For i = 1 To 2
  For n = 1 To 2
    log = log & i & n & ";"
  Next
Next
Test.Echo "for-normal-after", Err.Number, log
Err.Clear : log = ""
For Each i In 5
  log = log & "body" & Err.Number & ";"
Next
Test.Echo "for-each", Err.Number, log
Err.Clear : log = ""
Select Case Fails()
  Case 1: log = "first"
  Case Else: log = "else"
End Select
Test.Echo "select-header", Err.Number, log
Err.Clear : log = ""
Select Case 2
  Case 1: log = "one"
  Case Fails(): log = "failed-case"
  Case 2: log = "two"
End Select
Test.Echo "case-expression", Err.Number, log
Err.Clear : log = ""
With Nothing.Missing
  log = "body"
  log = log & .Anything
End With
Test.Echo "with-header", Err.Number, log
Err.Clear : log = ""
If Fails() Then log = "then" Else log = "else"
Test.Echo "if-condition", Err.Number, log
Sub InProcedure()
  Dim k, t
  On Error Resume Next
  For k = 0 To Fails()
    t = t & "b" & k
  Next
  Test.Echo "for-in-procedure", Err.Number, "[" & t & "]"
  Err.Clear : t = 0
  Do While Fails()
    t = t + 1
    Exit Do
  Loop
  Test.Echo "do-in-procedure", Err.Number, t
End Sub
InProcedure
