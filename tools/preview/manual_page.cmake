# SPDX-License-Identifier: MIT
# Writes the preview tool's manual page from its own --help and --version with help2man, gzip'd
# without a name or time in the header (as Debian wants it):
#   cmake -DTOOL=<program> -DHELP2MAN=<help2man> -DDATE=<seconds since 1970> -DOUTPUT=<page.1.gz>
#         -P this
# DATE is the page's date: help2man would take today's, and the same sources would make another
# page tomorrow.
foreach(variable TOOL HELP2MAN DATE OUTPUT)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

set(page ${OUTPUT}.page)
# C.UTF-8: the page's words and its quoting do not follow the builder's language.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${DATE} LC_ALL=C.UTF-8
    ${HELP2MAN} --no-info --section=1
    "--name=render the Diagonal-Stretch transition into pictures and videos"
    --output=${page} ${TOOL}
  COMMAND_ERROR_IS_FATAL ANY)
file(READ ${page} text)
# --help names the core count of the machine it runs on ("15 here"); the page is read on others.
string(REGEX REPLACE "cores,[ \n]+[0-9]+[ \n]+here," "cores," text "${text}")
file(WRITE ${page} "${text}")
execute_process(COMMAND gzip -9n --stdout ${page} OUTPUT_FILE ${OUTPUT} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${page})
