# Writes the manual page of kalvero-render from its own --help text, so the
# two cannot disagree.
#   cmake -DRENDER=path/to/kalvero-render -DVERSION=x.y -DOUT=kalvero-render.1 -P ManFromHelp.cmake
execute_process(COMMAND ${RENDER} --help OUTPUT_VARIABLE Help RESULT_VARIABLE Status)
if(NOT Status EQUAL 0)
  message(FATAL_ERROR "kalvero-render --help failed: ${Status}")
endif()
# The synopsis says what the usage lines say.
string(REGEX REPLACE "^Usage:[^\n]*\n( +kalvero-render[^\n]*\n)*" "" Help "${Help}")
# roff: a backslash is \e, a minus sign \-, and a line may not start with a
# control character.
string(REPLACE "\\" "\\e" Help "${Help}")
string(REPLACE "-" "\\-" Help "${Help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" Help "${Help}")
string(TIMESTAMP Month "%B %Y" UTC)
file(WRITE ${OUT} ".TH KALVERO\\-RENDER 1 \"${Month}\" \"Kalvero ${VERSION}\" \"User Commands\"
.SH NAME
kalvero\\-render \\- render Kalvero text art to image files, without a window
.SH SYNOPSIS
.B kalvero\\-render
.RI [ DOCUMENT.art ]
.RI [ options ]
.B \\-o
.I FILE
.br
.B kalvero\\-render \\-\\-list\\-fonts
.SH DESCRIPTION
.nf
${Help}.fi
.SH EXIT STATUS
0 when the images are written (warnings included); 1 when a document, font
file, texture or output cannot be read or written; 2 for a bad option or value.
.SH SEE ALSO
.BR kalvero (1),
.BR fc\\-list (1)
")
