# The Windows client itself, included by cmake/windows.cmake after the core and the tray:
#   ac-client.exe            the WebView2 shell, the embedded page, the App, the resources
#   WebView2Loader.dll       Microsoft's loader, beside the .exe (platform/windows/webview)
#   ac-client-setup.exe      the NSIS installer (packaging/windows/installer.nsi)
# and their tests under Wine.
include(cmake/webview2.cmake)
include(cmake/frontend.cmake)

file(GLOB WEBVIEW_SOURCES CONFIGURE_DEPENDS src/platform/windows/webview/*.cpp)
add_library(ac_webview STATIC src/app.cpp ${WEBVIEW_SOURCES} ${FRONTEND_EMBED_CPP})
# The SDK's header is not ours: its warnings are not ours either.
target_include_directories(ac_webview SYSTEM PRIVATE ${WEBVIEW2_INCLUDE_DIR}
  src/platform/windows/webview/sdk-shim)
target_compile_options(ac_webview PRIVATE ${WARNINGS})
target_link_libraries(ac_webview PUBLIC ac_shell ole32 shlwapi dwmapi uuid user32 gdi32 shell32)
target_precompile_headers(ac_webview REUSE_FROM ac_core)

add_executable(ac-client WIN32 src/main.cpp)
target_compile_options(ac-client PRIVATE ${WARNINGS})
target_link_libraries(ac-client PRIVATE ac_webview ac_resources)
target_precompile_headers(ac-client REUSE_FROM ac_core)
# The release build ships without symbols; the loader goes beside the .exe, where it is looked for.
add_custom_command(TARGET ac-client POST_BUILD
  COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:ac-client>
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WEBVIEW2_LOADER_DLL} $<TARGET_FILE_DIR:ac-client>
  VERBATIM)

find_program(MAKENSIS makensis)
if(NOT MAKENSIS)
  message(FATAL_ERROR "makensis is missing (scripts/setup.sh installs Debian's nsis)")
endif()
set(AC_INSTALLER ${CMAKE_BINARY_DIR}/ac-client-setup.exe)
add_custom_command(OUTPUT ${AC_INSTALLER}
  COMMAND ${MAKENSIS} -V2 -WX -DEXE=$<TARGET_FILE:ac-client> -DLOADER=${WEBVIEW2_LOADER_DLL}
          -DICON=${CMAKE_SOURCE_DIR}/assets/icon/icon.ico -DVERSION=${PROJECT_VERSION}
          -DOUT=${AC_INSTALLER} ${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi
  DEPENDS ac-client ${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi
          ${CMAKE_SOURCE_DIR}/assets/icon/icon.ico
  COMMENT "Building the installer with NSIS"
  VERBATIM)
add_custom_target(installer ALL DEPENDS ${AC_INSTALLER})

# Where an installed client keeps config.json (platform/windows/config_location.cpp) asks the
# shell for the machine's program data.
target_link_libraries(ac_core PUBLIC shell32 ole32 uuid)

# ---- tests ----
# The Windows layer's tests start a copy of the client (tests/windows/client_log_test.cpp).
add_dependencies(windows_tests ac-client)
ac_windows_test(webview_tests SOURCES tests/windows-client/webview_host_test.cpp
  LIBS ac_webview gtest_main)
ac_windows_test(config_location_tests SOURCES tests/windows-client/config_location_test.cpp
  LIBS ac_core gtest_main)
add_test(NAME windows.exe_form COMMAND /usr/bin/python3
  ${CMAKE_SOURCE_DIR}/tests/windows-client/exe_form_test.py $<TARGET_FILE:ac-client>)
# Each runs Wine in a prefix of its own: the installer changes its machine, and the client takes
# the machine-wide lock.
add_test(NAME windows.installer COMMAND bash
  ${CMAKE_SOURCE_DIR}/tests/windows-client/installer_test.sh ${AC_INSTALLER})
add_test(NAME windows.missing_runtime COMMAND bash
  ${CMAKE_SOURCE_DIR}/tests/windows-client/missing_runtime_test.sh $<TARGET_FILE:ac-client>)
# They time Wine's starts and drive a dialog: nothing else runs beside them.
set_tests_properties(windows.installer windows.missing_runtime PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE
  ENVIRONMENT "BUILD_DIR=${CMAKE_BINARY_DIR};SOURCE_DIR=${CMAKE_SOURCE_DIR}")
