#pragma once
// The WebView2 SDK's C/C++ header. It includes <EventToken.h>, which mingw-w64 ships in lower
// case: the folder beside this file has the one-line stand-in.
// windows.h first: the others build on it.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <WebView2.h>
// clang-format on
