# The Windows build: cross-built with mingw-w64 (cmake/toolchain-mingw64.cmake) and tested under
# Wine. CMakeLists.txt includes this instead of the Linux targets when the target system is
# Windows. `make windows` builds it into build-windows/, `make test-windows` tests it.

# Windows 7, the oldest system the manifest declares: the build must not lean on newer APIs.
set(AC_WIN32_WINNT 0x0601)

# Boost, nlohmann/json and fmt from the host's Debian packages, header-only, through a folder that
# holds only their trees: the host's /usr/include itself (glibc's headers) never reaches the cross
# compiler.
set(AC_SYSROOT_INCLUDE ${CMAKE_BINARY_DIR}/sysroot-include)
file(MAKE_DIRECTORY ${AC_SYSROOT_INCLUDE})
foreach(tree boost nlohmann fmt)
  if(NOT EXISTS /usr/include/${tree})
    message(FATAL_ERROR "/usr/include/${tree} is missing (scripts/setup.sh installs it)")
  endif()
  file(CREATE_LINK /usr/include/${tree} ${AC_SYSROOT_INCLUDE}/${tree} SYMBOLIC)
endforeach()

add_library(ac_windows_base INTERFACE)
target_include_directories(ac_windows_base SYSTEM INTERFACE ${AC_SYSROOT_INCLUDE})
# BOOST_SYSTEM_USE_UTF8: Boost.System (and so every Asio error) formats the system's messages in
# UTF-8, not the ANSI code page; on a Chinese Windows (936) they would reach the log as escapes.
target_compile_definitions(ac_windows_base INTERFACE
  _WIN32_WINNT=${AC_WIN32_WINNT} WINVER=${AC_WIN32_WINNT} WIN32_LEAN_AND_MEAN NOMINMAX
  UNICODE _UNICODE FMT_HEADER_ONLY BOOST_ASIO_NO_DEPRECATED BOOST_SYSTEM_USE_UTF8)
target_link_libraries(ac_windows_base INTERFACE ws2_32 mswsock iphlpapi user32)
# The C++ runtime, libgcc and winpthread go into each .exe: no mingw DLL ships or has to be found.
# No link time in the PE header: the same sources give the same bytes.
add_link_options(-static -Wl,--no-insert-timestamp)

find_package(Threads REQUIRED)

