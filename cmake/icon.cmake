# Compiles the icon images from assets/icon into the executable.
set(ICON_DIR ${CMAKE_SOURCE_DIR}/assets/icon)
set(ICON_EMBED_CPP ${CMAKE_BINARY_DIR}/app_icon_data.cpp)
add_custom_command(
  OUTPUT ${ICON_EMBED_CPP}
  COMMAND ${CMAKE_COMMAND} -DICON_DIR=${ICON_DIR} -DOUT=${ICON_EMBED_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_icon.cmake
  DEPENDS ${ICON_DIR}/icon-256.png ${ICON_DIR}/icon-48.png ${ICON_DIR}/icon-32.png
          ${ICON_DIR}/icon-16.png ${ICON_DIR}/icon.ico ${CMAKE_SOURCE_DIR}/cmake/embed_icon.cmake
  COMMENT "Embedding the icon"
  VERBATIM)
