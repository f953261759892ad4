// Stands in for a meeting application: records from the default source and
// shows a window titled by its first argument ("Zoom Meeting") until killed.
// Built under the name "zoom" so the process list shows it as the real one.

#include <pulse/error.h>
#include <pulse/simple.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* title = argc > 1 ? argv[1] : "Zoom Meeting";
    Display* display = XOpenDisplay(nullptr);
    if (display) {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
        XStoreName(display, window, title);
        const long pid = getpid();
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapWindow(display, window);
        XSync(display, False);
    }
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, 16000, 1};
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "zoom", PA_STREAM_RECORD, nullptr, "meeting", &sampleFormat, nullptr, nullptr, &error);
    if (!stream) {
        std::fprintf(stderr, "zoom: %s\n", pa_strerror(error));
        return 1;
    }
    std::printf("recording\n");
    std::fflush(stdout);
    char buffer[3200];
    while (pa_simple_read(stream, buffer, sizeof buffer, &error) >= 0) {
    }
    return 0;
}