# ---- core: the same code as on Linux, with the Windows layer's OS-level pieces ----
file(GLOB CORE_SOURCES CONFIGURE_DEPENDS
  src/common/*.cpp src/logger/*.cpp src/config/*.cpp src/types/*.cpp src/net/*.cpp
  src/bound_methods.cpp
  src/platform/shell_core.cpp src/platform/windows/*.cpp)
add_library(ac_core STATIC ${CORE_SOURCES})
target_include_directories(ac_core PUBLIC src)
target_compile_options(ac_core PRIVATE ${WARNINGS})
target_link_libraries(ac_core PUBLIC Threads::Threads ac_windows_base)
target_precompile_headers(ac_core PRIVATE src/common/pch.h)

# ---- the executable's resources: icon, manifest, version record ----
# An object library: the client's .exe links it (target_link_libraries(... ac_resources)).
enable_language(RC)
set(AC_ICON_FILE ${CMAKE_SOURCE_DIR}/assets/icon/icon.ico)
set(AC_MANIFEST_FILE ${CMAKE_SOURCE_DIR}/src/platform/windows/resources/app.manifest)
configure_file(src/platform/windows/resources/app.rc.in ${CMAKE_BINARY_DIR}/app.rc @ONLY)
add_library(ac_resources OBJECT ${CMAKE_BINARY_DIR}/app.rc)
target_include_directories(ac_resources PRIVATE src/platform/windows/resources)
set_source_files_properties(${CMAKE_BINARY_DIR}/app.rc PROPERTIES
  OBJECT_DEPENDS "${AC_ICON_FILE};${AC_MANIFEST_FILE}")

# ---- the shell side: tray (the window comes with the WebView2 shell) ----
set(AC_ABOUT_URL "https://www.example.com/" CACHE STRING "Web address opened by the tray's About item")
if(NOT AC_ABOUT_URL MATCHES "^https?://[^ \t\"\\]+$")
  message(FATAL_ERROR "AC_ABOUT_URL must be an http:// or https:// address without spaces, "
    "quotes or backslashes; got '${AC_ABOUT_URL}'")
endif()
file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS src/tray.cpp src/platform/tray_host.cpp
  src/platform/windows/gui/*.cpp)
add_library(ac_shell STATIC ${SHELL_SOURCES})
set_source_files_properties(src/tray.cpp PROPERTIES
  COMPILE_DEFINITIONS "AC_ABOUT_URL=\"${AC_ABOUT_URL}\"")
target_compile_options(ac_shell PRIVATE ${WARNINGS})
target_link_libraries(ac_shell PUBLIC ac_core user32 shell32 gdi32 comctl32)
target_precompile_headers(ac_shell REUSE_FROM ac_core)

# ---- tests, run under Wine ----
enable_testing()
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)  # Win32 threads inside GoogleTest
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# Every test command goes through tests/windows/wine-run.sh: the run's Wine prefix, no debug
# output, no Mono or Gecko prompts.
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${CMAKE_SOURCE_DIR}/tests/windows/wine-run.sh)

function(ac_windows_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE tests/support tests/windows)
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest gmock)
  target_compile_options(${name} PRIVATE -g1)
  # Wine maps the whole file at every start; the debug info of a test program is of no use there.
  target_link_options(${name} PRIVATE -Wl,--strip-debug)
  # The listing is asked of the test binary under Wine when CTest runs, once the prefix exists.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 120 ${T_PROPERTIES})
endfunction()

# The core suite: the same unit tests as on Linux, but for the one that kills child processes
# (fork) mid-write.
file(GLOB UNIT_TESTS CONFIGURE_DEPENDS tests/unit/*.cpp)
list(FILTER UNIT_TESTS EXCLUDE REGEX "/config_kill_test\\.cpp$")
ac_windows_test(unit_tests SOURCES ${UNIT_TESTS} tests/support/log_capture.cpp LIBS ac_core gtest_main)
target_precompile_headers(unit_tests REUSE_FROM ac_core)
target_compile_definitions(unit_tests PRIVATE AC_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

# The Windows layer's own tests: mutex, pipe, config.json, adapters, tray and resources. One
# program, which also runs as the second process some cases need (tests/windows/windows_main.cpp).
file(GLOB WINDOWS_TESTS CONFIGURE_DEPENDS tests/windows/*.cpp)
ac_windows_test(windows_tests SOURCES ${WINDOWS_TESTS} LIBS ac_shell ac_resources version)
target_precompile_headers(windows_tests REUSE_FROM ac_core)

# The network tests: the core's link and commands against a peer on this machine, and discovery
# over Winsock. They need the run's namespace, which scripts/test-windows.sh makes.
set(NET_TESTS tests/net/commands_test.cpp tests/net/link_test.cpp tests/net/link_peer.cpp)
file(GLOB WINDOWS_NET_TESTS CONFIGURE_DEPENDS tests/windows/net/*.cpp)
ac_windows_test(net_tests SOURCES ${NET_TESTS} ${WINDOWS_NET_TESTS} tests/support/netns_main.cpp
  tests/support/netns_wine.cpp tests/support/log_capture.cpp LIBS ac_core psapi
  # One namespace for the whole run, unlike on Linux: two tests must not both hold the
  # discovery port.
  PROPERTIES RESOURCE_LOCK windows-net)
target_include_directories(net_tests PRIVATE tests/net)
target_precompile_headers(net_tests REUSE_FROM ac_core)

# The client: its WebView2 window, its .exe and its installer.
include(cmake/windows-client.cmake)
