// A clean windowing layer for each test: no windows, classes or templates; message boxes and
// file dialogs answered by the test. Whatever a test asks of the layer is supported unless the
// test takes the reports itself.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/testing/ui_testing.h"
#include "platform/ui/ui.h"

// The instance the tests hand to the calls that take one.
inline const HINSTANCE TEST_INSTANCE(1);

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uitest::Reset();
        uitest::Install();
    }
    void TearDown() override {
        EXPECT_EQ(uitest::TakeUnsupportedReports(), std::vector<std::string>());
        uitest::Reset();
    }
};
