// varello-webview: shows the plug-in's pages on Linux, out of the host's process. The plug-in
// starts it from its own bundle and talks to it over one socket, fd 3, in the format of
// editor/HelperWire.h. It holds one web view per page view of the plug-in, each in a window
// of its own placed inside the plug-in's window, and ends when its socket closes.
//
// Its temp files and its web engine's go in a folder the plug-in made for it (TMPDIR, also its
// second argument). The helper removes it when it ends by itself, the host gone included; the
// plug-in removes it when it had to end the helper.
//
// The host never loads the web engine: if this program cannot start (no WebKitGTK, no display),
// the plug-in says so in its window instead.
//
// Everything here is in the X server's pixels. GTK's own scale (GDK_SCALE, the desktop's
// Gdk/WindowScalingFactor) and font resolution (Xft/DPI) are held at 1 and 96 dpi, so that a
// place the plug-in sends is where the window goes; the page is drawn at the scale the plug-in
// sends with it, as the web view's zoom.

#include "editor/HelperWire.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <unistd.h>

#include <glib/gstdio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace
{
using tb::wire::Message;
using tb::wire::Type;

constexpr int kSocketFd = 3;
constexpr const char* kHandlerName = "varello";
// What GTK's font resolution is held at: the resolution CSS pixels are defined at.
constexpr int kCssDpi = 96;

struct View
{
    GtkWidget* plug = nullptr;
    WebKitWebView* web = nullptr;
    unsigned long parent = 0;
    double scale = 1.0;
    bool closing = false; // the plug-in closed it: its end is not news to the plug-in
};

struct Helper
{
    tb::wire::Reader reader;
    WebKitWebContext* context = nullptr;
    WebKitUserContentFilter* pagesOnly = nullptr;
    std::map<int, View> views;
    std::map<long long, WebKitURISchemeRequest*> requests;
    long long lastRequest = 0;
};

Helper helper;

// The folder made for this helper's temp files, if the plug-in named one.
const char* ownTempFolder = nullptr;

void removeOwnTempFolder()
{
    if (ownTempFolder != nullptr)
        nftw (ownTempFolder, [] (const char* path, const struct stat*, int, FTW*)
              {
                  ::remove (path);
                  return 0; },
              16,
              FTW_DEPTH | FTW_PHYS);
}

[[noreturn]] void end (int status)
{
    removeOwnTempFolder();
    _exit (status);
}

void send (const Message& message)
{
    const auto frame = tb::wire::encode (message);
    std::size_t done = 0;

    while (done < frame.size())
    {
        const auto n = write (kSocketFd, frame.data() + done, frame.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            end (0); // the plug-in has gone
        done += static_cast<std::size_t> (n);
    }
}

std::string idText (long long id)
{
    return std::to_string (id);
}

int viewIdOf (WebKitWebView* web)
{
    for (const auto& [id, view] : helper.views)
        if (view.web == web)
            return id;
    return -1;
}

// The plug-in's window and the host's around it can be destroyed at any moment, and with them our
// windows inside them; what GTK then asks of a window that has gone is of no consequence here. GDK
// ends the program on an X error outside an error trap, so one trap stays open for its whole life.
void trapEveryXError()
{
    gdk_x11_display_error_trap_push (gdk_display_get_default());
}

void serve (WebKitURISchemeRequest* request, gpointer)
{
    const auto view = viewIdOf (webkit_uri_scheme_request_get_web_view (request));
    const char* path = webkit_uri_scheme_request_get_path (request);
    const auto id = ++helper.lastRequest;

    helper.requests[id] = WEBKIT_URI_SCHEME_REQUEST (g_object_ref (request));
    send ({Type::request, {idText (view), idText (id), path != nullptr ? path : ""}});
}

void answer (const Message& m)
{
    const auto id = tb::wire::toInteger (m.fields.at (1));
    const auto it = id ? helper.requests.find (*id) : helper.requests.end();
    if (it == helper.requests.end())
        return;

    auto* request = it->second;
    helper.requests.erase (it);
    const auto& mime = m.fields.at (2);
    const auto& bytes = m.fields.at (3);

    if (mime.empty())
    {
        GError* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error (request, error);
        g_error_free (error);
    }
    else
    {
        GBytes* data = g_bytes_new (bytes.data(), bytes.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes (data);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new (stream, static_cast<gint64> (bytes.size()));
        webkit_uri_scheme_response_set_content_type (response, mime.c_str());
        webkit_uri_scheme_request_finish_with_response (request, response);
        g_object_unref (response);
        g_object_unref (stream);
        g_bytes_unref (data);
    }

    g_object_unref (request);
}

void onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer viewId)
{
    char* json = jsc_value_to_string (webkit_javascript_result_get_js_value (result));
    send ({Type::event, {idText (GPOINTER_TO_INT (viewId)), json != nullptr ? json : "null"}});
    g_free (json);
}

void onLoadChanged (WebKitWebView* web, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_FINISHED)
    {
        const char* uri = webkit_web_view_get_uri (web);
        send ({Type::loaded, {idText (viewIdOf (web)), uri != nullptr ? uri : ""}});
    }
}

void onProcessEnded (WebKitWebView* web, WebKitWebProcessTerminationReason reason, gpointer)
{
    send ({Type::gone, {idText (viewIdOf (web)), reason == WEBKIT_WEB_PROCESS_CRASHED ? tb::wire::goneBecause::crashed : tb::wire::goneBecause::ended}});
}

// Only our own pages are shown: a link or a script sending the view anywhere else goes nowhere.
gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;

    auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
    const char* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));

    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr && tb::wire::isUnderPageRoot (uri))
        webkit_policy_decision_use (decision);
    else
        webkit_policy_decision_ignore (decision);

    return TRUE;
}

