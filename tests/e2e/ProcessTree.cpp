/*
 * Inspects processes on Linux by parsing files under /proc. The stat file of each process or
 * thread gives its id, name, state, parent and CPU time; statm, smaps_rollup, cmdline and environ
 * give its memory, arguments and environment. processTree walks descendants on top of
 * allProcesses, and terminateOwnChildren uses allProcesses to find this program's direct children.
 * A process that has gone yields false, an empty list or 0 rather than an error.
 */
#include "ProcessTree.h"

#include <csignal>
#include <unistd.h>

namespace tb::e2e
{
namespace
{
    bool readStat (const juce::File& statFile, ProcessInfo& info)
    {
        const auto stat = statFile.loadFileAsString();
        const int open = stat.indexOfChar ('(');
        // The last ')' is used because the command name may itself contain parentheses or spaces.
        const int close = stat.lastIndexOfChar (')');

        if (open < 0 || close < open)
            return false;

        // After the name: state (field 3), parent (4), ..., utime (14), stime (15).
        const auto fields = juce::StringArray::fromTokens (stat.substring (close + 1).trim(), " ", {});

        // Index 12 (stime) is the highest one read. Field n of the stat line sits at index n - 3
        // here, so field 14 is fields[11].
        if (fields.size() < 13)
            return false;

        // The pid is the leading number before " (".
        info.pid = stat.getIntValue();
        info.name = stat.substring (open + 1, close);
        info.state = static_cast<char> (fields[0][0]);
        info.parent = fields[1].getIntValue();
        info.cpuTicks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
        return true;
    }

    // The NUL-separated strings of a /proc file such as cmdline or environ. Read to its end: such
    // a file reports a size of 0.
    juce::StringArray nulSeparated (const juce::File& file)
    {
        juce::MemoryBlock data;
        juce::StringArray parts;
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return parts;

        in.readIntoMemoryBlock (data);

        // Each string ends at a NUL. For "a\0b\0" the parts are "a" and "b".
        const auto* text = static_cast<const char*> (data.getData());
        const auto size = data.getSize();
        size_t start = 0;

        for (size_t i = 0; i < size; ++i)
        {
            if (text[i] == 0)
            {
                parts.add (juce::String::fromUTF8 (text + start, static_cast<int> (i - start)));
                start = i + 1;
            }
        }

        return parts;
    }
} // namespace

std::vector<ProcessInfo> allProcesses()
{
    std::vector<ProcessInfo> result;

    for (const auto& dir : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        // Only numeric directories are processes; entries such as "self" parse as 0 and are
        // skipped.
        if (dir.getFileName().getIntValue() <= 0)
            continue;

        ProcessInfo info;

        // A process that ends between the listing and the read has no readable stat and is left
        // out.
        if (readStat (dir.getChildFile ("stat"), info))
            result.push_back (info);
    }

    return result;
}

std::vector<ProcessInfo> processTree (int root)
{
    const auto all = allProcesses();
    std::vector<ProcessInfo> tree;

    // When no process has the root's id, the tree stays empty and the walk below adds nothing.
    for (const auto& p : all)
        if (p.pid == root)
            tree.push_back (p);

    // Breadth first: each pass adds the children of the processes already taken.
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto& p : all)
            if (p.parent == tree[i].pid)
                tree.push_back (p);

    return tree;
}

std::vector<ProcessInfo> threadsOf (int pid)
{
    std::vector<ProcessInfo> result;

    for (const auto& dir : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
    {
        ProcessInfo info;

        if (readStat (dir.getChildFile ("stat"), info))
            result.push_back (info);
    }

    return result;
}

bool stillRunning (const ProcessInfo& p)
{
    ProcessInfo now;
    // Comparing the name guards against the id having been given to another program since p was
    // taken.
    return readStat (juce::File ("/proc/" + juce::String (p.pid) + "/stat"), now) && now.name == p.name && now.state != 'Z';
}

long long residentKiB (int pid)
{
    // statm: total program size, then resident pages.
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/" + juce::String (pid) + "/statm").loadFileAsString(), " ", {});
    // The second field is in pages. With 4096-byte pages, 2500 pages give 10000 KiB.
    return fields.size() < 2 ? 0 : fields[1].getLargeIntValue() * static_cast<long long> (sysconf (_SC_PAGESIZE)) / 1024;
}

juce::String commandLineOf (int pid)
{
    return nulSeparated (juce::File ("/proc/" + juce::String (pid) + "/cmdline")).joinIntoString (" ");
}

bool environmentHas (int pid, const juce::String& entry)
{
    return nulSeparated (juce::File ("/proc/" + juce::String (pid) + "/environ")).contains (entry);
}

double ticksPerSecond()
{
    // Divide cpuTicks by this for seconds: 250 ticks at 100 per second are 2.5 s.
    return static_cast<double> (sysconf (_SC_CLK_TCK));
}

void terminateOwnChildren()
{
    const int self = static_cast<int> (getpid());

    // Only direct children get the signal; their own children are left to them. A failed kill is
    // ignored.
    for (const auto& p : allProcesses())
        if (p.parent == self)
            kill (static_cast<pid_t> (p.pid), SIGTERM);
}
long long proportionalKiB (int pid)
{
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/" + juce::String (pid) + "/smaps_rollup").loadFileAsString()))
        if (line.startsWith ("Pss:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return 0;
}
} // namespace tb::e2e
