' Numbers and their subtypes, one rule a row.
Dim e, x
Test.Echo "negative-literal", -3 ^ 2, -2 ^ 3, 2 ^ -1, - 3 ^ 2, TypeName(-3), TypeName(-1.5)
x = 3 : Test.Echo "negated-variable", -x ^ 2
Test.Echo "single-quotient", TypeName(CSng(1) / 3), TypeName(CSng(1) / CSng(4)), CSng(1) / 4, TypeName(CSng(1) / CLng(3)), TypeName(1 / 3)
Test.Echo "round-boolean", TypeName(Round(True)), Round(True), TypeName(Round(2.5)), Round(2.5), Round(3.5)
Test.Echo "hex-integer", TypeName(&HFFFF), &HFFFF, TypeName(&H7FFF), &H8000
Test.Echo "hex-long", TypeName(&H10000), &H10000, TypeName(&HFFFF&), &HFFFF&
Test.Echo "hex-32-bits", TypeName(&HFFFFFFFF), &HFFFFFFFF, TypeName(&HFFFF8000), &HFFFF8000, TypeName(&H80000000), &H80000000
Test.Echo "octal", &O17, TypeName(&O177777), &O177777
Test.Echo "empty-logic", TypeName(e And e), TypeName(e Or 1), TypeName(e Xor True), TypeName(e Eqv e), TypeName(e Imp e), TypeName(Not e), Not e
Test.Echo "integer-logic", TypeName(1 And 3), TypeName(True And True), TypeName(True Or 1)
Test.Echo "eval-null-empty", IsNull(Eval(Null)), IsEmpty(Eval(Empty)), Eval("1 + 2")
On Error Resume Next
x = Eval("1 +")
Test.Echo "eval-syntax-error", Err.Number, Err.Description
Err.Clear
Execute "x = = 1"
Test.Echo "execute-syntax-error", Err.Number, Err.Description
Err.Clear
ExecuteGlobal "If x Then"
Test.Echo "executeglobal-syntax-error", Err.Number
Err.Clear
Sub InProc()
  Dim n : n = 2
  Test.Echo "in-procedure", -n ^ 2, -2 ^ 2, TypeName(Not Empty), TypeName(CSng(3) / 2)
End Sub
InProc
