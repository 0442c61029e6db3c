' Comparisons of text with numbers and Booleans, one rule a row.
Const kFive = 5
Dim s, n, b, e, r
s = "5" : n = 5 : b = False
Test.Echo "text-vs-number-literal", s = 5, s < 10, s = kFive, 5 = s, s = -5
s = "10" : Test.Echo "text-read-as-number", s > 9, s = 10.0
s = "abc"
On Error Resume Next
r = Empty : r = (s = 5)
Test.Echo "non-numeric-text-vs-literal", Err.Number, IsEmpty(r)
Err.Clear
On Error GoTo 0
n = 9 : Test.Echo "number-vs-text-literal", n = "9", n < "10", n > "10", "10" > n
n = 1.5 : Test.Echo "double-vs-text-literal", n = "1.5"
s = "5" : n = 5 : Test.Echo "neither-literal", s = n, s > n, n < s, s <> n
b = False : Test.Echo "boolean-vs-text", b = "", b = "False", b <> "x", True = "True"
s = "" : Test.Echo "boolean-vs-text-variable", b = s, s = True
Test.Echo "both-literals", 5 = "5", "5" = 5
If n = "5" Then Test.Echo "condition-number-vs-text-literal", "taken"
If s = b Then Test.Echo "wrong" Else Test.Echo "condition-boolean-vs-text", "not taken"
Select Case "5"
  Case 5: Test.Echo "select-text-vs-number-case", "5"
  Case Else: Test.Echo "select-text-vs-number-case", "else"
End Select
Select Case n
  Case "5": Test.Echo "select-number-vs-text-case", "matched"
End Select
Sub InProc()
  Dim t, m : t = "7" : m = 7
  Test.Echo "in-procedure", t = 7, m = "7", t = m, False = ""
End Sub
InProc
