#pragma once
// The process's peak resident memory, for benchmarks that must show how much
// a render holds at its worst. Linux keeps the peak in /proc/self/status
// (VmHWM) and lets a process reset it through /proc/self/clear_refs; where
// neither exists the readings are -1.

#include <fstream>
#include <string>

namespace qo::bench {

/// A field of /proc/self/status in megabytes, -1 when it cannot be read.
inline double statusMegabytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0; // the kernel reports kB
    return -1.0;
}

/// Starts a new peak at the present resident size.
inline void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

/// Peak resident size since the last reset.
inline double peakMegabytes() { return statusMegabytes("VmHWM"); }

/// Resident size now.
inline double residentMegabytes() { return statusMegabytes("VmRSS"); }

} // namespace qo::bench
