' A Let assignment to a variable that holds an object replaces the object;
' only an explicit default-member use writes the default property.
Class Box
  Private v
  Public Default Property Get Value()
    Value = v
  End Property
  Public Property Let Value(x)
    v = x
  End Property
End Class

Class Holder
  Public field
  Sub Fill()
    Set field = New Box
    field = 5
    Test.Echo "field", TypeName(field), field
  End Sub
End Class

Sub Replace(ByRef x)
  x = 5
End Sub

Function Made()
  Set Made = New Box
  Made = 5
End Function

Dim g, h
Set g = New Box
g = 5
Test.Echo "global", TypeName(g), g

Sub Locals()
  Dim l
  Set l = New Box
  l = "text"
  Test.Echo "local", TypeName(l), l
End Sub
Locals

Dim holder
Set holder = New Holder
holder.Fill
Set holder.field = New Box
holder.field = 7
Test.Echo "member", TypeName(holder.field), holder.field

Set g = New Box
Replace g
Test.Echo "byref", TypeName(g), g

Test.Echo "function", TypeName(Made()), Made()

Set g = New Box
Set h = g
g() = 9
Test.Echo "default", TypeName(g), g, h
