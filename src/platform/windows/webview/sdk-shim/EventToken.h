#pragma once
// WebView2.h includes <EventToken.h>; mingw-w64 names the same header in lower case.
#include <eventtoken.h>
