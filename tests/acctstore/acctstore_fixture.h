// Every acctstore test runs against its own data directory: MSGRELAY_HOME points at a fresh
// temporary directory and the three directory overrides are cleared.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/test_support.h"

namespace msgrelay::testing {

class AcctstoreTest : public ::testing::Test {
protected:
    const std::string& Home() const { return home_.Path(); }

    TempDir home_;

private:
    ScopedEnv homeEnv_{"MSGRELAY_HOME", home_.Path()};
    ScopedEnv privateEnv_{"MSGRELAY_PRIVATE_DIR", std::nullopt};
    ScopedEnv logEnv_{"MSGRELAY_LOG_DIR", std::nullopt};
    ScopedEnv debugLogEnv_{"MSGRELAY_DEBUG_LOG_DIR", std::nullopt};
};

}  // namespace msgrelay::testing
