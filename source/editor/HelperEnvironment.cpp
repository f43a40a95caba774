/*
 * Builds the helper's starting environment by copying the host's entries and filtering them
 * against a fixed table of names, which is also exposed so the names can be listed with their
 * reasons. helperEnvironment walks a null-terminated array and takes each entry's name as the text
 * before its first "=". It compares that name against every table entry and appends its own TMPDIR
 * last when a temp folder is given.
 */
#include "HelperEnvironment.h"

#include <cstring>

namespace tb
{
const std::vector<DroppedVariable>& droppedVariables()
{
    // The function-local static is built once, on first call, and every caller shares it by
    // reference.
    static const std::vector<DroppedVariable> names = {
        {"LD_LIBRARY_PATH", "the host's own GLib, GTK or libstdc++ would be loaded in place of the system's"},
        {"LD_PRELOAD", "a library the host preloads for itself would be loaded into the helper and the web engine"},
        {"LD_AUDIT", "the same, through the loader's audit interface"},
        {"GTK_PATH", "GTK would load the host's modules and engines, built for another GTK"},
        {"GTK_MODULES", "the same, by name"},
        {"GTK3_MODULES", "the same, for GTK 3 only"},
        {"GTK_EXE_PREFIX", "GTK would look for its modules below the host's prefix"},
        {"GTK_DATA_PREFIX", "the same, for its data"},
        {"GTK_IM_MODULE_FILE", "GTK would load the host's input-method modules"},
        {"GDK_PIXBUF_MODULE_FILE", "GdkPixbuf would load the host's image loaders"},
        {"GDK_PIXBUF_MODULEDIR", "the same, by folder"},
        {"GIO_MODULE_DIR", "GIO would load the host's modules (TLS, proxies, settings back ends)"},
        {"GIO_EXTRA_MODULES", "the same, in addition to the system's"},
        {"GSETTINGS_SCHEMA_DIR", "GTK would read the host's settings schemas, and abort on one that lacks a key it needs"},
        {"GDK_BACKEND", "the helper's windows are X11 windows inside the host's, whatever the session"},
        {"GST_PLUGIN_PATH", "WebKit's GStreamer would load the host's plug-ins"},
        {"GST_PLUGIN_PATH_1_0", "the same"},
        {"GST_PLUGIN_SYSTEM_PATH", "the same, in place of the system's"},
        {"GST_PLUGIN_SYSTEM_PATH_1_0", "the same"},
        {"GST_PLUGIN_SCANNER", "GStreamer would run the host's plug-in scanner"},
        {"GST_PLUGIN_SCANNER_1_0", "the same"},
        {"WEBKIT_EXEC_PATH", "WebKit would start another build's web and network processes"},
        {"WEBKIT_INJECTED_BUNDLE_PATH", "WebKit would load another build's web-process library"},
    };
    return names;
}

std::vector<std::string> helperEnvironment (const char* const* environment, const std::string& tempFolder)
{
    std::vector<std::string> kept;

    // A null array yields an empty list, or just the TMPDIR entry when a folder is given.
    for (auto* entry = environment; entry != nullptr && *entry != nullptr; ++entry)
    {
        const char* equals = std::strchr (*entry, '=');
        // An entry with no "=" has no name to test and is not passed on.
        if (equals == nullptr)
            continue;

        // Matching is exact and case-sensitive. "LD_PRELOAD=/x.so" yields "LD_PRELOAD", while
        // "ld_preload" is kept.
        const std::string name (*entry, static_cast<std::size_t> (equals - *entry));
        // The host's TMPDIR is removed only when it is replaced; with no folder it passes through.
        bool dropped = ! tempFolder.empty() && name == "TMPDIR";
        for (const auto& d : droppedVariables())
            dropped = dropped || name == d.name;

        if (! dropped)
            kept.emplace_back (*entry);
    }

    // Every host TMPDIR entry has been dropped by now, so this is the only one.
    if (! tempFolder.empty())
        kept.push_back ("TMPDIR=" + tempFolder);

    return kept;
}
} // namespace tb
