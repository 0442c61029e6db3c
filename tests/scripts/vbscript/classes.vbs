Class Point
  Public X, Y
  Private hidden
  Private Sub Class_Initialize() : X = 0 : Y = 0 : hidden = "s" : Test.Echo "init" : End Sub
  Private Sub Class_Terminate() : Test.Echo "terminate", X : End Sub
  Public Function Sum() : Sum = X + Y : End Function
  Public Property Get Secret() : Secret = hidden & "!" : End Property
  Public Property Let Secret(v) : hidden = v : End Property
  Public Sub Move(dx, dy) : X = X + dx : Me.Y = Me.Y + dy : End Sub
  Public Function Clone()
    Dim c : Set c = New Point
    c.X = X : c.Y = Y
    Set Clone = c
  End Function
End Class

Dim p : Set p = New Point
p.X = 3 : p.Y = 4
Test.Echo p.Sum(), p.Sum, TypeName(p), VarType(p), IsObject(p)
p.Move 1, 1
Test.Echo p.X, p.Y
p.Secret = "new"
Test.Echo p.Secret
Dim q : Set q = p.Clone()
Test.Echo q.X, q Is p, p Is p
Set q = Nothing
Test.Echo "q released"
Dim r : Set r = p
Set p = Nothing
Test.Echo "p released, r holds"
Set r = Nothing
Test.Echo "all released"

Class Bag
  Private items
  Private count_
  Private Sub Class_Initialize() : ReDim items(1) : count_ = 0 : End Sub
  Public Default Property Get Item(i) : Item = items(i) : End Property
  Public Property Let Item(i, v)
    If i > UBound(items) Then ReDim Preserve items(i)
    items(i) = v
    If i >= count_ Then count_ = i + 1
  End Property
  Public Property Get Count : Count = count_ : End Property
  Public Property Set Obj(o) : Set items(0) = o : End Property
  Public Property Get Obj : Set Obj = items(0) : End Property
End Class
Dim b : Set b = New Bag
b(0) = "zero"
b.Item(3) = "three"
Test.Echo b(0), b.Item(3), b.Count
Set b.Obj = New Bag
Test.Echo TypeName(b.Obj)

Class Node
  Public Value, NextNode
End Class
Dim head, n, i
Set head = Nothing
For i = 1 To 3
  Set n = New Node : n.Value = i : Set n.NextNode = head : Set head = n
Next
Dim s : s = ""
Set n = head
Do While Not n Is Nothing : s = s & n.Value : Set n = n.NextNode : Loop
Test.Echo s

On Error Resume Next
Dim pt : Set pt = New Point
Test.Echo pt.hidden
Test.Echo Err.Number, Err.Description
Err.Clear
pt.Missing = 1
Test.Echo Err.Number
Err.Clear
Dim undefinedClass : Set undefinedClass = New NoSuchClass
Test.Echo Err.Number, Err.Description
On Error GoTo 0
Class Counter
  Public Count
  Public Sub Bump(ByRef c) : c = c + 1 : Count = Count + 1 : End Sub
End Class
Dim cc : Set cc = New Counter
Dim k : k = 1
cc.Bump k : cc.Bump k
Test.Echo k, cc.Count
Set pt = Nothing
Test.Echo "end"

' An instance whose last reference goes while one of its methods runs lives
' until the call ends; a call cut short by an error lets it go as usual.
Class Keeper
  Public Name
  Private Sub Class_Terminate() : Test.Echo "terminate", Name : End Sub
  Public Sub DropSelf() : Set keeper = Nothing : Test.Echo "still here", Name : End Sub
  Public Sub Twice()
    Dim again : Set again = Me : Set keeper = Nothing
    again.Nothing2 : Test.Echo "twice", Name
  End Sub
  Public Sub Nothing2() : End Sub
  Public Function Fail() : Err.Raise 5 : End Function
  Public Sub Take(v) : End Sub
End Class
Dim keeper
Set keeper = New Keeper : keeper.Name = "a" : keeper.DropSelf : Test.Echo "after a"
Set keeper = New Keeper : keeper.Name = "b" : keeper.Twice : Test.Echo "after b"
Sub Cut
  On Error Resume Next
  Set keeper = New Keeper : keeper.Name = "c" : keeper.Take keeper.Fail() : Test.Echo "cut", Err.Number
  Set keeper = Nothing : Test.Echo "after c"
End Sub
Cut

' One call site meets instances of two classes in turn.
Class Cat
  Public Function Speak() : Speak = "meow" : End Function
End Class
Class Dog
  Public Function Speak() : Speak = "woof" : End Function
End Class
Sub Chorus
  Dim pets, pet, word, said, k
  pets = Array(New Cat, New Dog, New Cat, New Dog)
  For k = 0 To 3
    Set pet = pets(k)
    word = pet.Speak()
    said = said & word & " "
  Next
  Test.Echo said
End Sub
Chorus