GdkRGBA colourFrom (const std::string& rrggbb)
{
    const auto v = std::strtoul (rrggbb.c_str(), nullptr, 16);
    return {static_cast<double> ((v >> 16) & 0xff) / 255.0, static_cast<double> ((v >> 8) & 0xff) / 255.0, static_cast<double> (v & 0xff) / 255.0, 1.0};
}

// The page's CSS pixels at the view's scale: its layout size stays what the plug-in laid it out
// for, whatever the window's size in pixels.
void setScale (View& view, double scale)
{
    view.scale = scale;
    webkit_web_view_set_zoom_level (view.web, scale);
}

void place (View& view, const Message& m, std::size_t scaleField)
{
    const auto number = [&m] (std::size_t i)
    { return static_cast<int> (std::clamp (tb::wire::toInteger (m.fields.at (i)).value_or (0), -65535LL, 65535LL)); };
    const auto parent = static_cast<unsigned long> (tb::wire::toInteger (m.fields.at (1)).value_or (0));
    const int x = number (2), y = number (3), w = std::max (1, number (4)), h = std::max (1, number (5));
    const auto scale = m.fields.size() > scaleField ? tb::wire::toScale (m.fields[scaleField]) : 1.0;

    if (scale != view.scale)
        setScale (view, scale);

    GdkWindow* window = gtk_widget_get_window (view.plug);

    if (parent != view.parent)
    {
        // The plug-in's component moved to another window of its own.
        Display* display = GDK_DISPLAY_XDISPLAY (gdk_window_get_display (window));
        XReparentWindow (display, GDK_WINDOW_XID (window), parent, x, y);
        view.parent = parent;
    }

    gtk_widget_set_size_request (GTK_WIDGET (view.web), w, h);
    gtk_window_resize (GTK_WINDOW (view.plug), w, h);
    gdk_window_move_resize (window, x, y, w, h);
}

// The plug-in's window does not speak XEmbed: the view's window is mapped and unmapped here.
void setShown (View& view, bool shown)
{
    if (shown)
    {
        gtk_widget_show_all (view.plug);
        gdk_window_show (gtk_widget_get_window (view.plug));
    }
    else
    {
        gtk_widget_hide (view.plug);
    }
}

// A view ends when its plug is destroyed: closed by the plug-in, or by GTK itself once the window
// the plug sat in was destroyed under it (the host closed its window first). Nothing of it is
// used after that.
void onPlugDestroyed (GtkWidget*, gpointer data)
{
    const int id = GPOINTER_TO_INT (data);
    const auto it = helper.views.find (id);
    if (it == helper.views.end())
        return;

    // GTK destroyed it with the window it sat in: the plug-in may make it again in another.
    if (! it->second.closing)
        send ({Type::gone, {idText (id), tb::wire::goneBecause::window}});

    // Requests the page still waits for are not answered any more.
    for (auto r = helper.requests.begin(); r != helper.requests.end();)
    {
        if (webkit_uri_scheme_request_get_web_view (r->second) != it->second.web)
        {
            ++r;
            continue;
        }

        GError* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_CANCELLED, "view closed");
        webkit_uri_scheme_request_finish_error (r->second, error);
        g_error_free (error);
        g_object_unref (r->second);
        r = helper.requests.erase (r);
    }

    helper.views.erase (it);
}

