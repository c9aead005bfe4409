// pingarnya_xwm: drives the monitor's windows from outside, the way a window manager and a
// user would, on an X display with no window manager running (Xvfb).
//
//   pingarnya_xwm wait TITLE PID KIND TIMEOUT_MS print the id of a mapped top-level window of
//                                                process PID titled TITLE (UTF-8) once one exists;
//                                                KIND "dialog" (a notice or error box) or
//                                                "normal" (the main window), as the first
//                                                _NET_WM_WINDOW_TYPE the window states
//   pingarnya_xwm gone WINDOW TIMEOUT_MS         return once WINDOW is unmapped or destroyed
//   pingarnya_xwm enter WINDOW                   focus WINDOW and press and release Return
//   pingarnya_xwm close WINDOW                   send the WM_DELETE_WINDOW client message
//   pingarnya_xwm probe WINDOW DURATION_MS PERIOD_MS
//                                                send _NET_WM_PING every PERIOD_MS and print the
//                                                wall-clock time (us since the epoch) at which
//                                                each answer came back
//   pingarnya_xwm shot WINDOW FILE               write what WINDOW shows as a binary PPM
//
// Exit status 0 on success, 1 on a time-out or a failed request, 2 on a usage error.
// Without a window manager the top-level windows are direct children of the root window, and
// a client's answer to _NET_WM_PING goes to the root window, where any client selecting
// StructureNotify sees it: that is what lets this tool stand in for the window manager.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <time.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/Ticks.h"

namespace pingarnya {
namespace {

// Signed, for the deadline arithmetic below.
int64_t MonotonicMs() { return static_cast<int64_t>(MonotonicMilliseconds()); }

int64_t WallClockUs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// A window that goes away between XQueryTree and a property read must not end the tool.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

std::optional<std::vector<unsigned char>> ReadProperty(Display* ADisplay, Window AWindow,
                                                       Atom AProperty, Atom AType) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(ADisplay, AWindow, AProperty, 0, 4096, False, AType, &actualType,
                           &actualFormat, &count, &remaining, &data) != Success ||
        actualType != AType || data == nullptr) {
        if (data != nullptr) XFree(data);
        return std::nullopt;
    }
    // Format-32 properties come back as arrays of long, whatever the width of long.
    size_t unit = actualFormat == 32 ? sizeof(long) : size_t(actualFormat / 8);
    std::vector<unsigned char> bytes(data, data + count * unit);
    XFree(data);
    return bytes;
}

bool IsMapped(Display* ADisplay, Window AWindow) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(ADisplay, AWindow, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

// The first window type a window states, as "dialog", "normal" or another lower-case name.
std::string WindowKind(Display* ADisplay, Window AWindow) {
    auto types = ReadProperty(ADisplay, AWindow,
                              XInternAtom(ADisplay, "_NET_WM_WINDOW_TYPE", False), XA_ATOM);
    if (!types || types->size() < sizeof(long)) return "normal";  // no type stated means normal
    long first = 0;
    std::memcpy(&first, types->data(), sizeof(long));
    char* name = XGetAtomName(ADisplay, Atom(first));
    std::string kind = name != nullptr ? name : "";
    if (name != nullptr) XFree(name);
    const std::string prefix = "_NET_WM_WINDOW_TYPE_";
    if (kind.rfind(prefix, 0) == 0) kind = kind.substr(prefix.size());
    for (char& c : kind) c = char(std::tolower(static_cast<unsigned char>(c)));
    return kind;
}

std::optional<Window> FindWindow(Display* ADisplay, const std::string& ATitle, long APid,
                                 const std::string& AKind) {
    Atom netWmName = XInternAtom(ADisplay, "_NET_WM_NAME", False);
    Atom utf8String = XInternAtom(ADisplay, "UTF8_STRING", False);
    Atom netWmPid = XInternAtom(ADisplay, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(ADisplay, DefaultRootWindow(ADisplay), &root, &parent, &children, &count) == 0)
        return std::nullopt;
    std::optional<Window> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Window candidate = children[i];
        if (!IsMapped(ADisplay, candidate)) continue;
        auto name = ReadProperty(ADisplay, candidate, netWmName, utf8String);
        if (!name || std::string(name->begin(), name->end()) != ATitle) continue;
        auto pid = ReadProperty(ADisplay, candidate, netWmPid, XA_CARDINAL);
        if (!pid || pid->size() < sizeof(long)) continue;
        long value = 0;
        std::memcpy(&value, pid->data(), sizeof(long));
        if (value == APid && WindowKind(ADisplay, candidate) == AKind) found = candidate;
    }
    if (children != nullptr) XFree(children);
    return found;
}

void SendProtocolMessage(Display* ADisplay, Window AWindow, Atom AProtocol, long AStamp) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = AWindow;
    event.xclient.message_type = XInternAtom(ADisplay, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(AProtocol);
    event.xclient.data.l[1] = AStamp;
    event.xclient.data.l[2] = long(AWindow);
    XSendEvent(ADisplay, AWindow, False, NoEventMask, &event);
    XFlush(ADisplay);
}

int Wait(Display* ADisplay, const std::string& ATitle, long APid, const std::string& AKind,
         int64_t ATimeoutMs) {
    int64_t deadline = MonotonicMs() + ATimeoutMs;
    do {
        if (auto window = FindWindow(ADisplay, ATitle, APid, AKind)) {
            std::printf("%lu\n", *window);
            return 0;
        }
        poll(nullptr, 0, 20);
    } while (MonotonicMs() < deadline);
    std::fprintf(stderr, "pingarnya_xwm: no %s window of pid %ld titled \"%s\"\n", AKind.c_str(),
                 APid, ATitle.c_str());
    return 1;
}

