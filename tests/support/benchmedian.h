#pragma once
// A console reporter that also keeps the median of each benchmark's repetitions, so a
// benchmark program can print one figure per case at its end.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace hltest {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> medians;
};

}  // namespace hltest
