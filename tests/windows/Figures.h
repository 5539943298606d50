// What the Windows integration programs share: a check that reports and counts a failure
// without stopping the run, and the percentiles of a set of measurements.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

namespace wintest {

inline int& failures()
{
    static int count = 0;
    return count;
}

// Prints "FAILED: what" and counts it when the condition does not hold; returns the condition.
inline bool check(bool condition, const char* what)
{
    if (!condition) {
        std::printf("FAILED: %s\n", what);
        std::fflush(stdout);
        ++failures();
    }
    return condition;
}

// The exit status of a program: 0 when every check held.
inline int verdict()
{
    std::printf(failures() == 0 ? "all checks passed\n" : "%d check(s) failed\n", failures());
    return failures() == 0 ? 0 : 1;
}

inline double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[at];
}

inline double mean(const std::vector<double>& values)
{
    return values.empty()
        ? 0
        : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

}  // namespace wintest
