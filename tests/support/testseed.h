// A seed of the running test's own name, so that the suite's seeded runs are the same every
// time (the long runs of the scripts draw theirs).
#pragma once

#include <gtest/gtest.h>

#include <QtGlobal>
#include <string>

namespace hltest {

inline quint64 seedOfTestName() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = test ? std::string(test->test_suite_name()) + '.' + test->name() : std::string();
    quint64 h = 1469598103934665603ull;
    for (const unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    return h % 1000000000ull;
}

}  // namespace hltest
