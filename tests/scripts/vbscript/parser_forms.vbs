' Loose forms the language accepts: each row must compile and print.
Dim hi, a, b, r
hi = "i"
Test.Echo "amp-letter", "a" &hi, "h" &hi & "x"
Test.Echo "amp-hex", &H1F, &O17, &hff
a = True : b = False
Test.Echo "not-operand", a <> Not b, 1 = Not 0, 0 = Not -1
Test.Echo "gt-lt", 1 >< 2, 2 >< 2
If a Then :
  Test.Echo "then-colon", "block"
End If
If b Then : Test.Echo "wrong" : Else : Test.Echo "then-colon", "single"
If a Then
  r = 1
Else r = 2
End If
Test.Echo "else-statement", r
If b Then
  r = 1
Else r = 2 : r = r + 1
End If
Test.Echo "else-statements", r
If a Then r = 3 End If
Test.Echo "end-if-same-line", r
If a Then
  r = 4 End If
Test.Echo "end-if-after-statement", r

Sub OneLine() r = 5 End Sub
OneLine
Test.Echo "sub-one-line", r
Function Twice(x) Twice = x * 2
End Function
Test.Echo "function-header-statement", Twice(21)
Sub Nested(x)
  If x Then r = 6 End Sub
Nested True
Test.Echo "end-sub-after-if", r
Class Tiny Public x End Class
Dim t : Set t = New Tiny : t.x = 7
Test.Echo "class-one-line", t.x
Class Counter
  Public n
  Public Function Bump() n = n + 1 : Bump = n End Function
  Public Property Get Value() Value = n End Property
  Public Sub Hello() Test.Echo "call-new", "hello" End Sub
End Class
Dim c : Set c = New Counter
c.Bump
Test.Echo "members-one-line", c.Value

Call (New Counter).Hello()
Sub Show(v) Test.Echo "call-parens", v End Sub
call (((Show))) ((8))
Call (Show)(9)

Dim property
property = 10
Test.Echo "property-name", property
Sub UsesProperty()
  Dim property : property = 11
  Test.Echo "property-local", property
End Sub
UsesProperty
Class HasProperty
  Public property
  Public Property Get Size() Size = property End Property
End Class
Dim hp : Set hp = New HasProperty
hp.property = 12
Test.Echo "property-member", hp.property, hp.Size

Class Chain
  Public v
  Public Function Add(x) v = v + x : Set Add = Me End Function
End Class
Dim ch : Set ch = New Chain : ch.v = 0
ch.Add(1) _
  .Add(2) _
  .Add(3)
Test.Echo "continued-chain", ch.v
r = ch.Add(4) _
  .v
Test.Echo "continued-chain-value", r
Sub ShowV(v) Test.Echo "with-member-argument", v End Sub
With ch
  ShowV .v
End With
