#include "HelperLink.h"
#include "HelperEnvironment.h"

#if JUCE_LINUX || JUCE_BSD

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <utility>

extern char** environ;

namespace tb
{
namespace
{
    // The helper says it is ready as soon as its toolkit is up: long before the web engine starts.
    constexpr int kStartTimeoutMs = 15000;
    // Helper side of the socket, as the helper program expects it.
    constexpr int kHelperFd = 3;

    using Clock = std::chrono::steady_clock;

    // Waits for the child to end for at most `ms`, or until `stop` is set; true once it is reaped.
    bool reapWithin (int pid, int ms, int& status, const std::atomic<bool>* stop = nullptr)
    {
        const auto until = Clock::now() + std::chrono::milliseconds (ms);

        for (;;)
        {
            const auto r = waitpid (pid, &status, WNOHANG);
            if (r == pid || (r < 0 && errno == ECHILD))
                return true;
            if (Clock::now() >= until || (stop != nullptr && stop->load()))
                return false;
            usleep (2000);
        }
    }

    // A helper's temp folder: its own and its web engine's files, gone once it has ended.
    void removeTempFolder (const std::string& folder)
    {
        if (! folder.empty())
            juce::File (juce::CharPointer_UTF8 (folder.c_str())).deleteRecursively();
    }

    // Helpers that were killed but had not ended by the time their editor had to return: reaped
    // as they end, so that none is left behind as a zombie, and their temp folders removed then.
    // On a thread of its own, not a timer: JUCE's VST3 hosting on Linux can call a freed run loop
    // when one of a plug-in's messages is pending while the host deletes that plug-in's last
    // instance, which may come right after the last editor closed. Deleted with JUCE's other
    // singletons, before the plug-in's code can be unloaded.
    class Reaper final : public juce::DeletedAtShutdown
    {
    public:
        ~Reaper() override
        {
            {
                const std::scoped_lock guard (lock);
                stopping = true;
            }
            wake.notify_all();

            if (thread.joinable())
                thread.join();

            // Every one was killed. Shutting down, nothing waits for them: one that has not gone
            // this instant is left to the system, which reaps it with this process.
            for (const auto& h : helpers)
            {
                waitpid (h.pid, nullptr, WNOHANG);
                removeTempFolder (h.tempFolder);
            }

            clearSingletonInstance();
        }

        void adopt (int pid, std::string tempFolder)
        {
            {
                const std::scoped_lock guard (lock);
                helpers.push_back ({pid, std::move (tempFolder)});

                if (! thread.joinable())
                    thread = std::thread ([this] { run(); });
            }
            wake.notify_all();
        }

        JUCE_DECLARE_SINGLETON_INLINE (Reaper, false)

    private:
        void run()
        {
            std::unique_lock guard (lock);

            while (! stopping)
            {
                helpers.erase (std::remove_if (helpers.begin(), helpers.end(), [] (const Killed& h)
                                               {
                                                   const auto r = waitpid (h.pid, nullptr, WNOHANG);
                                                   const bool gone = r == h.pid || (r < 0 && errno == ECHILD);
                                                   if (gone)
                                                       removeTempFolder (h.tempFolder);
                                                   return gone; }),
                               helpers.end());

                if (helpers.empty())
                    wake.wait (guard, [this] { return stopping || ! helpers.empty(); });
                else
                    wake.wait_for (guard, std::chrono::milliseconds (kReapIntervalMs), [this] { return stopping; });
            }
        }

        static constexpr int kReapIntervalMs = 20;

        std::mutex lock;
        std::condition_variable wake;
        struct Killed
        {
            int pid;
            std::string tempFolder;
        };

        std::vector<Killed> helpers;
        bool stopping = false;
        std::thread thread;
    };

