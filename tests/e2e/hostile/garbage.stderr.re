Fatal Error at file "@DIR@/garbage\.bin", line 1, column 1
   Message: invalid byte '[^']+' at position 1 of a 1-byte sequence
