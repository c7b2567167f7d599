Fatal Error at file "", line 0, column 0
   Message: unable to open primary document entity '/.*/-\?'
