// The plug-in's side of the web-view helper, against stand-in helpers that fail to start in each
// way a user's machine can make them fail. No display is needed: nothing here gets as far as a page.

#include "../support/MessageLoop.h"
#include "editor/HelperLink.h"
#include "editor/HelperPageView.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>

namespace
{
using Kind = tb::HelperFailure::Kind;

// A process of the same user that must outlive whatever a failed helper makes the link do.
struct Canary
{
    pid_t pid = fork();

    Canary()
    {
        if (pid == 0)
        {
            pause();
            _exit (0);
        }
    }

    ~Canary()
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    bool alive() const { return waitpid (pid, nullptr, WNOHANG) == 0 && kill (pid, 0) == 0; }
};

// The wire frame of "ready", as a shell's printf writes it.
constexpr const char* kReady = "printf '\\005\\000\\000\\000\\100\\000\\000\\000\\000' >&3";

struct Fault
{
    const char* what;
    std::string script; // empty: no program at all
    bool executable;
    std::optional<Kind> failure; // none: the helper is up and stays up until closed
    const char* detail;
};

juce::File writeHelper (const juce::File& folder, const Fault& fault)
{
    auto file = folder.getChildFile ("varello-webview");
    file.deleteFile();

    if (! fault.script.empty())
    {
        file.replaceWithText ("#!/bin/sh\n" + fault.script + "\n", false, false, "\n");
        file.setExecutePermission (fault.executable);
    }

    return file;
}

bool processGone (int pid)
{
    return pid <= 0 || (kill (pid, 0) != 0 && errno == ESRCH);
}

// Captures what the plug-in writes to stderr.
struct StderrCapture
{
    std::ostringstream text;
    std::streambuf* old = std::cerr.rdbuf (text.rdbuf());
    ~StderrCapture() { std::cerr.rdbuf (old); }
};
} // namespace

TEST (HelperLaunch, EachFaultIsReportedOnceAndHarmsNoOtherProcess)
{
    const Fault faults[] = {
        {"helper missing", "", false, Kind::noHelper, "is missing"},
        {"not executable", "exit 0", false, Kind::noHelper, "cannot be run"},
        {"web engine missing (the loader's exit)", "exit 127", true, Kind::noEngine, "WebKitGTK 4.1 could not be loaded"},
        {"exits at once", "exit 0", true, Kind::noHelper, "ended while starting (status 0)"},
        {"killed while starting", "kill -9 $$", true, Kind::noHelper, "ended while starting (signal 9)"},
        {"no display", "printf '\\020\\000\\000\\000\\101\\007\\000\\000\\000display\\000\\000\\000\\000' >&3; exit 1", true, Kind::noDisplay, "no display could be opened"},
        {"garbled output", "printf 'garbage' >&3; exec sleep 30", true, Kind::noHelper, "ended while starting (signal 9)"},
        {"up, then ignores SIGTERM and its closed socket", std::string ("trap '' TERM; ") + kReady + "; exec sleep 30", true, std::nullopt, ""},
        {"never says it is up, ignores SIGTERM", "trap '' TERM; exec sleep 30", true, std::nullopt, ""},
    };

    const juce::TemporaryFile folderFile;
    const auto folder = folderFile.getFile();
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& fault : faults)
    {
        SCOPED_TRACE (fault.what);
        const Canary canary;
        const StderrCapture capture;
        const auto program = writeHelper (folder, fault);

        auto link = std::make_shared<tb::HelperLink> (program);
        auto view = tb::makeHelperPageView ({"tbparam", {}, {}, {}}, link);
        tb::test::runMessagesUntil ([&]
                                    { return link->failure().has_value(); },
                                    fault.failure ? 10000 : 1500);

        if (fault.failure.has_value())
        {
            ASSERT_TRUE (link->failure().has_value());
            EXPECT_EQ (link->failure()->kind, *fault.failure);
            EXPECT_NE (link->failure()->detail.find (fault.detail), std::string::npos) << link->failure()->detail;

            // The window says it, and stderr has its one line.
            const auto lines = tb::unavailableLines (*view);
            ASSERT_EQ (lines.size(), 2);
            EXPECT_EQ (lines[0], "The VARELLO editor needs WebKitGTK 4.1.");
            EXPECT_EQ (tb::unavailableText (*link->failure()).second, lines[1]);
        }
        else
        {
            EXPECT_FALSE (link->failure().has_value());
            EXPECT_TRUE (tb::unavailableLines (*view).isEmpty());
        }

        // Closing never waits on the helper: one that does not go when its socket closes is killed.
        const int pid = link->processId();
        const auto closing = std::chrono::steady_clock::now();
        view.reset();
        link.reset();
        const auto closeMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - closing).count();
        std::cout << "  " << fault.what << ": closed in " << closeMs << " ms\n";

        EXPECT_TRUE (processGone (pid)) << "helper " << pid << " still there";
        EXPECT_TRUE (canary.alive());

        const auto written = juce::String (capture.text.str());
        const auto lineCount = juce::StringArray::fromLines (written.trim()).size();
        if (fault.failure.has_value())
        {
            EXPECT_EQ (lineCount, 1) << written;
            EXPECT_TRUE (written.startsWith ("TAMBRELL: editor unavailable (")) << written;
        }
        else
        {
            EXPECT_TRUE (written.isEmpty()) << written;
        }
    }

    folder.deleteRecursively();
}
