#pragma once

#include <juce_core/juce_core.h>

namespace tb::e2e
{
// The X error handler of a host that takes every X error seriously (GTK 2's ends the process):
// each one is counted with the binary whose code made the failed request, and the first ones are
// printed as they come (request, error, resource). Xlib has one handler per process, shared by
// every connection in it, so the plug-in's own connection reports here too unless the plug-in
// traps its errors.
namespace xerrors
{
    // Installs the handler (again); true when another had taken its place: a framework installs
    // its own when it opens its display, the host's and the plug-in's alike. Message thread.
    bool install();

    // Errors on `display` (an Xlib Display*) are this program's own tools' and are counted apart.
    void ignoreDisplay (void* display);

    int count();

    int ignoredCount();

    // One line per kind of error so far, with its count: "3 x request 2 (X_ChangeWindowAttributes),
    // error 3 (BadWindow ...) from VARELLO.so".
    juce::StringArray summary();
} // namespace xerrors
} // namespace tb::e2e
