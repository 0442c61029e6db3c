Dim i, x
For i = 1 To 1000000 : x = Calc.Add(i, 1) : Next
