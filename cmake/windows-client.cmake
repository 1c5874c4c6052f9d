# The Windows client itself, included by cmake/windows.cmake after the core and the tray:
#   ac-client.exe            the WebView2 shell, the embedded page, the App, the resources
#   WebView2Loader.dll       Microsoft's loader, beside the .exe (platform/windows/webview)
#   THIRD-PARTY-NOTICES.txt  the notices of what the two hold (cmake/notices.cmake)
#   ac-client-setup.exe      the NSIS installer (packaging/windows/installer.nsi)
# and their tests under Wine.
include(cmake/webview2.cmake)
include(cmake/frontend.cmake)
include(cmake/notices.cmake)

# The loader's licence in the notices is the SDK's own: a new SDK with other terms stops the build.
file(READ ${WEBVIEW2_ROOT}/LICENSE.txt sdk_licence)
file(READ ${AC_NOTICES} notices)
foreach(v sdk_licence notices)
  string(REGEX REPLACE "[ \t\r\n]+" " " ${v} "${${v}}")
endforeach()
string(FIND "${notices}" "${sdk_licence}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "The WebView2 SDK's LICENSE.txt (${WEBVIEW2_ROOT}) is not the licence of "
    "WebView2Loader.dll in packaging/copyright.in: bring that up to date")
endif()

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
# Authenticode signing with the operator's certificate (`make windows SIGN_CERT=... SIGN_PASS_FILE=...`):
# ac-client.exe here, the uninstaller and the installer when makensis has made them. Unsigned when
# no certificate is given. Or the signatures of a signed release attached instead (SIGN_ATTACH), to
# rebuild that release byte for byte (packaging/windows/sign.sh).
set(AC_SIGN_CERT "" CACHE FILEPATH "PKCS#12 file (.pfx) to sign the Windows programs with; empty: unsigned")
set(AC_SIGN_PASS_FILE "" CACHE FILEPATH "File whose first line is the password of AC_SIGN_CERT")
set(AC_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signatures (optional)")
set(AC_SIGN_ATTACH "" CACHE PATH "Folder of a signed release's signatures to attach instead of signing")
set(AC_SIGN_CAFILE "" CACHE FILEPATH "Root certificate the attached signatures chain to, if not the system's")
set(AC_SIGN_SCRIPT ${CMAKE_SOURCE_DIR}/packaging/windows/sign.sh)
set(AC_SIGN_ENV "")
set(AC_SIGN_STEP "")
if(AC_SIGN_CERT OR AC_SIGN_ATTACH)
  if(AC_SIGN_ATTACH)
    set(needed AC_SIGN_ATTACH)
  else()
    set(needed AC_SIGN_CERT AC_SIGN_PASS_FILE)
  endif()
  foreach(v ${needed})
    if(NOT EXISTS "${${v}}")
      message(FATAL_ERROR "Signing needs ${v}, and '${${v}}' does not exist")
    endif()
  endforeach()
  find_program(OSSLSIGNCODE osslsigncode)
  if(NOT OSSLSIGNCODE)
    message(FATAL_ERROR "osslsigncode is missing (scripts/setup.sh installs it)")
  endif()
  set(AC_SIGN_ENV ${CMAKE_COMMAND} -E env AC_SIGN_CERT=${AC_SIGN_CERT}
    AC_SIGN_PASS_FILE=${AC_SIGN_PASS_FILE} AC_SIGN_TIMESTAMP_URL=${AC_SIGN_TIMESTAMP_URL}
    AC_SIGN_ATTACH=${AC_SIGN_ATTACH} AC_SIGN_CAFILE=${AC_SIGN_CAFILE})
  set(AC_SIGN_STEP COMMAND ${AC_SIGN_ENV} bash ${AC_SIGN_SCRIPT} $<TARGET_FILE:ac-client> ac-client.exe)
  set(AC_NSIS_SIGN -DSIGN=${AC_SIGN_SCRIPT})
endif()

# The release build ships without symbols, stripped by the linker: strip would write its own time
# into the PE header. The loader goes beside the .exe, where it is looked for.
target_link_options(ac-client PRIVATE -s)
add_custom_command(TARGET ac-client POST_BUILD
  ${AC_SIGN_STEP}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WEBVIEW2_LOADER_DLL} $<TARGET_FILE_DIR:ac-client>
  VERBATIM)

