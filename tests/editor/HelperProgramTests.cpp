// The real web-view helper program (beside this test program) on the test's X display: what a host
// does to the windows our views sit in must not take the helper, and with it every other open
// editor, down.

#include "editor/HelperLink.h"
#include "../support/MessageLoop.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace
{
using tb::wire::Message;
using tb::wire::Type;

// What one view of the helper has said.
struct ViewRecord final : tb::HelperLink::Client
{
    std::vector<Message> heard;
    std::optional<tb::HelperFailure> failure;

    void received (const Message& m) override { heard.push_back (m); }
    void failed (const tb::HelperFailure& f) override { failure = f; }

    const Message* first (Type type) const
    {
        for (const auto& m : heard)
            if (m.type == type)
                return &m;
        return nullptr;
    }
};

// A top-level window of the test's own, standing in for a host's plug-in window.
struct HostWindow
{
    xcb_connection_t* xcb;
    xcb_window_t id;

    explicit HostWindow (xcb_connection_t* c) : xcb (c), id (xcb_generate_id (c))
    {
        auto* screen = xcb_setup_roots_iterator (xcb_get_setup (xcb)).data;
        xcb_create_window (xcb, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 400, 200, 0,
                           XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window (xcb, id);
        xcb_flush (xcb);
    }

    void destroy()
    {
        xcb_destroy_window (xcb, id);
        xcb_flush (xcb);
    }
};

std::string text (long long v)
{
    return std::to_string (v);
}
} // namespace

TEST (HelperProgram, AViewWhoseWindowTheHostDestroyedLeavesTheOthersShowing)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display";

    auto* xcb = xcb_connect (nullptr, nullptr);
    ASSERT_EQ (xcb_connection_has_error (xcb), 0);

    const auto program = tb::helperBeside (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName();

    // A GTK critical (a widget used after GTK destroyed it with its window) ends the helper here.
    setenv ("G_DEBUG", "fatal-criticals", 1);

    {
        auto link = std::make_shared<tb::HelperLink> (program);
        ViewRecord gone, kept;
        const auto goneId = link->addView (gone);
        const auto keptId = link->addView (kept);
        HostWindow goneWindow (xcb), keptWindow (xcb);

        for (const auto& [id, window] : {std::pair (goneId, goneWindow.id), std::pair (keptId, keptWindow.id)})
        {
            link->send ({Type::open, {text (id), text (window), "0", "0", "400", "200", "1B1B1B"}});
            link->send ({Type::show, {text (id)}});
            link->send ({Type::load, {text (id)}});
        }

        // The host destroys the window one view was about to move into: the helper's request on it
        // fails, and the failure reaches the helper while it makes another view, inside one of
        // the toolkit's own error traps (which ends a program on an error it did not expect).
        tb::test::runMessagesFor (300);
        const auto destroyed = xcb_generate_id (xcb);
        ViewRecord third;
        const auto thirdId = link->addView (third);
        HostWindow thirdWindow (xcb);
        link->send ({Type::place, {text (goneId), text (destroyed), "0", "0", "300", "150"}});
        link->send ({Type::open, {text (thirdId), text (thirdWindow.id), "0", "0", "400", "200", "1B1B1B"}});
        goneWindow.destroy();
        link->send ({Type::show, {text (goneId)}});
        // The plug-in closes that view only after the helper has seen its window go.
        tb::test::runMessagesFor (300);
        link->removeView (goneId);

        // The other view still gets its page.
        const std::string page = "<!doctype html><meta charset=utf-8><body style='background:#1b1b1b'>kept</body>";
        bool answered = false;
        const bool loaded = tb::test::runMessagesUntil ([&]
                                                        {
                                                            if (const auto* r = kept.first (Type::request); r != nullptr && ! answered)
                                                            {
                                                                link->send ({Type::resource, {text (keptId), r->fields.at (1), "text/html", page}});
                                                                answered = true;
                                                            }
                                                            return kept.first (Type::loaded) != nullptr || link->failure().has_value(); },
                                                        30000);

        EXPECT_TRUE (loaded);
        EXPECT_FALSE (link->failure().has_value()) << link->failure()->detail;
        EXPECT_NE (kept.first (Type::loaded), nullptr);
        EXPECT_EQ (kill (link->processId(), 0), 0) << "the helper ended";

        link->removeView (keptId);
        link->removeView (thirdId);
        keptWindow.destroy();
        thirdWindow.destroy();
    }

    unsetenv ("G_DEBUG");
    xcb_disconnect (xcb);
}

TEST (HelperProgram, APageReachesNothingOutsideItsOwnScheme)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display";

    // A listener on this machine that the page tries every way a script can: a connection that
    // arrives at it is a request the helper let through.
    const int listener = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE (listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (listen (listener, 8), 0);
    socklen_t length = sizeof (address);
    getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
    const auto origin = "127.0.0.1:" + std::to_string (ntohs (address.sin_port));

    // No content security policy here: what stops the page is the helper's own refusal. A try
    // that neither succeeds nor fails in 3 s (a request waiting on the listener) says so.
    const std::string page = "<!doctype html><meta charset=utf-8><body><script>"
                             "var o='"
                           + origin + "',t=[];"
                                      "t.push(fetch('http://'+o+'/fetch').then(function(){return 'fetch answered'},function(){return 'fetch refused'}));"
                                      "t.push(new Promise(function(r){var x=new XMLHttpRequest();x.onload=function(){r('xhr answered')};"
                                      "x.onerror=function(){r('xhr refused')};x.open('GET','http://'+o+'/xhr');x.send();}));"
                                      "t.push(new Promise(function(r){try{var w=new WebSocket('ws://'+o+'/ws');w.onopen=function(){r('socket open')};"
                                      "w.onerror=function(){r('socket refused')};}catch(e){r('socket refused')}}));"
                                      "t.push(new Promise(function(r){var i=new Image();i.onload=function(){r('image answered')};"
                                      "i.onerror=function(){r('image refused')};i.src='http://'+o+'/image';}));"
                                      "t=t.map(function(p,i){return Promise.race([p,new Promise(function(r){setTimeout(function(){r('no answer '+i)},3000)})]);});"
                                      "Promise.all(t).then(function(a){window.__JUCE__.backend.emitEvent('tried',a.join(','));});"
                                      "</script></body>";

    auto* xcb = xcb_connect (nullptr, nullptr);
    ASSERT_EQ (xcb_connection_has_error (xcb), 0);
    const auto program = tb::helperBeside (juce::File::getSpecialLocation (juce::File::currentExecutableFile));

    {
        auto link = std::make_shared<tb::HelperLink> (program);
        ViewRecord view;
        const auto id = link->addView (view);
        HostWindow window (xcb);
        link->send ({Type::open, {text (id), text (window.id), "0", "0", "400", "200", "1B1B1B", "1"}});
        link->send ({Type::show, {text (id)}});
        link->send ({Type::load, {text (id)}});

        bool answered = false;
        const bool tried = tb::test::runMessagesUntil ([&]
                                                       {
                                                           if (const auto* r = view.first (Type::request); r != nullptr && ! answered)
                                                           {
                                                               link->send ({Type::resource, {text (id), r->fields.at (1), "text/html", page}});
                                                               answered = true;
                                                           }
                                                           return view.first (Type::event) != nullptr || link->failure().has_value(); },
                                                       30000);

        ASSERT_TRUE (tried) << "the page never said what it tried";
        const auto said = view.first (Type::event)->fields.at (1);
        EXPECT_EQ (said, R"({"eventId":"tried","payload":"fetch refused,xhr refused,socket refused,image refused"})");

        // Nothing reached the listener, then or a moment later.
        tb::test::runMessagesFor (500);
        pollfd pending{listener, POLLIN, 0};
        EXPECT_EQ (poll (&pending, 1, 0), 0) << "a connection arrived from the page";

        link->removeView (id);
        window.destroy();
    }

    ::close (listener);
    xcb_disconnect (xcb);
}

TEST (HelperProgram, AHelperEndedWhileItsFilesAreWrittenLeavesNoneBehind)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display";

    const auto program = tb::helperBeside (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    const auto temp = juce::File::createTempFile ("varello-helper-temp");
    ASSERT_TRUE (temp.createDirectory());
    const char* hostTemp = std::getenv ("TMPDIR");
    const std::string restore = hostTemp != nullptr ? hostTemp : "";
    setenv ("TMPDIR", temp.getFullPathName().toRawUTF8(), 1);

    const auto written = [&]
    { return temp.findChildFiles (juce::File::findFiles, true); };
    const auto left = [&]
    {
        juce::StringArray names;
        for (const auto& f : temp.findChildFiles (juce::File::findFilesAndDirectories, true))
            names.add (f.getRelativePathFrom (temp));
        return names;
    };

    // The helper is held still the moment its web engine has a file open, and then ended as a user
    // can end it: the editor closed (the helper is killed, as one that does not read is), or the
    // helper crashing by itself.
    for (const bool closed : {true, false})
    {
        SCOPED_TRACE (closed ? "editor closed" : "helper crashed");
        bool caught = false;

        // Its files exist for a few milliseconds; an attempt that misses them tries again.
        for (int attempt = 0; attempt < 10 && ! caught; ++attempt)
        {
            auto link = std::make_shared<tb::HelperLink> (program);
            ASSERT_FALSE (link->failure().has_value()) << link->failure()->detail;
            const auto pid = link->processId();

            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (5);
            while (written().isEmpty() && std::chrono::steady_clock::now() < until && kill (pid, 0) == 0)
                usleep (100);
            kill (pid, SIGSTOP);
            caught = ! written().isEmpty();

            if (! closed)
            {
                kill (pid, SIGKILL);
                tb::test::runMessagesUntil ([&]
                                            { return link->failure().has_value(); },
                                            5000);
                EXPECT_TRUE (link->failure().has_value());
            }
            link.reset();

            // One that took longer to die is reaped later, and its files go then.
            tb::test::runMessagesUntil ([&]
                                        { return left().isEmpty(); },
                                        5000);
            EXPECT_TRUE (left().isEmpty()) << left().joinIntoString (", ");
        }

        EXPECT_TRUE (caught) << "the helper was never held while it had a file open";
    }

    if (restore.empty())
        unsetenv ("TMPDIR");
    else
        setenv ("TMPDIR", restore.c_str(), 1);
    temp.deleteRecursively();
}
