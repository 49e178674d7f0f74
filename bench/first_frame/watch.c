// Watches the screen from the moment it starts: when a top-level window with the given title is
// first mapped, when the pixel at its centre first shows anything but what the screen showed
// there before (the window is seen), and when it first turns dark (the page's own background; an
// unpainted window is light, the screen behind it must be too). Prints "mapped_ms seen_ms painted_ms" counted from the start, -1 for what never
// happened within the limit. Seen before painted: the user saw the window empty.
//   first_frame_watch TITLE [LIMIT_MS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Windows come and go while the tree is walked (a window manager's frames): errors are ignored.
static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

// The first viewable window below `parent` (any depth: window managers reparent) named `title`.
static Window find(Display* d, Window parent, const char* title) {
  Window root, up, *kids = NULL, found = 0;
  unsigned n = 0;
  if (!XQueryTree(d, parent, &root, &up, &kids, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = NULL;
    XWindowAttributes a;
    if (XFetchName(d, kids[i], &name) && name && strcmp(name, title) == 0 && XGetWindowAttributes(d, kids[i], &a) &&
        a.map_state == IsViewable)
      found = kids[i];
    if (name) XFree(name);
    if (!found) found = find(d, kids[i], title);
  }
  if (kids) XFree(kids);
  return found;
}

int main(int argc, char** argv) {
  if (argc < 2) return fprintf(stderr, "usage: first_frame_watch TITLE [LIMIT_MS]\n"), 2;
  const double limit = argc > 2 ? atof(argv[2]) : 10000;
  Display* d = NULL;
  const double start = now_ms();
  while (!d && now_ms() - start < limit) {
    d = XOpenDisplay(NULL);
    if (!d) usleep(2000);
  }
  if (!d) return fprintf(stderr, "no display\n"), 1;
  XSetErrorHandler(ignore_errors);
  double mapped = -1, seen = -1, painted = -1;
  Window root = DefaultRootWindow(d);
  // What the screen shows where the window will be; it is placed at the centre.
  long before = -1;
  while (painted < 0 && now_ms() - start < limit) {
    Window w = find(d, root, argv[1]);
    if (!w) {
      XImage* img = XGetImage(d, root, DisplayWidth(d, 0) / 2, DisplayHeight(d, 0) / 2, 1, 1, AllPlanes, ZPixmap);
      if (img) before = (long)(XGetPixel(img, 0, 0) & 0xffffff), XDestroyImage(img);
    } else {
      if (mapped < 0) mapped = now_ms() - start;
      XWindowAttributes a;
      Window child;
      int x, y;
      if (XGetWindowAttributes(d, w, &a) && XTranslateCoordinates(d, w, root, a.width / 2, a.height / 2, &x, &y, &child)) {
        XImage* img = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (img) {
          unsigned long p = XGetPixel(img, 0, 0) & 0xffffff;
          unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
          if (seen < 0 && before >= 0 && (long)p != before) seen = now_ms() - start;
          const int light = r >= 200 && g >= 200 && b >= 200;
          if (before >= 0 && (long)p != before && !light) painted = now_ms() - start;
          XDestroyImage(img);
        }
      }
    }
    usleep(3000);
  }
  printf("%.0f %.0f %.0f\n", mapped, seen, painted);
  return 0;
}
