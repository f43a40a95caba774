#pragma once

#include "BridgeScripts.h"

#include <map>
#include <string>
#include <vector>

namespace tb::bridge
{
// What the editor page shows of each parameter, as the text of the setParam call that last told
// it or of the value the page itself last reported. The editor compares the parameters with it
// on every tick and sends only what differs, so the page follows a change made anywhere else
// (host automation, the host's own controls, a restored state) within one tick, and a value the
// page has just reported is not sent back to it.
class PageValues
{
public:
    // A full sync with these entries was sent: the page shows all of them.
    void told (const std::vector<SyncEntry>& entries);

    // The page reported a gesture on `key`; `now` are the parameters' entries after it was
    // applied, whose value for the key the page is taken to show.
    void reported (const juce::String& key, const std::vector<SyncEntry>& now);

    // The entries of `now` the page does not show yet; from here on it is taken to show them.
    std::vector<SyncEntry> changes (const std::vector<SyncEntry>& now);

    // Forget everything: a new page shows nothing until its first sync.
    void clear() { shown.clear(); }

private:
    std::map<std::string, juce::String> shown;
};
} // namespace tb::bridge
