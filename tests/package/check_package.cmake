# SPDX-License-Identifier: MIT
# Checks the .deb that unpack_package.cmake built, as Debian would judge it:
#   cmake -DSCRATCH=<folder> -DLICENSE_FILE=<LICENSE> -DCHANGELOG=<changelog> -P this
# - lintian --pedantic reports nothing above informational (no E:, W:, P: or X: line);
# - no maintainer scripts or conffiles, so `apt remove` leaves nothing behind (no state rc);
# - the copyright file carries the licence of LICENSE word for word, and the changelog is gzip'd
#   without a name or time in its header and starts with the package's version.
foreach(variable SCRATCH LICENSE_FILE CHANGELOG)
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

set(failures "")
macro(fail what)
  string(APPEND failures "\n  ${what}")
endmacro()

file(GLOB package ${SCRATCH}/deb/*.deb)
execute_process(COMMAND dpkg-deb --field ${package} Package Version
  OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "Package: ([^\n]+)" _ "${fields}")
set(name ${CMAKE_MATCH_1})
string(REGEX MATCH "Version: ([^\n]+)" _ "${fields}")
set(version ${CMAKE_MATCH_1})

# The melt stage installs lintian; its absence is a broken set-up, not a pass.
find_program(LINTIAN lintian REQUIRED)
execute_process(COMMAND ${LINTIAN} --pedantic --display-info ${package}
  OUTPUT_VARIABLE report ERROR_VARIABLE lintian_errors RESULT_VARIABLE status)
message(STATUS "lintian --pedantic --display-info:\n${report}")
string(REGEX MATCHALL "(^|\n)[EWPX]: [^\n]*" tags "${report}")
if(tags)
  list(JOIN tags "" tags)
  fail("lintian reports more than information:${tags}")
endif()
# lintian exits 1 when it reports errors; 2 and above when it could not check the package.
if(status GREATER 1)
  fail("lintian could not check the package (${status}): ${lintian_errors}")
endif()

set(control ${SCRATCH}/control)
file(REMOVE_RECURSE ${control})
execute_process(COMMAND dpkg-deb --control ${package} ${control} COMMAND_ERROR_IS_FATAL ANY)
foreach(member preinst postinst prerm postrm config conffiles triggers)
  if(EXISTS ${control}/${member})
    file(READ ${control}/${member} text)
    fail("control member ${member} (apt remove would leave the package in state rc):\n${text}")
  endif()
endforeach()

set(doc ${SCRATCH}/root/usr/share/doc/${name})
# The licence's text: LICENSE after its title and copyright line, against the copyright file's
# License paragraph (one space of indentation, " ." for an empty line).
file(READ ${LICENSE_FILE} licence)
string(REGEX REPLACE "^[^\n]*\n\nCopyright[^\n]*\n\n" "" licence "${licence}")
if(NOT EXISTS ${doc}/copyright)
  fail("no ${doc}/copyright")
else()
  file(READ ${doc}/copyright copyright)
  if(NOT copyright MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    fail("copyright is not in Debian's machine-readable format")
  endif()
  if(NOT copyright MATCHES "\nFiles: \\*\nCopyright: 2026 The Diagonal-Stretch developers\nLicense: Expat\n")
    fail("copyright does not put every file under Expat (MIT) for The Diagonal-Stretch developers")
  endif()
  string(REGEX MATCH "\nLicense: Expat\n( [^\n]*\n)+$" paragraph "${copyright}")
  string(REGEX REPLACE "^\nLicense: Expat\n" "" paragraph "${paragraph}")
  string(REGEX REPLACE "(^|\n) \\.\n" "\\1\n" paragraph "${paragraph}")
  string(REGEX REPLACE "(^|\n) " "\\1" paragraph "${paragraph}")
  if(NOT paragraph STREQUAL licence)
    fail("the copyright file's Expat text differs from LICENSE:\n${paragraph}\n---\n${licence}")
  endif()
endif()

set(changelog ${doc}/changelog.gz)
if(NOT EXISTS ${changelog})
  fail("no ${changelog}")
else()
  # Bytes 3..7 of a gzip header: the flags (FNAME is 08) and the time, all zero from gzip -n.
  file(READ ${changelog} header LIMIT 8 HEX)
  if(NOT header MATCHES "^1f8b08..00000000$")
    fail("changelog.gz carries a name or a time in its header: ${header}")
  endif()
  file(STRINGS ${CHANGELOG} first LIMIT_COUNT 1)
  if(NOT first MATCHES "^${name} \\(${version}\\) ")
    fail("the changelog starts with '${first}', not ${name} (${version})")
  endif()
endif()

if(failures)
  message(FATAL_ERROR "${package}:${failures}")
endif()
