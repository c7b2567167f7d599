Fatal Error at file "@DIR@/truncated\.xml", line 3, column 56
   Message: expected end of tag 'ci'
