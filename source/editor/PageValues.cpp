/*
 * Keeps the text the page is taken to show for each key: a full sync or a gesture overwrites it,
 * and changes() returns and records only differing entries.
 */
#include "PageValues.h"

namespace tb::bridge
{
void PageValues::told (const std::vector<SyncEntry>& entries)
{
    for (const auto& e : entries)
        shown[e.key] = e.value;
}

void PageValues::reported (const juce::String& key, const std::vector<SyncEntry>& now)
{
    for (const auto& e : now)
        if (key == e.key)
            shown[e.key] = e.value;
}

std::vector<SyncEntry> PageValues::changes (const std::vector<SyncEntry>& now)
{
    std::vector<SyncEntry> changed;

    for (const auto& e : now)
    {
        // operator[] adds an empty text for a key never seen, so its first non-empty value counts
        // as a change.
        auto& value = shown[e.key];

        if (value != e.value)
        {
            value = e.value;
            changed.push_back (e);
        }
    }

    return changed;
}
} // namespace tb::bridge
