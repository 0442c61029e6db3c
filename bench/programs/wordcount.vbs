' Counts the words of a 20,000-word text in global code: InStr finds each
' space, Mid takes the word, a linear search over arrays finds its count.
Dim vocab, parts(19999), text, names(99), counts(99), nd, i, k, start, stop_, w, found
vocab = Split("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho " & _
  "sigma tau upsilon phi chi psi omega one two three four five six seven eight nine ten", " ")
For i = 0 To 19999
  parts(i) = vocab((i * 7) Mod (UBound(vocab) + 1))
Next
text = Join(parts, " ") & " "
nd = 0
start = 1
Do
  stop_ = InStr(start, text, " ")
  If stop_ = 0 Then Exit Do
  w = Mid(text, start, stop_ - start)
  found = -1
  For k = 0 To nd - 1
    If names(k) = w Then
      found = k
      Exit For
    End If
  Next
  If found < 0 Then
    names(nd) = w
    counts(nd) = 1
    nd = nd + 1
  Else
    counts(found) = counts(found) + 1
  End If
  start = stop_ + 1
Loop
If nd <> 34 Or counts(0) <> 589 Then Err.Raise 5