void open (int id, const Message& m)
{
    if (helper.views.count (id) != 0 || m.fields.size() < 7)
        return;

    const auto parent = static_cast<unsigned long> (tb::wire::toInteger (m.fields[1]).value_or (0));
    GtkWidget* plug = gtk_plug_new (static_cast<Window> (parent));

    // A plug whose window has gone would become a top-level window of its own: a stray window
    // on the user's desktop. The view ends before it is made.
    if (gtk_plug_get_socket_window (GTK_PLUG (plug)) == nullptr)
    {
        gtk_widget_destroy (plug);
        send ({Type::gone, {idText (id), tb::wire::goneBecause::window}});
        return;
    }

    auto& view = helper.views[id];
    view.parent = parent;
    view.plug = plug;

    // Each page's events come through a handler of its own view.
    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    g_signal_connect (scripts, "script-message-received::varello", G_CALLBACK (onScriptMessage), GINT_TO_POINTER (id));
    webkit_user_content_manager_register_script_message_handler (scripts, kHandlerName);
    auto* bridge = webkit_user_script_new (tb::wire::bridgeScript (kHandlerName).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script (scripts, bridge);
    webkit_user_script_unref (bridge);
    if (helper.pagesOnly != nullptr)
        webkit_user_content_manager_add_filter (scripts, helper.pagesOnly);

    // Views share the helper, its web context and its network process; each page has a web
    // process of its own (this WebKit's web process does not survive a second, related page).
    view.web = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW, "web-context", helper.context, "user-content-manager", scripts, nullptr));
    g_object_unref (scripts);

    WebKitSettings* settings = webkit_web_view_get_settings (view.web);
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras (settings, FALSE);
    webkit_settings_set_enable_page_cache (settings, FALSE);
    webkit_settings_set_enable_smooth_scrolling (settings, FALSE);
    webkit_settings_set_javascript_can_access_clipboard (settings, FALSE);

    // From the first frame on, the page's own ground: never a white or stale window.
    const auto ground = colourFrom (m.fields[6]);
    webkit_web_view_set_background_color (view.web, &ground);
    gtk_widget_override_background_color (view.plug, GTK_STATE_FLAG_NORMAL, &ground);

    // The host keeps the keyboard.
    gtk_widget_set_can_focus (GTK_WIDGET (view.web), FALSE);

    g_signal_connect (view.web, "load-changed", G_CALLBACK (onLoadChanged), nullptr);
    g_signal_connect (view.web, "web-process-terminated", G_CALLBACK (onProcessEnded), nullptr);
    g_signal_connect (view.web, "decide-policy", G_CALLBACK (onDecidePolicy), nullptr);

    gtk_container_add (GTK_CONTAINER (view.plug), GTK_WIDGET (view.web));
    g_signal_connect (view.plug, "destroy", G_CALLBACK (onPlugDestroyed), GINT_TO_POINTER (id));
    gtk_widget_realize (view.plug);
    view.scale = 0.0; // set by place
    place (view, m, 7);
}

void close (int id)
{
    const auto it = helper.views.find (id);
    if (it == helper.views.end())
        return;

    it->second.closing = true;
    gtk_widget_destroy (it->second.plug);
}

void handle (const Message& m)
{
    const auto id = m.fields.empty() ? std::nullopt : tb::wire::toViewId (m.fields[0]);
    if (! id)
        return;

    if (m.type == Type::open)
        return open (*id, m);
    if (m.type == Type::resource && m.fields.size() >= 4)
        return answer (m);

    const auto it = helper.views.find (*id);
    if (it == helper.views.end())
        return;

    auto& view = it->second;

    switch (m.type)
    {
        case Type::place:
            if (m.fields.size() >= 6)
                place (view, m, 6);
            break;
        case Type::show:
            setShown (view, true);
            break;
        case Type::hide:
            setShown (view, false);
            break;
        case Type::load:
            webkit_web_view_load_uri (view.web, tb::wire::kPageRoot);
            break;
        case Type::evaluate:
            if (m.fields.size() >= 2)
                webkit_web_view_evaluate_javascript (view.web, m.fields[1].data(), static_cast<gssize> (m.fields[1].size()), nullptr, nullptr, nullptr, nullptr, nullptr);
            break;
        case Type::close:
            close (*id);
            break;
        default:
            break;
    }
}

gboolean onInput (GIOChannel*, GIOCondition, gpointer)
{
    char bytes[65536];
    const auto n = read (kSocketFd, bytes, sizeof (bytes));

    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return TRUE;

    // The plug-in closed the socket, or went: nothing is left to show for.
    if (n <= 0)
        end (0);

    helper.reader.append (bytes, static_cast<std::size_t> (n));

    while (auto m = helper.reader.next())
        handle (*m);

    if (helper.reader.broken())
        end (2);

    return TRUE;
}