find_program(MAKENSIS makensis)
if(NOT MAKENSIS)
  message(FATAL_ERROR "makensis is missing (scripts/setup.sh installs Debian's nsis)")
endif()
set(AC_INSTALLER ${CMAKE_BINARY_DIR}/ac-client-setup.exe)
# What the installer holds besides the client (the signing test builds one from them too).
set(AC_NSIS_DEFINES -DLOADER=${WEBVIEW2_LOADER_DLL} -DNOTICES=${AC_NOTICES}
  -DICON=${CMAKE_SOURCE_DIR}/assets/icon/icon.ico -DVERSION=${PROJECT_VERSION})
add_custom_command(OUTPUT ${AC_INSTALLER}
  COMMAND ${AC_SIGN_ENV} ${MAKENSIS} -V2 -WX -DEXE=$<TARGET_FILE:ac-client> ${AC_NSIS_DEFINES}
          ${AC_NSIS_SIGN} -DOUT=${AC_INSTALLER} ${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi
  DEPENDS ac-client ${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi ${AC_NOTICES}
          ${CMAKE_SOURCE_DIR}/assets/icon/icon.ico ${AC_SIGN_SCRIPT}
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
target_include_directories(webview_tests SYSTEM PRIVATE ${WEBVIEW2_INCLUDE_DIR}
  src/platform/windows/webview/sdk-shim)
# A logoff's test runs the shell's window past its runtime check: the loader beside the program
# (copied there with the client) and the idle runtime below it.
add_dependencies(webview_tests ac-client idle_runtime)
ac_windows_test(config_location_tests SOURCES tests/windows-client/config_location_test.cpp
  LIBS ac_core gtest_main)
add_test(NAME windows.exe_form COMMAND /usr/bin/python3
  ${CMAKE_SOURCE_DIR}/tests/windows-client/exe_form_test.py $<TARGET_FILE:ac-client>)
# A runtime that starts and never finishes (tests/windows-client/idle_runtime), in the folder layout
# the loader looks for: the installer's test starts the installed client past its runtime check.
add_library(idle_runtime SHARED tests/windows-client/idle_runtime/idle_runtime.cpp
  tests/windows-client/idle_runtime/idle_runtime.rc)
set(AC_IDLE_RUNTIME ${CMAKE_BINARY_DIR}/idle-runtime)
set_target_properties(idle_runtime PROPERTIES PREFIX "" OUTPUT_NAME EmbeddedBrowserWebView
  RUNTIME_OUTPUT_DIRECTORY ${AC_IDLE_RUNTIME}/EBWebView/x64
  ARCHIVE_OUTPUT_DIRECTORY ${AC_IDLE_RUNTIME})  # its import library, apart from the stand-in's
# A stand-in for Microsoft's runtime installer (tests/windows-client/runtime_installer_standin.cpp).
add_executable(runtime_installer_standin tests/windows-client/runtime_installer_standin.cpp)
# Each runs Wine in a prefix of its own: the installer changes its machine, and the client takes
# the machine-wide lock.
add_test(NAME windows.installer COMMAND bash
  ${CMAKE_SOURCE_DIR}/tests/windows-client/installer_test.sh ${AC_INSTALLER} ${AC_IDLE_RUNTIME}
  $<TARGET_FILE:windows_tests>)
add_test(NAME windows.runtime_install COMMAND bash
  ${CMAKE_SOURCE_DIR}/tests/windows-client/runtime_install_test.sh ${AC_INSTALLER}
  $<TARGET_FILE:runtime_installer_standin> ${AC_IDLE_RUNTIME})
# Signing with a certificate made for the test, and a silent install of the signed installer in a
# Wine prefix of its own: no time-stamp server, nothing leaves the machine.
add_test(NAME windows.signing COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows-client/sign_test.sh
  $<TARGET_FILE:ac-client> ${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi ${AC_NSIS_DEFINES})
set_tests_properties(windows.signing PROPERTIES TIMEOUT 300)
add_test(NAME windows.missing_runtime COMMAND bash
  ${CMAKE_SOURCE_DIR}/tests/windows-client/missing_runtime_test.sh $<TARGET_FILE:ac-client>)
# They time Wine's starts and drive a dialog: nothing else runs beside them.
set_tests_properties(windows.installer windows.runtime_install windows.missing_runtime PROPERTIES
  TIMEOUT 300 RUN_SERIAL TRUE ENVIRONMENT "BUILD_DIR=${CMAKE_BINARY_DIR};SOURCE_DIR=${CMAKE_SOURCE_DIR}")

# The whole client under Wine against the stand-in runtime below and the Linux build's central-sim
# (`make test-windows` builds it): it holds the discovery port, changes its own prefix's DPI and runs
# Chromium, so nothing runs beside it.
set(AC_CENTRAL_SIM ${CMAKE_SOURCE_DIR}/build/central-sim CACHE FILEPATH
  "The Linux central-sim that the Windows client's end-to-end test talks to")
add_test(NAME windows.client COMMAND bash ${CMAKE_SOURCE_DIR}/tests/windows-client/client_test.sh
  ${CMAKE_BINARY_DIR} ${AC_CENTRAL_SIM})
set_tests_properties(windows.client PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE
  ENVIRONMENT "E2E_OUT=${CMAKE_BINARY_DIR}/e2e")

# ---- the stand-in WebView2 runtime: tests only, never installed or shipped (tests/standin) ----
# The real loader beside the client finds it through WEBVIEW2_BROWSER_EXECUTABLE_FOLDER set to
# build-windows/standin, as EBWebView/x64/EmbeddedBrowserWebView.dll.
set(STANDIN_GEN ${CMAKE_BINARY_DIR}/standin-gen)
set(STANDIN_INTERFACES ICoreWebView2 ICoreWebView2Settings3 ICoreWebView2Controller2
  ICoreWebView2Environment ICoreWebView2WebResourceRequest ICoreWebView2WebResourceResponse
  ICoreWebView2WebResourceRequestedEventArgs ICoreWebView2WebMessageReceivedEventArgs
  ICoreWebView2NavigationStartingEventArgs3 ICoreWebView2NavigationCompletedEventArgs
  ICoreWebView2NewWindowRequestedEventArgs ICoreWebView2ProcessFailedEventArgs2)
add_custom_command(OUTPUT ${STANDIN_GEN}/vtable_names.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${STANDIN_GEN}
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/standin/runtime/vtable_names.py
          ${WEBVIEW2_INCLUDE_DIR}/WebView2.h ${STANDIN_GEN}/vtable_names.h ${STANDIN_INTERFACES}
  DEPENDS ${CMAKE_SOURCE_DIR}/tests/standin/runtime/vtable_names.py
  VERBATIM)
add_library(standin-runtime SHARED tests/standin/runtime/runtime.cpp tests/standin/runtime/link.cpp
  tests/standin/runtime/version.rc ${STANDIN_GEN}/vtable_names.h)
set_target_properties(standin-runtime PROPERTIES OUTPUT_NAME EmbeddedBrowserWebView PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin/EBWebView/x64
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin)
# The SDK's C form: plain vtables, so every slot can be filled by index.
target_compile_definitions(standin-runtime PRIVATE CINTERFACE)
target_include_directories(standin-runtime PRIVATE src ${STANDIN_GEN})
target_include_directories(standin-runtime SYSTEM PRIVATE ${WEBVIEW2_INCLUDE_DIR}
  src/platform/windows/webview/sdk-shim)
target_link_libraries(standin-runtime PRIVATE ac_windows_base ole32 uuid user32 gdi32 ws2_32)
# The stand-in's own contract, from the client's side of the interfaces (it loads the DLL above).
ac_windows_test(standin_tests SOURCES tests/standin/runtime_test.cpp LIBS ac_windows_base ole32 uuid gtest_main)
target_include_directories(standin_tests PRIVATE src)
target_include_directories(standin_tests SYSTEM PRIVATE ${WEBVIEW2_INCLUDE_DIR}
  src/platform/windows/webview/sdk-shim)
add_dependencies(standin_tests standin-runtime)
# What a person or the system does to the client's window from outside: activation, minimise.
add_executable(window_tool tests/standin/window_tool.cpp)
target_compile_options(window_tool PRIVATE ${WARNINGS} -municode)
target_link_options(window_tool PRIVATE -municode)
target_link_libraries(window_tool PRIVATE ac_windows_base user32)
set_target_properties(window_tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/standin)
