# Builds the page with Vite and compiles its files (index.html, one script, one stylesheet)
# into the executable as byte arrays served over app://.
set(FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
set(FRONTEND_DIST ${CMAKE_BINARY_DIR}/frontend-dist)
set(FRONTEND_EMBED_CPP ${CMAKE_BINARY_DIR}/embedded_page_data.cpp)
file(GLOB_RECURSE FRONTEND_INPUTS CONFIGURE_DEPENDS
  ${FRONTEND_DIR}/src/*  ${FRONTEND_DIR}/public/*)
list(APPEND FRONTEND_INPUTS ${FRONTEND_DIR}/index.html ${FRONTEND_DIR}/package.json
  ${FRONTEND_DIR}/vite.config.ts)
find_program(NPM npm REQUIRED)
add_custom_command(
  OUTPUT ${FRONTEND_EMBED_CPP}
  COMMAND ${NPM} run --silent build -- --outDir ${FRONTEND_DIST} --emptyOutDir
  COMMAND ${CMAKE_COMMAND} -DDIST=${FRONTEND_DIST} -DOUT=${FRONTEND_EMBED_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  WORKING_DIRECTORY ${FRONTEND_DIR}
  DEPENDS ${FRONTEND_INPUTS} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  COMMENT "Building the page with Vite and embedding it"
  VERBATIM)