// Compiles the rules that keep every page to its own scheme and adds them to every view; WebKit
// keeps the compiled rules in a file, which goes once they are loaded. Both are written in TMPDIR,
// the helper's own folder, which the plug-in removes when the helper ends however it ends.
void compileContentRules()
{
    GError* error = nullptr;
    gchar* folder = g_dir_make_tmp ("varello-webview-XXXXXX", &error);
    if (folder == nullptr)
    {
        std::fprintf (stderr, "varello-webview: no folder for the content rules (%s)\n", error->message);
        g_error_free (error);
        return;
    }

    struct Compiling
    {
        WebKitUserContentFilter* filter = nullptr;
        bool done = false;
        std::string error;
    } compiling;

    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new (folder);
    const auto rules = tb::wire::contentRules();
    GBytes* source = g_bytes_new (rules.data(), rules.size());
    webkit_user_content_filter_store_save (
        store, "pages-only", source, nullptr, [] (GObject* from, GAsyncResult* result, gpointer data)
        {
            auto& c = *static_cast<Compiling*> (data);
            GError* e = nullptr;
            c.filter = webkit_user_content_filter_store_save_finish (WEBKIT_USER_CONTENT_FILTER_STORE (from), result, &e);
            if (e != nullptr)
            {
                c.error = e->message;
                g_error_free (e);
            }
            c.done = true; },
        &compiling);

    while (! compiling.done)
        g_main_context_iteration (nullptr, TRUE);

    g_bytes_unref (source);
    g_object_unref (store);

    if (compiling.filter == nullptr)
        std::fprintf (stderr, "varello-webview: the content rules did not compile (%s)\n", compiling.error.c_str());
    helper.pagesOnly = compiling.filter;

    // The compiled rules are mapped by now; their files are not needed.
    if (GDir* dir = g_dir_open (folder, 0, nullptr))
    {
        while (const gchar* name = g_dir_read_name (dir))
        {
            gchar* file = g_build_filename (folder, name, nullptr);
            g_remove (file);
            g_free (file);
        }
        g_dir_close (dir);
    }
    g_rmdir (folder);
    g_free (folder);
}

// Only the socket and the standard streams are ours; anything else the host left open
// without close-on-exec is not passed on to the web engine's processes.
void closeInheritedFiles()
{
    if (close_range (kSocketFd + 1, ~0u, 0) == 0)
        return;

    const long most = sysconf (_SC_OPEN_MAX);
    for (int fd = kSocketFd + 1; fd < (most > 0 ? most : 1024) && fd < 65536; ++fd)
        ::close (fd);
}
} // namespace

int main (int argc, char** argv)
{
    closeInheritedFiles();
    signal (SIGPIPE, SIG_IGN);
    fcntl (kSocketFd, F_SETFD, FD_CLOEXEC);

    // The display the plug-in's window is on, when the environment names none.
    if (argc > 1 && std::getenv ("DISPLAY") == nullptr)
        setenv ("DISPLAY", argv[1], 1);

    // Also when GTK ends the program (the display closed).
    if (argc > 2 && argv[2][0] == '/')
        ownTempFolder = argv[2];
    std::atexit (removeOwnTempFolder);

    // Plug-in windows on Linux are X11 windows, on a Wayland desktop through XWayland; GTK would
    // otherwise take the Wayland display the session names. Its scale is held at 1 (below).
    gdk_set_allowed_backends ("x11");
    g_unsetenv ("GDK_SCALE");
    g_unsetenv ("GDK_DPI_SCALE");

    if (! gtk_init_check (&argc, &argv))
    {
        send ({Type::failed, {tb::wire::reasons::noDisplay, std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : ""}});
        return 1;
    }

    trapEveryXError();

    // One unit, the X server's pixel: the desktop's scale and font resolution do not reach the
    // windows (their places are the plug-in's) or the page (its zoom is the plug-in's scale).
    gdk_x11_display_set_window_scale (gdk_display_get_default(), 1);
    g_object_set (gtk_settings_get_default(), "gtk-xft-dpi", kCssDpi * 1024, nullptr);

    helper.context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model (helper.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme (helper.context, tb::wire::kPageScheme, serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure (webkit_web_context_get_security_manager (helper.context),
                                                           tb::wire::kPageScheme);
    compileContentRules();

    GIOChannel* input = g_io_channel_unix_new (kSocketFd);
    g_io_add_watch (input, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);

    send ({Type::ready, {std::to_string (webkit_get_major_version()) + "." + std::to_string (webkit_get_minor_version())}});
    gtk_main();
    return 0;
}
