' Names of the language's library: constants and functions, one rule a row.
Test.Echo "compare-constants", vbBinaryCompare, vbTextCompare, vbDatabaseCompare
Test.Echo "rgb", RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(1, 2, 3), TypeName(RGB(0, 0, 0))
Test.Echo "rgb-colors", RGB(255, 0, 0) = vbRed, RGB(255, 255, 255) = vbWhite, RGB(300, -0, 0)
On Error Resume Next
Dim x : x = RGB(-1, 0, 0)
Test.Echo "rgb-negative", Err.Number
Err.Clear
On Error GoTo 0
Test.Echo "typename-runtime-object", TypeName(Test), TypeName(Test.Items()), TypeName(New RegExp)
Class Named
End Class
Test.Echo "typename-class", TypeName(New Named), TypeName(Nothing)
