# Installation layout and `cpack`: a .deb and a portable .tar.gz of the same tree.
#   /opt/ac-client/ac-client          the stripped client; it keeps config.json beside itself
#   /usr/bin/ac-client                link to it (the config stays beside the real file)
#   /usr/share/applications, /etc/xdg/autostart, /usr/share/icons/hicolor/<n>x<n>/apps
set(AC_INSTALL_DIR /opt/ac-client)
set(AC_CONFIG_GROUP users CACHE STRING
  "Group whose members may rewrite config.json in ${AC_INSTALL_DIR} (the .deb sets the folder 2775)")
set(AC_PACKAGE_MAINTAINER "ac-client developers <ac-client@example.com>" CACHE STRING
  "Maintainer field of the .deb")

set(pkg ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/postinst.in ${pkg}/postinst @ONLY FILE_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(packaging/postrm.in ${pkg}/postrm @ONLY FILE_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(packaging/copyright.in ${pkg}/copyright @ONLY)
configure_file(packaging/changelog.in ${pkg}/changelog @ONLY)
file(CREATE_LINK ${AC_INSTALL_DIR}/ac-client ${pkg}/ac-client-link SYMBOLIC)

# Debian wants the changelog and the manual page compressed, reproducibly (-n: no name, no time).
find_program(GZIP gzip REQUIRED)
foreach(f changelog ac-client.1)
  if(f STREQUAL changelog)
    set(src ${pkg}/changelog)
  else()
    set(src ${CMAKE_SOURCE_DIR}/packaging/${f})
  endif()
  add_custom_command(OUTPUT ${pkg}/${f}.gz
    COMMAND ${GZIP} -9nc ${src} > ${pkg}/${f}.gz
    DEPENDS ${src} VERBATIM)
  list(APPEND PKG_GZ ${pkg}/${f}.gz)
endforeach()
add_custom_target(package-docs DEPENDS ${PKG_GZ})
add_dependencies(ac-client package-docs)  # so `make package` needs no other target

install(TARGETS ac-client RUNTIME DESTINATION opt/ac-client)
install(FILES ${pkg}/ac-client-link DESTINATION usr/bin RENAME ac-client)
install(FILES packaging/ac-client.desktop DESTINATION usr/share/applications)
install(FILES packaging/ac-client-autostart.desktop DESTINATION etc/xdg/autostart
  RENAME ac-client.desktop)
foreach(size 16 32 48 256)
  install(FILES assets/icon/icon-${size}.png
    DESTINATION usr/share/icons/hicolor/${size}x${size}/apps RENAME ac-client.png)
endforeach()
install(FILES ${pkg}/ac-client.1.gz DESTINATION usr/share/man/man1)
install(FILES ${pkg}/copyright ${pkg}/changelog.gz DESTINATION usr/share/doc/ac-client)
install(FILES packaging/lintian-overrides DESTINATION usr/share/lintian/overrides
  RENAME ac-client)

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME ac-client)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ac-client developers")
set(CPACK_PACKAGE_CONTACT "${AC_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "room remote control for internet-cafe PCs")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE AC_DEB_ARCH
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT AC_DEB_ARCH)
  set(AC_DEB_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_FILE_NAME ac-client-${PROJECT_VERSION}-linux-${AC_DEB_ARCH})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${AC_PACKAGE_MAINTAINER}")
# CPack puts the summary above this and indents each line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small always-on-top window through which the guest at a cafe PC runs the
room's air conditioner, lights and fresh-air unit. It finds the cafe's central
controller on the local network and starts at every desktop login.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${pkg}/postinst ${pkg}/postrm ${CMAKE_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
