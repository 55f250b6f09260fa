// What a window manager and a keyboard do to a window, for window tests on a display without either:
//
//   x11_input close <window id>          asks the window to close (WM_DELETE_WINDOW), as a title bar's × does
//   x11_input key <window id> <keys>     gives the window the focus and types one combination, e.g. ctrl+q
//   x11_input click <window id> <x> <y>  clicks the primary button there (window coordinates)
//
// Exits 0 once the X server has taken the request, 1 with a reason otherwise.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int usage() {
    std::cerr << "usage: x11_input close <window id> | key <window id> <keys, e.g. ctrl+shift+p> | click "
                 "<window id> "
                 "<x> <y>\n";
    return 2;
}

int closeWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, window, False, NoEventMask, &event)) {
        std::cerr << "x11_input: cannot send to window " << window << "\n";
        return 1;
    }
    return 0;
}

KeySym keySymOf(const std::string& name) {
    if (name == "ctrl") return XK_Control_L;
    if (name == "shift") return XK_Shift_L;
    if (name == "alt") return XK_Alt_L;
    return XStringToKeysym(name.c_str());
}

int typeKeys(Display* display, Window window, const std::string& combination) {
    std::vector<KeyCode> codes;
    std::stringstream parts(combination);
    for (std::string part; std::getline(parts, part, '+');) {
        const KeySym sym = keySymOf(part);
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (code == 0) {
            std::cerr << "x11_input: no key " << part << "\n";
            return 1;
        }
        codes.push_back(code);
    }
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    for (const KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    return 0;
}

int click(Display* display, Window window, int x, int y) {
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    char* end = nullptr;
    const Window window = std::strtoul(argv[2], &end, 0);
    if (!end || *end || window == 0) return usage();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::cerr << "x11_input: cannot open the display\n";
        return 1;
    }
    int status = 2;
    if (command == "close" && argc == 3)
        status = closeWindow(display, window);
    else if (command == "key" && argc == 4)
        status = typeKeys(display, window, argv[3]);
    else if (command == "click" && argc == 5)
        status = click(display, window, std::atoi(argv[3]), std::atoi(argv[4]));
    else
        usage();
    XSync(display, False);
    XCloseDisplay(display);
    return status;
}
