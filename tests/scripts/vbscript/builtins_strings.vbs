' String functions: each line prints one family of cases
Dim s, a, i, c
Test.Echo Asc("A"), Asc("abc"), Asc(Chr(128)), Asc(ChrW(8364)), Asc(ChrW(12354)), AscW(ChrW(8364)), AscB("A"), AscW(ChrW(65535))
Test.Echo LenB("abc"), LenB(ChrB(65)), LenB(LeftB("abc", 3)), AscB(MidB("abc", 3, 1)), LenB(RightB("abc", 1)), IsNull(LenB(Null))
Test.Echo InStr("abcabc", "c"), InStr(4, "abcabc", "c"), InStr(1, "abc", ""), InStr(5, "abc", ""), InStr("", "a"), InStr(1, "ABC", "b", 1), InStr(1, "ABC", "b", vbBinaryCompare)
Test.Echo IsNull(InStr(Null, "a")), IsNull(InStr(1, "a", Null)), InStr(3, "abc", "c"), InStr(4, "abc", "c")
Test.Echo InStrRev("abcabc", "bc"), InStrRev("abcabc", "bc", 4), InStrRev("abcabc", "bc", 5), InStrRev("abc", ""), InStrRev("abc", "", 2), InStrRev("ABC", "a", -1, vbTextCompare), InStrRev("abc", "c", 9)
Test.Echo InStrB("abc", "b"), InStrB(1, "abc", ChrB(98)), InStrB(4, "abc", "b")
Test.Echo "[" & LTrim("  a b  ") & "]", "[" & RTrim("  a b  ") & "]", "[" & Trim("  a b  ") & "]", "[" & Trim(vbTab & "x ") & "]", IsNull(Trim(Null))
Test.Echo "[" & Space(3) & "]", "[" & Space(0) & "]", String(3, "xy"), String(3, 65), String(2, 321), String(1, 128) = Chr(128), IsNull(String(Null, "a"))
Test.Echo StrComp("a", "b"), StrComp("b", "a"), StrComp("a", "A"), StrComp("a", "A", vbTextCompare), TypeName(StrComp("a", "a")), IsNull(StrComp(Null, "a"))
Test.Echo StrReverse("abc"), "[" & StrReverse("") & "]", StrReverse(123)
Test.Echo Replace("aXbXc", "X", "-"), Replace("aXbXc", "x", "-"), Replace("aXbXc", "x", "-", 1, -1, vbTextCompare), Replace("aXbXc", "X", "-", 3), Replace("aXbXc", "X", "-", 1, 1), Replace("abc", "", "-"), Replace("abc", "b", ""), "[" & Replace("abc", "b", "-", 4) & "]", Replace("abc", "b", "-", 1, 0)
a = Split("a,b,,c", ",")
Test.Echo UBound(a), a(0), a(2) = "", a(3), TypeName(a), VarType(a)
a = Split("a b c")
Test.Echo UBound(a), Join(a, "+"), UBound(Split("")), UBound(Split("abc", "")), UBound(Split("a,b,c", ",", 2)), Split("a,b,c", ",", 2)(1), UBound(Split("a,b", ",", 0))
a = Split("aXbxc", "x", -1, vbTextCompare)
Test.Echo UBound(a), Join(a), Join(Array()), Join(Array(1, 2.5, True)), Join(Array("a", "b"), ""), "[" & Join(Array("", ""), "-") & "]"
Test.Echo Join(Array("a", 1, Null, "b"), ","), Join(Array(String(20, "x"), "y"), String(17, "-")), Join(Array("only")), "[" & Join(Array(Null)) & "]"
a = Filter(Array("apple", "banana", "cherry"), "an")
Test.Echo UBound(a), a(0), Join(Filter(Array("apple", "banana", "cherry"), "an", False)), Join(Filter(Array("Apple", "xx"), "a", True, vbTextCompare)), UBound(Filter(Array("a"), "z"))
Test.Echo Escape("a b+c/d@e*f_g-h.i~&"), Escape(ChrW(8364) & Chr(255)), Unescape("%41%u20AC%zz%4"), Unescape(Escape("x y" & ChrW(1000))) = "x y" & ChrW(1000), IsNull(Escape(Null))
Test.Echo LCase("ÀBC"), UCase("àbc"), UCase("αβγ жё"), LCase("ΣΩ ЖЁ"), Left("abc", 5), Right("abc", 2), Mid("abcdef", 2), Mid("abc", 5) = "", Len(123)
Test.Echo "Empty:", InStr(Empty, "a"), InStr("a", Empty), "[" & Replace(Empty, "a", "b") & "]", UBound(Split(Empty)), StrComp(Empty, ""), "[" & Trim(Empty) & "]", Len(Empty), LenB(Empty), "[" & Space(Empty) & "]", Join(Array(Empty, Null), "-")
Set c = New Holder
Test.Echo IsNumeric(c), IsDate(c), InStr(c, "b"), Replace(c, "b", "B"), StrComp(c, "abc")
Class Holder
  Public Default Property Get Value : Value = "abc" : End Property
End Class
On Error Resume Next
Dim cases
cases = Array("Asc("""")", "AscB("""")", "AscW("""")", "Space(-1)", "String(-1, ""a"")", "String(2, """")", "InStr(0, ""a"", ""a"")", "InStr(Null, ""a"", ""a"")", _
  "InStrRev(""a"", ""a"", 0)", "InStr(1, ""a"", ""a"", 2)", "Left(""a"", -1)", "Mid(""a"", 0)", "ChrB(256)", "Chr(-1)", "ChrW(65536)", "StrReverse(Null)", _
  "Replace(Null, ""a"", ""b"")", "Replace(""a"", ""a"", ""b"", 0)", "Replace(""a"", ""a"", ""b"", 1, -2)", "Split(Null)", "Split(""a"", "","", -2)", "Join(""abc"")", "Join(Null)", _
  "Filter(""abc"", ""a"")", "Space(Null)", "StrComp(""a"", ""b"", 5)", "Asc(Null)")
For Each c In cases
  Err.Clear
  Eval c
  Test.Echo c, Err.Number, Err.Description
Next
' Builtins read variables in place; they never change them, and a later
' argument that runs code sees the variable as it was read first
Dim vs, va, vb
vs = "ab" : For vb = 1 To 3 : vs = vs & "c" : Next
va = Split("x y z")
Test.Echo Len(vs), UBound(va), Join(va, vs), InStr(vs, "c"), vs, va(0)
Function Shrink() : vs = "" : va = Empty : Shrink = 1 : End Function
Test.Echo InStr(vs, Shrink()), IsEmpty(va), "[" & vs & "]"
Sub ByRefLen(x) : Test.Echo Len(x), UCase(x) : End Sub
vs = "inner" : ByRefLen vs
va = Array(1, 2, 3) : vb = UBound(va) : ReDim Preserve va(5) : Test.Echo vb, UBound(va)
