' Error numbers and texts, one rule a row.
On Error Resume Next
Dim x, o
x = undefinedThing(1)
Test.Echo "plain-description", Err.Number, Err.Description
Err.Clear
Test.NoSuchMember
Test.Echo "plain-member-description", Err.Number, Err.Description
Err.Clear
Err.Raise 5
Test.Echo "raise-number-only", Err.Number, Err.Source, Err.Description
Err.Clear
Err.Source = "MySource" : Err.Description = "kept text"
Err.Raise 1001
Test.Echo "raise-keeps-err", Err.Number, Err.Source, Err.Description
Err.Clear
Err.Raise 1002, , "given"
Test.Echo "raise-given-description", Err.Number, Err.Source, Err.Description
Err.Clear
Err.Raise "abc"
Test.Echo "raise-not-a-number", Err.Number, Err.Description
Err.Clear
Err.Raise 0
Test.Echo "raise-zero", Err.Number, Err.Description
Err.Clear
Err.Raise Null
Test.Echo "raise-null", Err.Number
Err.Clear
With 5
  Test.Echo "with-non-object-body", Err.Number
End With
Err.Clear
x = LBound(Nothing)
Test.Echo "lbound-nothing", Err.Number, Err.Description
Err.Clear
x = UBound(5)
Test.Echo "ubound-non-array", Err.Number
Err.Clear
x = ChrB(256)
Test.Echo "chrb-256", Err.Number, Err.Description
Err.Clear
x = ChrB(-1)
Test.Echo "chrb-negative", Err.Number
Err.Clear
On Error GoTo 0
Sub Unhandled()
  Dim y : y = nothingHere(2)
End Sub
Unhandled