int Gone(Display* ADisplay, Window AWindow, int64_t ATimeoutMs) {
    int64_t deadline = MonotonicMs() + ATimeoutMs;
    do {
        if (!IsMapped(ADisplay, AWindow)) return 0;
        poll(nullptr, 0, 20);
    } while (MonotonicMs() < deadline);
    std::fprintf(stderr, "pingarnya_xwm: window %lu still mapped\n", AWindow);
    return 1;
}

int Enter(Display* ADisplay, Window AWindow) {
    XSetInputFocus(ADisplay, AWindow, RevertToPointerRoot, CurrentTime);
    XKeyEvent key{};
    key.display = ADisplay;
    key.window = AWindow;
    key.root = DefaultRootWindow(ADisplay);
    key.subwindow = None;
    key.time = CurrentTime;
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(ADisplay, XK_Return);
    key.type = KeyPress;
    XSendEvent(ADisplay, AWindow, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
    key.type = KeyRelease;
    XSendEvent(ADisplay, AWindow, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
    XSync(ADisplay, False);
    return 0;
}

int Probe(Display* ADisplay, Window AWindow, int64_t ADurationMs, int64_t APeriodMs) {
    Atom netWmPing = XInternAtom(ADisplay, "_NET_WM_PING", False);
    Atom wmProtocols = XInternAtom(ADisplay, "WM_PROTOCOLS", False);
    // The answer is the same client message, re-addressed to the root window.
    XSelectInput(ADisplay, DefaultRootWindow(ADisplay),
                 StructureNotifyMask | SubstructureNotifyMask);
    XSync(ADisplay, False);
    int64_t start = MonotonicMs();
    int64_t nextSend = start;
    long stamp = 1;
    while (MonotonicMs() - start < ADurationMs) {
        int64_t now = MonotonicMs();
        if (now >= nextSend) {
            SendProtocolMessage(ADisplay, AWindow, netWmPing, stamp++);
            nextSend += APeriodMs;
        }
        while (XPending(ADisplay) > 0) {
            XEvent event{};
            XNextEvent(ADisplay, &event);
            if (event.type == ClientMessage && event.xclient.message_type == wmProtocols &&
                Atom(event.xclient.data.l[0]) == netWmPing &&
                Window(event.xclient.data.l[2]) == AWindow) {
                std::printf("%lld\n", static_cast<long long>(WallClockUs()));
            }
        }
        pollfd descriptor{ConnectionNumber(ADisplay), POLLIN, 0};
        int64_t waitMs = nextSend - MonotonicMs();
        poll(&descriptor, 1, int(waitMs < 0 ? 0 : waitMs));
    }
    std::fflush(stdout);
    return 0;
}

// The window's own contents, not the root window's: under Xvfb a window that another of the
// same program overlaps can read black from the root.
int Shot(Display* ADisplay, Window AWindow, const char* AFile) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(ADisplay, AWindow, &attributes) == 0) return 1;
    XImage* image = XGetImage(ADisplay, AWindow, 0, 0, unsigned(attributes.width),
                              unsigned(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return 1;
    auto channel = [](unsigned long APixel, unsigned long AMask) {
        if (AMask == 0) return 0u;
        while ((AMask & 1) == 0) {
            AMask >>= 1;
            APixel >>= 1;
        }
        return unsigned((APixel & AMask) * 255 / AMask);
    };
    FILE* out = std::fopen(AFile, "wb");
    if (out == nullptr) {
        XDestroyImage(image);
        return 1;
    }
    std::fprintf(out, "P6\n%d %d\n255\n", attributes.width, attributes.height);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned char rgb[3] = {
                static_cast<unsigned char>(channel(pixel, image->red_mask)),
                static_cast<unsigned char>(channel(pixel, image->green_mask)),
                static_cast<unsigned char>(channel(pixel, image->blue_mask))};
            std::fwrite(rgb, 1, 3, out);
        }
    }
    XDestroyImage(image);
    return std::fclose(out) == 0 ? 0 : 1;
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: pingarnya_xwm wait TITLE PID KIND TIMEOUT_MS | gone WINDOW TIMEOUT_MS | enter WINDOW |"
        " close WINDOW | probe WINDOW DURATION_MS PERIOD_MS | shot WINDOW FILE\n");
    return 2;
}

int Run(int AArgc, char** AArgv) {
    if (AArgc < 3) return Usage();
    std::string command = AArgv[1];
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "pingarnya_xwm: cannot open display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreXErrors);
    auto number = [&](int AIndex) { return std::strtoll(AArgv[AIndex], nullptr, 0); };
    int result = 2;
    if (command == "wait" && AArgc == 6) {
        result = Wait(display, AArgv[2], long(number(3)), AArgv[4], number(5));
    } else if (command == "gone" && AArgc == 4) {
        result = Gone(display, Window(number(2)), number(3));
    } else if (command == "enter" && AArgc == 3) {
        result = Enter(display, Window(number(2)));
    } else if (command == "close" && AArgc == 3) {
        SendProtocolMessage(display, Window(number(2)),
                            XInternAtom(display, "WM_DELETE_WINDOW", False), CurrentTime);
        result = 0;
    } else if (command == "probe" && AArgc == 5) {
        result = Probe(display, Window(number(2)), number(3), number(4));
    } else if (command == "shot" && AArgc == 4) {
        result = Shot(display, Window(number(2)), AArgv[3]);
    } else {
        result = Usage();
    }
    XCloseDisplay(display);
    return result;
}

}  // namespace
}  // namespace pingarnya

int main(int argc, char** argv) { return pingarnya::Run(argc, argv); }
