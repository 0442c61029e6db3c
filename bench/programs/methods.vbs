Class Counter
 Private n
 Public Sub Add(k) : n = n + k : End Sub
 Public Property Get Value : Value = n : End Property
End Class
Dim c, i : Set c = New Counter
For i = 1 To 1000000 : c.Add i : Next