    // The file this code was loaded from, as the system has it: for the Standalone the program's
    // own file however it was started (by name from PATH, from another folder, through a link);
    // for a plug-in its binary inside the bundle. Links are resolved, so the helper is looked
    // for beside the real file.
    juce::File ownBinary()
    {
        static const char marker = 0;
        Dl_info own{}, program{};
        const bool found = dladdr (&marker, &own) != 0 && own.dli_fname != nullptr;
        const bool inProgram = dladdr (reinterpret_cast<const void*> (getauxval (AT_PHDR)), &program) != 0
                            && found && own.dli_fbase == program.dli_fbase;
        // A program's own name in the loader's list is what it was started as (argv[0]).
        const char* path = found && ! inProgram ? own.dli_fname : "/proc/self/exe";

        char resolved[PATH_MAX];
        if (realpath (path, resolved) != nullptr)
            return juce::File (juce::CharPointer_UTF8 (resolved));

        return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    }

    // A folder of the helper's own for its temp files and its web engine's, made before it starts:
    // a helper ended at any moment (killed while the engine writes, or crashed) leaves its files
    // there, and the folder goes once the helper is reaped; a helper that ends by itself removes
    // it. Empty if none could be made.
    std::string makeTempFolder (const juce::String& name)
    {
        const char* system = std::getenv ("TMPDIR");
        std::string base = system != nullptr && system[0] == '/' && juce::File (juce::CharPointer_UTF8 (system)).isDirectory() ? system : "/tmp";
        std::string pattern = base + "/" + name.toStdString() + "-XXXXXX";
        return mkdtemp (pattern.data()) != nullptr ? pattern : std::string();
    }

