#include "XErrorLog.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <execinfo.h>
#include <map>
#include <mutex>

namespace tb::e2e::xerrors
{
namespace
{
    // Every error is counted; only the first ones are printed as they come, the rest by kind in
    // the summary.
    constexpr int kPrintedErrors = 40;

    std::atomic<int> errors{0};
    std::atomic<int> ignored{0};
    std::atomic<Display*> ignoredDisplay{nullptr};
    std::mutex lock;
    std::map<juce::String, int> kinds;

    juce::String fileNameOf (const char* path)
    {
        return juce::File::createFileWithoutCheckingPath (path).getFileName();
    }

    // The binary whose code made the failed request: the first caller above Xlib and xcb on the
    // stack. Each X connection is used by the code that opened it, so this tells the host's
    // requests from the plug-in's (the plug-in's framework is a copy of its own in its binary).
    juce::String requester()
    {
        void* frames[64];
        const int depth = backtrace (frames, 64);
        bool inXlib = false;

        for (int i = 0; i < depth; ++i)
        {
            Dl_info info{};

            if (dladdr (frames[i], &info) == 0 || info.dli_fname == nullptr)
                continue;

            const auto name = fileNameOf (info.dli_fname);
            const bool xlib = name.startsWith ("libX11") || name.startsWith ("libxcb");

            if (xlib)
                inXlib = true;
            else if (inXlib)
                return name;
        }

        return "unknown";
    }

    // Names from Xlib's own error database, as its default handler prints them; no server
    // request is made from inside the handler.
    juce::String kindOf (Display* display, const XErrorEvent& e)
    {
        char request[128] = {};
        const auto code = juce::String (static_cast<int> (e.request_code));
        XGetErrorDatabaseText (display, "XRequest", code.toRawUTF8(), "", request, sizeof (request));

        char error[128] = {};
        XGetErrorText (display, e.error_code, error, sizeof (error));

        return "request " + code + (request[0] != 0 ? " (" + juce::String (request) + ")" : juce::String())
            + ", error " + juce::String (static_cast<int> (e.error_code)) + " (" + juce::String (error) + ")";
    }

    int onError (Display* display, XErrorEvent* e)
    {
        if (display == ignoredDisplay.load())
        {
            ++ignored;
            return 0;
        }

        const auto from = requester();
        const auto kind = kindOf (display, *e) + " from " + from;
        const int n = ++errors;

        if (n <= kPrintedErrors)
        {
            std::printf ("     X error %d: %s, minor %d, resource 0x%lx, serial %lu\n", n, kind.toRawUTF8(), static_cast<int> (e->minor_code), e->resourceid, e->serial);
            std::fflush (stdout);
        }

        const std::scoped_lock guard (lock);
        ++kinds[kind];
        return 0;
    }
} // namespace

bool install()
{
    return XSetErrorHandler (onError) != onError;
}

void ignoreDisplay (void* display)
{
    ignoredDisplay.store (static_cast<Display*> (display));
}

int count()
{
    return errors.load();
}

int ignoredCount()
{
    return ignored.load();
}

juce::StringArray summary()
{
    const std::scoped_lock guard (lock);
    juce::StringArray lines;

    for (const auto& [kind, n] : kinds)
        lines.add (juce::String (n) + " x " + kind);

    return lines;
}
} // namespace tb::e2e::xerrors
