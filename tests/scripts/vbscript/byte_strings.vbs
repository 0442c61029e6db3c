' Byte strings (ChrB) and byte arrays, one rule a row.
Dim s, t, u, b, i, part
s = ChrB(65) & ChrB(66)
Test.Echo "chrb-join", LenB(s), Len(s), AscB(s), AscB(MidB(s, 2, 1)), LenB(ChrB(65))
t = ChrB(65) & ChrB(66) & ChrB(67)
Test.Echo "odd-join", LenB(t), Len(t), AscB(RightB(t, 1)), LenB(LeftB(t, 2))
Test.Echo "cstr-keeps-bytes", LenB(CStr(t)), LenB(CStr(ChrB(1))), AscB(RightB(CStr(t), 1))
u = t
Test.Echo "copy-keeps-bytes", LenB(u), LenB(u & ""), LenB("" & u), LenB(u & u)
Test.Echo "mixed-join", LenB(ChrB(1) & "ab"), LenB("ab" & ChrB(1)), LenB(ChrB(1) & 5)
s = ""
For i = 65 To 69
  s = s & ChrB(i)
Next
Test.Echo "append-loop", LenB(s), AscB(MidB(s, 5, 1)), InStrB(s, ChrB(67)), InStrB(s, ChrB(67) & ChrB(68))
s = s & ChrB(70) & ChrB(71) & ChrB(72)
Test.Echo "append-pieces", LenB(s), AscB(RightB(s, 1))
b = Test.Bytes("head" & vbCrLf & "body")
Test.Echo "byte-array", LenB(b), AscB(b), AscB(MidB(b, 5, 1)), InStrB(b, ChrB(13) & ChrB(10)), LenB(LeftB(b, 4)), LenB(RightB(b, 4))
Test.Echo "byte-array-cstr", LenB(CStr(b)), TypeName(CStr(b)), AscB(MidB(CStr(b), 2, 1))
part = ""
For i = 1 To LenB(b)
  If AscB(MidB(b, i, 1)) = 13 Then Exit For
  part = part & MidB(b, i, 1)
Next
Test.Echo "upload-scan", LenB(part), AscB(part), AscB(RightB(part, 1))
Test.Echo "compare-bytes", ChrB(65) = ChrB(66), ChrB(65) < ChrB(66), ChrB(65) = ChrB(65), ChrB(65) = "", "x" & ChrB(1) > "x"
Sub InProc()
  Dim x, k
  For k = 1 To 3
    x = x & ChrB(48 + k)
  Next
  Test.Echo "in-procedure", LenB(x), AscB(RightB(x, 1)), LenB(x & ChrB(0))
  Dim p, q : p = ChrB(1) : q = ChrB(2)
  If p = q Then Test.Echo "in-procedure-compare", "same" Else Test.Echo "in-procedure-compare", "differ", p < q
End Sub
InProc
