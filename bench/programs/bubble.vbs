Dim a(2999), i, j, t, n : n = 3000
For i = 0 To n - 1 : a(i) = (i * 7919) Mod 3001 : Next
For i = 0 To n - 2
 For j = 0 To n - 2 - i
  If a(j) > a(j + 1) Then
   t = a(j) : a(j) = a(j + 1) : a(j + 1) = t
  End If
 Next
Next
