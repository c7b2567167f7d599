Fatal Error at file "@DIR@/invalid-utf8\.xml", line \d+, column \d+
   Message: invalid byte '\(' at position 2 of a 2-byte sequence
