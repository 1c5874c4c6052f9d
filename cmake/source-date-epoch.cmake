# Included by cpack (CPACK_PROJECT_CONFIG_FILE, cmake/reproducible.cmake): sets SOURCE_DATE_EPOCH,
# unless it is set already, to the time of the commit checked out in CPACK_AC_SOURCE_DIR, so that
# every file of the packages and the archives themselves carry the commit's time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${CPACK_AC_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  else()
    message(WARNING "${CPACK_AC_SOURCE_DIR} is no git checkout and SOURCE_DATE_EPOCH is not set: "
      "the packages carry the current time")
  endif()
endif()
