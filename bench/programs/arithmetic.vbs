Dim i, x : x = 0
For i = 1 To 10000000
 x = x + i * 2 - (i Mod 7)
Next
