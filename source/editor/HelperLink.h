#pragma once

#include "HelperFailure.h"
#include "HelperWire.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tb
{
// The running helper program of this plug-in binary and the views it shows for this process's
// editors (Linux). One helper serves every view, so a second editor shares its web engine with
// the first. The link lives while a view holds it; the last one gone ends the helper.
//
// The host never waits on the helper: a thread of the link's own reads and writes its socket, and
// what arrives reaches the views on the message thread. Message thread, but for that thread.
class HelperLink : private juce::AsyncUpdater
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;
        virtual void received (const wire::Message& message) = 0;
        virtual void failed (const HelperFailure& failure) = 0;
    };

    // The link views join; a link whose helper failed is not joined again, so that opening a
    // window again tries again.
    static std::shared_ptr<HelperLink> acquire();

    // Starts `program`; a link that cannot start has failed at once.
    explicit HelperLink (const juce::File& program);

    // Ends the helper: its socket is closed, which ends it by itself; one that is still there
    // after kQuitGraceMs is killed. Returns within about 0.1 s whatever the helper does.
    ~HelperLink() override;

    long long addView (Client& client);
    void removeView (long long id);

    void send (const wire::Message& message);

    const std::optional<HelperFailure>& failure() const noexcept { return failed; }
    int processId() const noexcept { return pid; }

    static constexpr int kQuitGraceMs = 50;
    // What may wait for a helper that does not read: far more than a page and its scripts. Past
    // it the helper is taken for gone.
    static constexpr std::size_t kMaxOutboxBytes = 32u << 20;

private:
    void start (const juce::File& program);
    void run();
    void handleAsyncUpdate() override;
    void fail (HelperFailure failure);

    int pid = -1;
    int socketFd = -1;
    int wakeFd = -1;
    int stderrFd = -1; // the helper's stderr, read by the thread
    std::string tempFolder; // the helper's TMPDIR, removed once it has ended
    std::thread io;

    std::atomic<bool> stopping{false};
    std::mutex lock; // guards what the thread and the message thread share below
    std::string outbox;
    std::vector<wire::Message> inbox;
    bool helperGone = false;
    int exitStatus = 0;
    bool reaped = false;
    // What the helper said on stderr while starting: the host's to see once it is up, and never
    // seen when it does not start (the loader's complaint is what the one line says in words).
    std::string startStderr;
    static constexpr std::size_t kMaxStartStderrBytes = 4096;

    // Message thread.
    bool ready = false;
    std::optional<HelperFailure> failed;
    std::map<long long, Client*> clients;
    long long lastViewId = 0;

    JUCE_DECLARE_NON_COPYABLE (HelperLink)
};
} // namespace tb
