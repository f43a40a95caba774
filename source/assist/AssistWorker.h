#pragma once

#include "assist/AssistEngine.h"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace tb
{
// Runs one analysis at a time on its own thread, so the host's message thread never waits for
// it. Message thread only, apart from the thread it starts.
class AssistEngine::Worker
{
public:
    Worker() = default;
    ~Worker();

    // Starts analysing the recording with the settings; a previous analysis is abandoned.
    void launch (Recording recording, const AssistSettings& settings);

    // Its result, once; nothing while it runs or after it was abandoned.
    std::optional<Result> collect();

    // The result of the analysis in progress is never collected; it stops at its next pass.
    void abandon() noexcept;

    // An analysis was launched and is neither collected nor abandoned.
    bool busy() const noexcept { return job != nullptr && ! job->stop.load (std::memory_order_relaxed); }

private:
    struct Job
    {
        Recording recording;
        AssistSettings settings;
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        Result result;
    };

    static void run (Job& job) noexcept;
    void join() noexcept;

    std::unique_ptr<Job> job;
    std::thread thread;
};
} // namespace tb
