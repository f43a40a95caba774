#pragma once

#include <string>
#include <vector>

namespace tb
{
// The environment the web-view helper starts with: the host's, less what points a program at
// libraries, toolkit modules or back ends other than the system's. A host shipped as a bundle
// sets these for its own copies of GLib and GTK; the helper links the system's GTK and WebKitGTK,
// and those copies would fail to load beside them, or load and crash. With `tempFolder`, TMPDIR
// names it in place of the host's.
std::vector<std::string> helperEnvironment (const char* const* environment, const std::string& tempFolder = {});

// The names dropped, each with the reason it goes.
struct DroppedVariable
{
    const char* name;
    const char* why;
};

const std::vector<DroppedVariable>& droppedVariables();
} // namespace tb
