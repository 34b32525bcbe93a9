// The one line each benchmark prints per ratio it measured, which
// scripts/bench gathers from every program into one table:
//   ratio|<what is measured>|<its baseline>|<value>|<target, or empty>
// A program may print a ratio several times, one line a paired measurement;
// the table shows their median.
#pragma once

#include <cstdio>
#include <string>

namespace oxel::bench {

inline void PrintRatio(const std::string& subject, const std::string& baseline, double value,
                       const std::string& target = "") {
    std::printf("ratio|%s|%s|%.3f|%s\n", subject.c_str(), baseline.c_str(), value, target.c_str());
    std::fflush(stdout);
}

}  // namespace oxel::bench
