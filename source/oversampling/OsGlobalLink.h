#pragma once

namespace tb
{
// Makes sure the process-wide link that keeps OsRack::global() in step with the user's other
// processes exists, creating it on first use. Called by every processor's constructor.
void ensureGlobalLink();
} // namespace tb
