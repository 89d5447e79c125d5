// A clean windowing layer for each test: no windows, classes or templates; message boxes and
// file dialogs answered by the test.
#pragma once

#include <gtest/gtest.h>

#include "platform/ui/test_hooks.h"
#include "platform/ui/ui.h"

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        uitest::Reset();
        uitest::Install();
    }
    void TearDown() override { uitest::Reset(); }
};
