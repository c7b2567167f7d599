Fatal Error at file "@DIR@/billion-laughs\.xml", line 15, column 13
   Message: parser has encountered more than '100000' entity expansions in the document; this is the limit imposed by the application
