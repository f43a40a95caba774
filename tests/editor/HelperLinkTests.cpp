// The plug-in's side of the web-view helper, against stand-in helpers that fail to start in each
// way a user's machine can make them fail. No display is needed: nothing here gets as far as a page.

#include "../support/MessageLoop.h"
#include "editor/HelperLink.h"
#include "editor/HelperPageView.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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
    const char* firstLine; // what the window says first
};

constexpr const char* kLoaderSays = "echo \"$0: error while loading shared libraries: libwebkit2gtk-4.1.so.0: cannot open shared object file: No such file or directory\" >&2";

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

// Captures what reaches this process's stderr, from the plug-in or from a helper that inherited it.
struct StderrCapture
{
    juce::TemporaryFile file;
    int saved = -1;

    StderrCapture()
    {
        std::cerr.flush();
        saved = dup (2);
        const int fd = ::open (file.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2 (fd, 2);
        ::close (fd);
    }

    ~StderrCapture() { restore(); }

    void restore()
    {
        if (saved < 0)
            return;
        std::cerr.flush();
        dup2 (saved, 2);
        ::close (saved);
        saved = -1;
    }

    juce::String text()
    {
        restore();
        return file.getFile().loadFileAsString();
    }
};
} // namespace

TEST (HelperLaunch, EachFaultIsReportedOnceAndHarmsNoOtherProcess)
{
    const auto* engine = "The VARELLO editor needs WebKitGTK 4.1.";
    const auto* missing = "The VARELLO editor's program varello-webview is missing or cannot run.";
    const auto* starting = "The VARELLO editor stopped while starting.";
    const Fault faults[] = {
        {"helper missing", "", false, Kind::noHelper, "is missing", missing},
        {"not executable", "exit 0", false, Kind::noHelper, "cannot be run", missing},
        // What the loader writes stays out of the host's stderr: the one line says it.
        {"web engine missing (the loader's line and exit)", std::string (kLoaderSays) + "; exit 127", true, Kind::noEngine,
         "WebKitGTK 4.1 could not be loaded", engine},
        {"exits at once", "exit 0", true, Kind::crashed, "ended while starting (status 0)", starting},
        {"killed while starting", "kill -9 $$", true, Kind::crashed, "ended while starting (signal 9)", starting},
        {"crashes while starting", "kill -11 $$", true, Kind::crashed, "ended while starting (signal 11)", starting},
        {"no display", "printf '\\020\\000\\000\\000\\101\\007\\000\\000\\000display\\000\\000\\000\\000' >&3; exit 1", true, Kind::noDisplay,
         "no display could be opened", "The VARELLO editor found no X display to show on."},
        {"garbled output", "printf 'garbage' >&3; exec sleep 30", true, Kind::crashed, "ended while starting (signal 9)", starting},
        {"killed while open", std::string (kReady) + "; sleep 0.3; kill -9 $$", true, Kind::ended, "varello-webview ended (signal 9)",
         "The VARELLO editor stopped."},
        {"up, then ignores SIGTERM and its closed socket", std::string ("trap '' TERM; ") + kReady + "; exec sleep 30", true, std::nullopt, "", ""},
        {"never says it is up, ignores SIGTERM", "trap '' TERM; exec sleep 30", true, std::nullopt, "", ""},
    };

    const juce::TemporaryFile folderFile;
    const auto folder = folderFile.getFile();
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& fault : faults)
    {
        SCOPED_TRACE (fault.what);
        const Canary canary;
        StderrCapture capture;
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
            EXPECT_EQ (lines[0], fault.firstLine);
            EXPECT_EQ (tb::unavailableText (*link->failure()).second, lines[1]);
        }
        else
        {
            EXPECT_FALSE (link->failure().has_value());
            EXPECT_TRUE (tb::unavailableLines (*view).isEmpty());
        }

        // Closing waits on the helper for a moment only: one that does not go when its socket
        // closes is killed.
        const int pid = link->processId();
        const auto closing = std::chrono::steady_clock::now();
        view.reset();
        link.reset();
        const auto closeMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - closing).count();
        const bool gone = tb::test::runMessagesUntil ([pid]
                                                      { return processGone (pid); },
                                                      3000);
        const auto goneMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - closing).count();
        std::cout << "  " << fault.what << ": closed in " << closeMs << " ms, helper gone after " << goneMs << " ms\n";

        EXPECT_TRUE (gone) << "helper " << pid << " still there";
        EXPECT_TRUE (canary.alive());

        const auto written = capture.text();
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
