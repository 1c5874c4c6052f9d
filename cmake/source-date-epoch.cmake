# Sets SOURCE_DATE_EPOCH, unless it is set already, to the time of the commit checked out in
# CPACK_AC_SOURCE_DIR (or AC_SOURCE_DIR). Included by cpack (CPACK_PROJECT_CONFIG_FILE) and by the
# installer's build (cmake/windows-client.cmake), so that what they stamp is the commit's time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  if(CPACK_AC_SOURCE_DIR)
    set(AC_SOURCE_DIR ${CPACK_AC_SOURCE_DIR})
  endif()
  execute_process(COMMAND git -C ${AC_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  else()
    message(WARNING "${AC_SOURCE_DIR} is no git checkout and SOURCE_DATE_EPOCH is not set: "
      "the packages carry the current time")
  endif()
endif()
