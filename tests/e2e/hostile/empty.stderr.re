Fatal Error at file "@DIR@/empty\.xml", line 1, column 1
   Message: invalid document structure
