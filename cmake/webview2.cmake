# The WebView2 SDK from its NuGet package, at one pinned version, restored with `dotnet` into the
# build folder at configure time. Sets WEBVIEW2_INCLUDE_DIR (WebView2.h) and WEBVIEW2_LOADER_DLL.
#
# 1.0.2903.40 is the oldest version served here, and it has every call the shell makes (the newest
# of them, the controller's transparent background and the browser-key setting, came in 1.0.864).
set(WEBVIEW2_VERSION 1.0.2903.40)
set(WEBVIEW2_PACKAGES ${CMAKE_BINARY_DIR}/nuget)
set(WEBVIEW2_ROOT ${WEBVIEW2_PACKAGES}/microsoft.web.webview2/${WEBVIEW2_VERSION})
set(WEBVIEW2_INCLUDE_DIR ${WEBVIEW2_ROOT}/build/native/include)
set(WEBVIEW2_LOADER_DLL ${WEBVIEW2_ROOT}/build/native/x64/WebView2Loader.dll)

if(NOT EXISTS ${WEBVIEW2_INCLUDE_DIR}/WebView2.h OR NOT EXISTS ${WEBVIEW2_LOADER_DLL})
  find_program(DOTNET dotnet)
  if(NOT DOTNET)
    message(FATAL_ERROR "The WebView2 SDK ${WEBVIEW2_VERSION} is needed and `dotnet` (the .NET SDK) "
      "is not installed to restore it.")
  endif()
  set(restore_dir ${CMAKE_BINARY_DIR}/webview2-restore)
  file(MAKE_DIRECTORY ${restore_dir})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/webview2/restore.csproj ${restore_dir}/restore.csproj COPYONLY)
  message(STATUS "Restoring the WebView2 SDK ${WEBVIEW2_VERSION}")
  execute_process(
    COMMAND ${DOTNET} restore ${restore_dir}/restore.csproj --packages ${WEBVIEW2_PACKAGES}
            -p:WebView2Version=${WEBVIEW2_VERSION} --nologo --verbosity quiet
    WORKING_DIRECTORY ${restore_dir}
    RESULT_VARIABLE restore_rc
    OUTPUT_VARIABLE restore_out
    ERROR_VARIABLE restore_out)
  if(NOT restore_rc EQUAL 0 OR NOT EXISTS ${WEBVIEW2_INCLUDE_DIR}/WebView2.h
     OR NOT EXISTS ${WEBVIEW2_LOADER_DLL})
    message(FATAL_ERROR "Cannot get the WebView2 SDK: the NuGet package Microsoft.Web.WebView2 "
      "${WEBVIEW2_VERSION} could not be restored (dotnet restore exited with ${restore_rc}).\n"
      "${restore_out}")
  endif()
endif()
