#include "SharedStore.h"

#if JUCE_MAC

#include <CoreFoundation/CoreFoundation.h>

#include <string_view>

namespace tb
{
namespace
{
    // CFSTR needs literals; the asserts keep them equal to the names the other platforms use.
    const CFStringRef appId = CFSTR ("com.tambrell.suite");
    const CFStringRef serialKey = CFSTR ("osGlobalSerial");
    const CFStringRef liveKey = CFSTR ("osGlobalLive");
    const CFStringRef renderKey = CFSTR ("osGlobalRender");
    static_assert (std::string_view (SharedStore::kDomain) == "com.tambrell.suite");
    static_assert (std::string_view (SharedStore::kSerialKey) == "osGlobalSerial");
    static_assert (std::string_view (SharedStore::kLiveKey) == "osGlobalLive");
    static_assert (std::string_view (SharedStore::kRenderKey) == "osGlobalRender");

    // False unless the key holds a number that converts to an int exactly.
    bool copyInt (CFStringRef key, int& out)
    {
        const CFPropertyListRef value = CFPreferencesCopyAppValue (key, appId);
        if (value == nullptr)
            return false;

        const bool ok = CFGetTypeID (value) == CFNumberGetTypeID()
            && CFNumberGetValue (static_cast<CFNumberRef> (value), kCFNumberIntType, &out);
        CFRelease (value);
        return ok;
    }

    bool setInt (CFStringRef key, int value)
    {
        const CFNumberRef number = CFNumberCreate (kCFAllocatorDefault, kCFNumberIntType, &value);
        if (number == nullptr)
            return false;

        CFPreferencesSetAppValue (key, number, appId);
        CFRelease (number);
        return true;
    }

    // The current user's preferences for the application ID, any host. The preferences service
    // serialises single reads and writes; the inter-process lock makes "read the stored serial,
    // write the next one" atomic between our own writers.
    class PreferencesSharedStore final : public SharedStore
    {
    public:
        bool read (int& live, int& render, int& serial) override
        {
            CFPreferencesAppSynchronize (appId);
            return copyInt (serialKey, serial) && copyInt (liveKey, live) && copyInt (renderKey, render);
        }

        Written write (int live, int render, int lastSerial, Locking locking) override
        {
            const bool locked = lock.enter (kLockWaitMs);
            if (! locked && locking == Locking::required)
                return Written::busy();

            CFPreferencesAppSynchronize (appId);
            int stored = 0;
            const int serial = nextSerial (lastSerial, copyInt (serialKey, stored) ? std::optional<int> (stored) : std::nullopt);

            const bool set = setInt (liveKey, live) && setInt (renderKey, render) && setInt (serialKey, serial);
            const bool synchronised = set && CFPreferencesAppSynchronize (appId);

            if (locked)
                lock.exit();

            if (! synchronised)
                return Written::failed (juce::String ("the preferences of ") + kDomain + " could not be saved");
            return Written::stored (serial);
        }

    private:
        juce::InterProcessLock lock{"com.tambrell.suite.osGlobal"};
    };
} // namespace

std::unique_ptr<SharedStore> SharedStore::makePreferencesStore()
{
    return std::make_unique<PreferencesSharedStore>();
}
} // namespace tb

#endif
