# Writes the manual page of kalvero-render from its own --help text, so the
# two cannot disagree.
#   cmake -DRENDER=path/to/kalvero-render -DVERSION=x.y -DOUT=kalvero-render.1 -P ManFromHelp.cmake
execute_process(COMMAND ${RENDER} --help OUTPUT_VARIABLE Help RESULT_VARIABLE Status)
if(NOT Status EQUAL 0)
  message(FATAL_ERROR "kalvero-render --help failed: ${Status}")
endif()
# The synopsis is the usage lines, a form a line: the program and the options
# in bold, what is optional in brackets, what the user names in italics.
string(REGEX MATCH "^Usage:[^\n]*\n( +kalvero-render[^\n]*\n)*" Usage "${Help}")
string(LENGTH "${Usage}" UsageLength)
string(SUBSTRING "${Help}" ${UsageLength} -1 Help)
string(REGEX REPLACE "^Usage: +" "" Usage "${Usage}")
string(REGEX REPLACE "\n +" "\n" Usage "${Usage}")
string(REGEX REPLACE "\n$" "" Usage "${Usage}")
string(REPLACE "-" "\\-" Usage "${Usage}")
string(REPLACE "\n" ";" UsageLines "${Usage}")
set(Synopsis "")
foreach(Line IN LISTS UsageLines)
  if(NOT Synopsis STREQUAL "")
    string(APPEND Synopsis ".br\n")
  endif()
  string(REPLACE " " ";" Words "${Line}")
  foreach(Word IN LISTS Words)
    if(Word MATCHES "^\\[(.*)\\]$")
      string(APPEND Synopsis ".RI [ ${CMAKE_MATCH_1} ]\n")
    elseif(Word MATCHES "^(kalvero|\\\\-)")
      string(APPEND Synopsis ".B ${Word}\n")
    else()
      string(APPEND Synopsis ".I ${Word}\n")
    endif()
  endforeach()
endforeach()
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
${Synopsis}.SH DESCRIPTION
.nf
${Help}.fi
.SH EXIT STATUS
.TP
.B 0
Every image is written (warnings included; blank lines, and with
\\-\\-skip\\-existing the files already there, are skipped).
.TP
.B 1
A document, font file, texture, input or output cannot be read or written,
for a reason another try may cure: a missing file, an I/O error, a full disk.
A job runner may retry; with \\-\\-skip\\-existing the retry draws only
what is missing.
.TP
.B 2
The command line or the input is wrong, and no retry mends it: a bad option
or value, a broken table or a cell the options refuse, names that clash, a
text too long or too large to draw.
.PP
A batch goes on past a failed line (a full disk stops it) and exits with the
worst of its lines; it ends with a summary of the images written, cut,
warned, skipped and failed.
.SH SEE ALSO
.BR kalvero (1),
.BR fc\\-list (1)
")
