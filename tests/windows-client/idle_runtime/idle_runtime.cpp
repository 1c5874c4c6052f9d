// A WebView2 runtime for tests that starts and never finishes starting. Microsoft's loader, pointed
// at the folder above EBWebView\x64 by its documented browser-folder setting
// (WEBVIEW2_BROWSER_EXECUTABLE_FOLDER), reads this DLL's version (a current one), loads it and
// hands it the environment's creation; it answers "started" and never calls back. The client then
// runs past its runtime check as on a PC with the runtime: its window (hidden until a page loads),
// its start-up handler, its connection to the controller. Under Wine, which has no runtime, that is
// what lets a test see the installed client connect. Never installed or shipped.
#include <windows.h>

// A process that ends by itself tells its DLLs; one ended by force from outside tells none. So
// this line on the client's output says that it quit through its own path.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) {
    static const char line[] = "idle runtime: the process ends by itself\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, sizeof line - 1, &written, nullptr);
  }
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(int, int, const wchar_t*, void*, void*) {
  return S_OK;
}
