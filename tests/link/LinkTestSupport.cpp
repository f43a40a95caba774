#include "LinkTestSupport.h"

#include "oversampling/FileSharedStore.h"

#include <juce_events/juce_events.h>


namespace tb::test
{
TempFolder::TempFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("varello-link-" + juce::Uuid().toString()))
{
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

std::ostream& operator<< (std::ostream& out, const StoreValues& values)
{
    return out << "{live " << values.live << ", render " << values.render << ", serial " << values.serial << "}";
}

std::string storeText (int serial, int live, int render)
{
    return "osGlobalSerial=" + std::to_string (serial) + "\nosGlobalLive=" + std::to_string (live)
        + "\nosGlobalRender=" + std::to_string (render) + "\n";
}

void writeStoreText (const juce::File& folder, std::string_view text)
{
    folder.createDirectory();
    folder.getChildFile (FileSharedStore::kFileName).replaceWithData (text.data(), text.size());
}

std::optional<StoreValues> readStore (const juce::File& folder)
{
    StoreValues values;
    FileSharedStore store (folder);
    if (! store.read (values.live, values.render, values.serial))
        return std::nullopt;
    return values;
}

} // namespace tb::test
