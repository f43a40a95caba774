/*
 * Lets a test driver function run on a worker thread of a JUCE GUI application while the message
 * loop keeps running. It also gives that driver ways to reach the message thread: running a
 * function there and waiting, evaluating script in a live page view through a probe opened in
 * LiveViews, and polling a condition against a deadline. The driver and the application name sit
 * in a function-local static that runDriverApplication fills before JUCE's main creates the
 * application. initialise starts the worker, whose result is posted back as the return value
 * before quit. Before start-up the process can be pointed at a fresh temporary home folder, which
 * is deleted after main returns.
 */
#include "Driver.h"

#include "LivePageView.h"

#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>

namespace tb::e2e
{
namespace
{
    int toMilliseconds (double seconds)
    {
        // For example 5.0 s becomes 5000, the millisecond count WaitableEvent::wait takes.
        return juce::roundToInt (seconds * 1000.0);
    }
} // namespace

bool onMessageThread (std::function<void()> work, double limitSeconds)
{
    // On the message thread the work runs directly: posting it and waiting would block the very
    // loop that has to run it.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        work();
        return true;
    }

    // Shared so the event outlives this call when the wait times out and the posted work runs
    // later; true makes it manual-reset.
    auto done = std::make_shared<juce::WaitableEvent> (true);
    juce::MessageManager::callAsync ([done, w = std::move (work)]
                                     {
                                         w();
                                         done->signal(); });
    // On a timeout the posted work can still run afterwards, which is why it must not touch the
    // caller's stack then.
    return done->wait (toMilliseconds (limitSeconds));
}

juce::var evaluateIn (LiveViews& views, std::function<LivePageView*()> pick, const juce::String& expression, double limitSeconds)
{
    // The probe is opened before the script is posted, so an answer always has a probe to land in;
    // its id ties the reply to it.
    const auto probe = views.openProbe();
    juce::MessageManager::callAsync ([probe, pick = std::move (pick), expression]
                                     {
                                         // pick runs on the message thread; when it returns null
                                         // nothing is sent, so the wait below runs to its limit
                                         // and the result is void.
                                         if (auto* view = pick())
                                             view->probe (probe->id, expression); });

    const bool answered = probe->answered.wait (juce::roundToInt (limitSeconds * 1000.0));
    views.closeProbe (probe->id);
    // probe->value is used only when the answered event was signalled; otherwise the result is
    // void.
    return answered ? probe->value : juce::var();
}

juce::var probeJson (LiveViews& views, std::function<LivePageView*()> pick, const juce::String& expression, double limitSeconds)
{
    const auto text = evaluateIn (views, std::move (pick), expression, limitSeconds);
    // A value that is not a string, such as the void of a timeout, gives void instead of being
    // parsed.
    return text.isString() ? juce::JSON::parse (text.toString()) : juce::var();
}

bool waitUntil (const std::function<bool()>& condition, double limitSeconds)
{
    // The condition is tested before the deadline, so even a zero limit returns true when the
    // condition already holds.
    const double deadline = nowSeconds() + limitSeconds;

    while (! condition())
    {
        if (nowSeconds() > deadline)
            return false;

        // Polls every 20 ms; a 5 s limit allows about 250 checks.
        juce::Thread::sleep (20);
    }

    return true;
}

namespace
{
    struct DriverSetup
    {
        juce::String name;
        std::function<int()> driver;
    };

    DriverSetup& setup()
    {
        // Function-local static: runDriverApplication fills it before JUCE's main creates the
        // application, which reads its name and driver from here.
        static DriverSetup s;
        return s;
    }

    class DriverApplication final : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override { return setup().name; }
        const juce::String getApplicationVersion() override { return "1.0"; }
        bool moreThanOneInstanceAllowed() override { return true; }

        void initialise (const juce::String&) override
        {
            // The driver runs off the message thread, so it can block on its waits while the loop
            // keeps dispatching the work it posts.
            worker = std::thread ([this]
                                  {
                                      const int code = setup().driver();
                                      // The return value and quit are posted to the message thread
                                      // instead of being called from the worker.
                                      juce::MessageManager::callAsync ([this, code]
                                                                       {
                                                                           setApplicationReturnValue (code);
                                                                           quit();
                                                                       }); });
        }

        void shutdown() override
        {
            // The worker's last act is to post quit, so this join waits at most for that lambda to
            // return.
            if (worker.joinable())
                worker.join();
        }

        // The driver decides when the run ends.
        void systemRequestedQuit() override {}

    private:
        std::thread worker;
    };

    juce::JUCEApplicationBase* createDriverApplication()
    {
        return new DriverApplication();
    }

    // A home folder of the run's own, so that nothing reaches the user's settings (the GLOBAL
    // oversampling store) and every run starts with a fresh WebKit profile (data and caches go
    // below HOME and the XDG folders).
    juce::File makeOwnHome()
    {
        // getNonexistentChildFile picks a name not yet used in the temporary folder, so runs side
        // by side each get a folder of their own.
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("varello-e2e-home", {}, false);
        home.createDirectory();
        useHomeFolder (home);
        return home;
    }
} // namespace

void useHomeFolder (const juce::File& home)
{
    // The overwrite flag 1 replaces any HOME already set; processes started later inherit the new
    // value.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // For a home H, XDG_CONFIG_HOME becomes H/.config, XDG_CACHE_HOME becomes H/.cache and
    // XDG_DATA_HOME becomes H/.local/share.
    for (const auto& [variable, folder] : {std::pair ("XDG_CONFIG_HOME", ".config"), std::pair ("XDG_CACHE_HOME", ".cache"), std::pair ("XDG_DATA_HOME", ".local/share")})
        setenv (variable, home.getChildFile (folder).getFullPathName().toRawUTF8(), 1);
}

int runDriverApplication (int argc, char* argv[], const juce::String& name, std::function<int()> driver, HomeFolder homeFolder)
{
    // An inherited home is left as File(), which skips the removal at the end.
    const auto home = homeFolder == HomeFolder::inherited ? juce::File() : makeOwnHome();

    // Must be set before main, because main creates the application that reads it.
    setup() = {name, std::move (driver)};
    juce::JUCEApplicationBase::createInstance = &createDriverApplication;
    // Blocks until the message loop ends and returns the value the worker posted.
    const int result = juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));

    if (home != juce::File())
        home.deleteRecursively();

    return result;
}
} // namespace tb::e2e
