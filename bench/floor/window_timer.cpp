// window-timer TITLE PROGRAM [ARGS...]: starts PROGRAM and prints two times in milliseconds from
// the exec: until a viewable top-level window named TITLE exists on the X server, and until that
// window first shows content (its pixels are no longer all one colour). Then ends the program
// (SIGTERM, waited for). Polls every 2 ms, gives up after 30 s ("-" for a time not reached).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

double nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }  // windows come and go while we look

// The title as GTK sets it: _NET_WM_NAME in UTF-8 (WM_NAME holds other encodings for non-ASCII).
bool named(Display* d, Window w, const char* title) {
  static const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  static const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* value = nullptr;
  bool match = false;
  if (XGetWindowProperty(d, w, netName, 0, 256, False, utf8, &type, &format, &count, &after,
                         &value) == Success &&
      value) {
    match = type == utf8 && std::strcmp(reinterpret_cast<const char*>(value), title) == 0;
    XFree(value);
  }
  return match;
}

Window findViewable(Display* d, Window root, const char* title) {
  Window r, parent, *kids = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &r, &parent, &kids, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable &&
        named(d, kids[i], title))
      found = kids[i];
  }
  if (kids) XFree(kids);
  return found;
}

bool hasContent(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.width < 2 || a.height < 2) return false;
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return false;
  const unsigned long first = XGetPixel(img, 0, 0);
  bool varied = false;
  for (int y = 0; y < a.height && !varied; y += 2)
    for (int x = 0; x < a.width && !varied; x += 2) varied = XGetPixel(img, x, y) != first;
  XDestroyImage(img);
  return varied;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window-timer TITLE PROGRAM [ARGS...]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  XSetErrorHandler(ignoreErrors);
  const Window root = DefaultRootWindow(d);
  const double t0 = nowMs();
  const pid_t pid = fork();
  if (pid == 0) {
    // The program's own output is not ours to print.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  double shown = -1, painted = -1;
  Window w = 0;
  while (nowMs() - t0 < 30000 && painted < 0) {
    if (!w && (w = findViewable(d, root, argv[1]))) shown = nowMs() - t0;
    if (w && hasContent(d, w)) painted = nowMs() - t0;
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    usleep(2000);
  }
  auto fmt = [](double v) {
    return v < 0 ? std::string("-") : std::to_string(static_cast<int>(v + 0.5));
  };
  std::printf("%s %s\n", fmt(shown).c_str(), fmt(painted).c_str());
  std::fflush(stdout);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  XCloseDisplay(d);
  return 0;
}
