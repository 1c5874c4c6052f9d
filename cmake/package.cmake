# Installation layout and `cpack`: a .deb and a portable .tar.gz of the same tree.
#   /opt/ac-client/ac-client          the stripped client; the folder is writable by root alone
#   /var/lib/ac-client/config.json    what the client writes (its folder made by postinst,
#                                     group-writable; the address asked by debconf written there);
#                                     config::fileFor in src/config is the rule that finds it
#   /usr/bin/ac-client                link to it
#   /usr/share/applications, /etc/xdg/autostart, /usr/share/icons/hicolor/<n>x<n>/apps
set(AC_INSTALL_DIR /opt/ac-client)
set(AC_STATE_DIR /var/lib/ac-client)
set(AC_CONFIG_GROUP users CACHE STRING
  "Group whose members may write config.json in ${AC_STATE_DIR} (the .deb makes it 2775)")

# The package's version is its changelog's newest entry: a new version cannot be built without an
# entry of its own. Its upstream part must be the program's version.
file(STRINGS packaging/changelog.in AC_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT AC_CHANGELOG_TOP MATCHES "^ac-client \\(([^-)]+)(-([^)]+))?\\) ")
  message(FATAL_ERROR "packaging/changelog.in must start with an entry 'ac-client (<version>) ...'")
endif()
set(AC_DEB_UPSTREAM ${CMAKE_MATCH_1})
set(AC_DEB_REVISION ${CMAKE_MATCH_3})
if(NOT AC_DEB_UPSTREAM STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog.in's newest entry is for ${AC_DEB_UPSTREAM}, the program "
    "is ${PROJECT_VERSION}: add an entry for this version")
endif()

set(pkg ${CMAKE_BINARY_DIR}/packaging)
configure_file(packaging/postinst.in ${pkg}/postinst @ONLY FILE_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(packaging/postrm.in ${pkg}/postrm @ONLY FILE_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(cmake/notices.cmake)  # ${pkg}/copyright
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
install(FILES ${AC_COPYRIGHT} DESTINATION usr/share/doc/ac-client)
# A version with a revision is not a native package: its changelog is the Debian one by name.
if(AC_DEB_REVISION)
  install(FILES ${pkg}/changelog.gz DESTINATION usr/share/doc/ac-client RENAME changelog.Debian.gz)
else()
  install(FILES ${pkg}/changelog.gz DESTINATION usr/share/doc/ac-client)
endif()
install(FILES packaging/lintian-overrides DESTINATION usr/share/lintian/overrides
  RENAME ac-client)

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME ac-client)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_VERSION ${AC_DEB_UPSTREAM})
if(AC_DEB_REVISION)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${AC_DEB_REVISION})
endif()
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
# What the client needs beside the libraries it links: a font for the page's Chinese texts,
# xdg-open for the tray's About item, and debconf for the controller's address asked at install
# time (packaging/config, templates). Added to what dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei | \
fonts-arphic-uming, xdg-utils, debconf (>= 0.5) | debconf-2.0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${pkg}/postinst ${pkg}/postrm
  ${CMAKE_SOURCE_DIR}/packaging/config ${CMAKE_SOURCE_DIR}/packaging/templates
  ${CMAKE_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
