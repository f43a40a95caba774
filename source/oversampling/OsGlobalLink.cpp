#include "GlobalLink.h"

namespace tb
{
void ensureGlobalLink()
{
    // No cross-process link yet: the shared pair lives in this process only, at its defaults
    // until something in this process changes it.
}
} // namespace tb
