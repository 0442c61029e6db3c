Dim s, i : s = ""
For i = 1 To 100000
 s = s & "0123456789"
Next
If Len(s) <> 1000000 Then Err.Raise 5
