/*
 * Picks the next serial for a publication and the per-user store for each platform: system
 * preferences on macOS, a file store in its default folder elsewhere.
 */
#include "SharedStore.h"

#include "FileSharedStore.h"

#include <algorithm>
#include <limits>

namespace tb
{
int SharedStore::nextSerial (int lastSerial, std::optional<int> storedSerial) noexcept
{
    // With nothing stored, the last serial counts alone; for example, lastSerial 5 and stored 9
    // give 10, and lastSerial 5 with nothing stored gives 6.
    const int newest = std::max (lastSerial, storedSerial.value_or (lastSerial));
    return newest == std::numeric_limits<int>::max() ? 1 : newest + 1;
}

std::unique_ptr<SharedStore> SharedStore::forCurrentUser()
{
#if JUCE_MAC
    return makePreferencesStore();
#else
    return std::make_unique<FileSharedStore> (FileSharedStore::defaultFolder());
#endif
}
} // namespace tb
