# Outputs that depend on the commit alone: two builds of one commit, in different folders and at
# different times, give the same bytes (scripts/repro-check.sh compares them).

# No folder of this build in what the compiler writes (__FILE__, the debug info and so the debug
# link's checksum): the source tree is ".", the build tree "build". The build tree's map comes
# last, so it wins when the build folder is inside the source tree.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/>")

# The packages' time (every file's and the archives' own): SOURCE_DATE_EPOCH, which cpack honours.
# cmake/source-date-epoch.cmake takes it from the commit when cpack runs, not when CMake
# configures, so a tree configured before a commit still stamps the commit it packs.
set(CPACK_AC_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/source-date-epoch.cmake)
