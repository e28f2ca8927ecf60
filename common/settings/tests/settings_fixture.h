/*
 * Base fixture for the settings tests: each test starts and ends with a cleared error state and
 * the Reporting program, uses ';' as list separator, and runs inside its own hltest::Sandbox.
 */
#pragma once
#include "common/runtime/errorhandling.h"
#include "common/runtime/phrasevariables.h"
#include "common/runtime/program.h"
#include "common/settings/globals.h"
#include "tests/support/seams.h"

#include <gtest/gtest.h>

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        hl::resetErrorState();
        hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
        hl::gListSeparator = QStringLiteral(";");
    }
    void TearDown() override {
        hl::setProgram(hl::profileFor(hl::Deliverable::Reporting));
        hl::resetErrorState();
    }
    hltest::Sandbox box;
};