    std::weak_ptr<HelperLink>& currentLink()
    {
        static std::weak_ptr<HelperLink> link;
        return link;
    }
} // namespace

std::shared_ptr<HelperLink> HelperLink::acquire()
{
    auto& current = currentLink();

    if (auto link = current.lock(); link != nullptr && ! link->failure().has_value())
        return link;

    auto link = std::make_shared<HelperLink> (helperBeside (ownBinary()));
    current = link;
    return link;
}

HelperLink::HelperLink (const juce::File& program)
{
    start (program);
}

void HelperLink::start (const juce::File& program)
{
    const auto path = program.getFullPathName().toStdString();

    if (! program.existsAsFile())
        return fail ({HelperFailure::Kind::noHelper, path + " is missing"});
    if (access (path.c_str(), X_OK) != 0)
        return fail ({HelperFailure::Kind::noHelper, path + " cannot be run (" + std::string (std::strerror (errno)) + ")"});

    // The thread's poll is woken through this; without it nothing could stop the thread.
    wakeFd = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    int pair[2];
    if (wakeFd < 0 || socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return fail ({HelperFailure::Kind::noHelper, "no socket for " + path});

    // The helper's end is moved above the descriptors it is given, so that placing it cannot
    // overwrite another; the copy placed for the child loses close-on-exec there.
    const int childEnd = fcntl (pair[1], F_DUPFD_CLOEXEC, 10);
    ::close (pair[1]);
    socketFd = pair[0];
    fcntl (socketFd, F_SETFL, fcntl (socketFd, F_GETFL) | O_NONBLOCK);

    // The helper's stderr comes here: what the loader says of a library it cannot load stays out
    // of the host's output, where the plug-in's one line says it in words.
    int errors[2] = {-1, -1};
    int childErrors = -1;
    if (pipe2 (errors, O_CLOEXEC) == 0)
    {
        childErrors = fcntl (errors[1], F_DUPFD_CLOEXEC, 10);
        ::close (errors[1]);
        stderrFd = errors[0];
        fcntl (stderrFd, F_SETFL, fcntl (stderrFd, F_GETFL) | O_NONBLOCK);
    }

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    posix_spawn_file_actions_addopen (&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&files, childEnd, kHelperFd);
    if (childErrors >= 0)
        posix_spawn_file_actions_adddup2 (&files, childErrors, 2);

    // The host's signal mask and handlers are not the helper's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The helper removes its temp folder when it ends by itself (the host gone included), so it is
    // told which folder is its own.
    tempFolder = makeTempFolder (program.getFileName());
    const auto display = displayName (std::getenv ("DISPLAY"));
    char* argv[] = {const_cast<char*> (path.c_str()), const_cast<char*> (display.c_str()),
                    tempFolder.empty() ? nullptr : tempFolder.data(), nullptr};

    const auto environment = helperEnvironment (environ, tempFolder);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back (const_cast<char*> (entry.c_str()));
    envp.push_back (nullptr);

    pid_t child = -1;
    const int error = posix_spawn (&child, path.c_str(), &files, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy (&files);
    posix_spawnattr_destroy (&attributes);
    ::close (childEnd);
    if (childErrors >= 0)
        ::close (childErrors);

    if (error != 0 || child <= 0)
    {
        ::close (socketFd);
        socketFd = -1;
        if (stderrFd >= 0)
            ::close (stderrFd);
        stderrFd = -1;
        removeTempFolder (std::exchange (tempFolder, {}));
        return fail ({HelperFailure::Kind::noHelper, path + " cannot be run (" + std::string (std::strerror (error)) + ")"});
    }

    pid = child;
    io = std::thread ([this]
                      { run(); });
}

HelperLink::~HelperLink()
{
    if (io.joinable())
    {
        stopping = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto w = ::write (wakeFd, &one, sizeof (one));
        io.join();
    }

    cancelPendingUpdate();

    // A closed socket ends the helper; one that does not end is killed, by its own id only.
    for (const int fd : {socketFd, wakeFd, stderrFd})
        if (fd >= 0)
            ::close (fd);

    bool gone = pid <= 0 || reaped;
    if (! gone)
    {
        int status = 0;
        gone = reapWithin (pid, kQuitGraceMs, status);
        if (! gone)
        {
            kill (pid, SIGKILL);
            gone = reapWithin (pid, kQuitGraceMs, status);
        }
    }

    if (gone)
        removeTempFolder (tempFolder);
    else
        Reaper::getInstance()->adopt (pid, tempFolder);
}

long long HelperLink::addView (Client& client)
{
    // Ids stay within what the helper takes; after the last one they start again at 1.
    do
        lastViewId = lastViewId % wire::kMaxViewId + 1;
    while (clients.count (lastViewId) != 0);

    const auto id = lastViewId;
    clients[id] = &client;
    return id;
}

void HelperLink::removeView (long long id)
{
    if (clients.erase (id) != 0 && ! failed.has_value())
        send ({wire::Type::close, {std::to_string (id)}});
}

void HelperLink::send (const wire::Message& message)
{
    if (failed.has_value() || socketFd < 0)
        return;

    bool overflowing = false;
    {
        const std::scoped_lock guard (lock);
        outbox += wire::encode (message);
        overflowing = outbox.size() > kMaxOutboxBytes;
    }

    if (overflowing)
    {
        // It has stopped reading: hung, or stopped by someone. It is not waited for.
        kill (pid, SIGKILL);
        return fail ({HelperFailure::Kind::ended, std::string (kHelperProgramName) + " stopped reading its messages"});
    }

    const std::uint64_t one = 1;
    [[maybe_unused]] const auto w = ::write (wakeFd, &one, sizeof (one));
}

void HelperLink::fail (HelperFailure failure)
{
    if (failed.has_value())
        return;

    failed = std::move (failure);

    // A client may let go of the link from inside its own call.
    const auto toTell = clients;
    for (const auto& [id, client] : toTell)
        if (clients.count (id) != 0)
            client->failed (*failed);
}

void HelperLink::run()
{
    wire::Reader reader;
    std::vector<char> bytes (1 << 16);
    bool sawReady = false;
    const auto started = Clock::now();

    for (;;)
    {
        if (stopping)
            return;

        bool wantWrite = false;
        {
            const std::scoped_lock guard (lock);
            wantWrite = ! outbox.empty();
        }

        pollfd fds[3] = {{socketFd, static_cast<short> (POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                         {wakeFd, POLLIN, 0},
                         {stderrFd, POLLIN, 0}};
        const int timeoutMs = sawReady ? -1 : 200;
        bool helperEnded = false;

        // A link that can no longer wait on its helper cannot tell it from a helper that has gone.
        if (poll (fds, stderrFd >= 0 ? 3 : 2, timeoutMs) < 0)
        {
            if (errno != EINTR)
            {
                kill (pid, SIGKILL);
                helperEnded = true;
            }
            fds[0].revents = fds[1].revents = fds[2].revents = 0;
        }

        if ((fds[1].revents & POLLIN) != 0)
        {
            std::uint64_t n = 0;
            [[maybe_unused]] const auto r = ::read (wakeFd, &n, sizeof (n));
        }

        if (stderrFd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        {
            const auto n = ::read (stderrFd, bytes.data(), bytes.size());

            if (n > 0 && sawReady)
            {
                // Once up, what the helper and its toolkit say is the host's to see, as before.
                [[maybe_unused]] const auto w = ::write (2, bytes.data(), static_cast<std::size_t> (n));
            }
            else if (n > 0)
            {
                const std::scoped_lock guard (lock);
                startStderr.append (bytes.data(), std::min (static_cast<std::size_t> (n), kMaxStartStderrBytes - startStderr.size()));
            }
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            {
                ::close (stderrFd);
                stderrFd = -1;
            }
        }

        // A helper that never says it is up is not waited for for ever.
        if (! sawReady && Clock::now() - started > std::chrono::milliseconds (kStartTimeoutMs))
            kill (pid, SIGKILL);

        bool arrived = false;

        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        {
            const auto n = ::recv (socketFd, bytes.data(), bytes.size(), MSG_DONTWAIT);

            if (n > 0)
            {
                reader.append (bytes.data(), static_cast<std::size_t> (n));
                const std::scoped_lock guard (lock);

                while (auto m = reader.next())
                {
                    if (m->type == wire::Type::ready && ! sawReady)
                    {
                        // A helper that started says what it said while starting after all.
                        sawReady = true;
                        [[maybe_unused]] const auto w = ::write (2, startStderr.data(), startStderr.size());
                        startStderr.clear();
                    }
                    inbox.push_back (std::move (*m));
                    arrived = true;
                }
            }

            helperEnded = helperEnded || n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) || reader.broken();
        }

        if (! helperEnded && (fds[0].revents & POLLOUT) != 0)
        {
            const std::scoped_lock guard (lock);
            const auto n = ::send (socketFd, outbox.data(), outbox.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                outbox.erase (0, static_cast<std::size_t> (n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                helperEnded = true;
        }

        if (helperEnded)
        {
            // Its socket closed: it has ended or is ending. One that garbled its messages is ended.
            if (reader.broken())
                kill (pid, SIGKILL);

            // The editor closing meanwhile does not wait for this: its own close reaps the helper.
            int status = 0;
            const bool gone = reapWithin (pid, 1000, status, &stopping);

            const std::scoped_lock guard (lock);
            helperGone = true;
            reaped = gone;
            exitStatus = status;
            triggerAsyncUpdate();
            return;
        }

        if (arrived)
            triggerAsyncUpdate();
    }
}

void HelperLink::handleAsyncUpdate()
{
    std::vector<wire::Message> messages;
    bool gone = false;
    int status = 0;
    {
        const std::scoped_lock guard (lock);
        std::swap (messages, inbox);
        gone = helperGone;
        status = exitStatus;
    }

    for (const auto& m : messages)
    {
        if (failed.has_value())
            return;

        if (m.type == wire::Type::ready)
        {
            ready = true;
        }
        else if (m.type == wire::Type::failed)
        {
            const auto detail = m.fields.size() > 1 ? m.fields[1] : std::string();
            fail ({HelperFailure::Kind::noDisplay, "no display could be opened" + (detail.empty() ? std::string() : " at " + detail)});
        }
        else if (! m.fields.empty())
        {
            const auto id = wire::toViewId (m.fields[0]);
            const auto it = id ? clients.find (*id) : clients.end();

            if (it != clients.end())
                it->second->received (m);
        }
    }

    if (gone)
        fail (failureFromExit (status, ready));
}
} // namespace tb

#endif
