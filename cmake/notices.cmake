# The third-party notices, from one source, packaging/copyright.in (Debian's machine-readable
# copyright format): the .deb's copyright file, and for Windows THIRD-PARTY-NOTICES.txt, the same
# paragraphs as plain text. Sets AC_COPYRIGHT, and AC_NOTICES on Windows.
set(AC_PACKAGE_MAINTAINER "ac-client developers <ac-client@example.com>" CACHE STRING
  "Maintainer field of the .deb")
set(AC_COPYRIGHT ${CMAKE_BINARY_DIR}/packaging/copyright)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${AC_COPYRIGHT} @ONLY)

if(WIN32)
  file(READ ${AC_COPYRIGHT} text)
  string(REGEX REPLACE "^Format: [^\n]*\n" "" text "${text}")
  # Paragraph ends first, then a field's blank lines (" "); continuation lines keep their indent.
  string(REPLACE "\n\n" "\n@RULE@\n" text "${text}")
  string(REPLACE "\n .\n" "\n\n" text "${text}")
  string(REPLACE "\n .\n" "\n\n" text "${text}")  # the second of two blank lines in a row
  string(REPEAT "-" 72 rule)
  string(REPLACE "@RULE@" "\n${rule}\n" text "${text}")
  set(text "Third-party notices for ac-client ${PROJECT_VERSION}\n\n${text}")
  # Notepad on older Windows shows a file without carriage returns as one line.
  string(REPLACE "\n" "\r\n" text "${text}")
  set(AC_NOTICES ${CMAKE_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
  file(WRITE ${AC_NOTICES}.tmp "${text}")
  file(COPY_FILE ${AC_NOTICES}.tmp ${AC_NOTICES} ONLY_IF_DIFFERENT)
  file(REMOVE ${AC_NOTICES}.tmp)
endif()
