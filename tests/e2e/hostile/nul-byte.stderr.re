Fatal Error at file "@DIR@/nul-byte\.xml", line 3, column 21
   Message: invalid character 0x0
