#include "assist/AssistWorker.h"

#include "assist/OptoAssist.h"

#include <system_error>

namespace tb
{
AssistEngine::Worker::~Worker()
{
    abandon();
    join();
}

void AssistEngine::Worker::run (Job& job) noexcept
{
    job.result = OptoAssist::analyse (job.recording.capture(), job.settings, &job.stop);
    job.done.store (true, std::memory_order_release);
}

void AssistEngine::Worker::join() noexcept
{
    if (thread.joinable())
        thread.join();
}

void AssistEngine::Worker::launch (Recording recording, const AssistSettings& settings)
{
    // An abandoned analysis stops at its next pass, long before a new run has recorded enough
    // to get here.
    abandon();
    join();

    job = std::make_unique<Job>();
    job->recording = std::move (recording);
    job->settings = settings;

    try
    {
        thread = std::thread ([target = job.get()]
                              { run (*target); });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: analyse here rather than not at all.
        run (*job);
    }
}

std::optional<AssistEngine::Result> AssistEngine::Worker::collect()
{
    if (! busy() || ! job->done.load (std::memory_order_acquire))
        return std::nullopt;

    join();
    auto result = job->result;
    job.reset();
    return result;
}

void AssistEngine::Worker::abandon() noexcept
{
    if (job != nullptr)
        job->stop.store (true, std::memory_order_relaxed);
}
} // namespace tb
