// A fresh core for each test: catalogue selection, both buffers allocated and cleared, the
// geometry of the selected type set.
#pragma once

#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_buffer.h"

class CoreTest : public ::testing::Test {
  protected:
    void SetUp() override { SelectType(0); }
    void TearDown() override {
        ResetFuseBuffers();
        ResetCatalogue();
    }
    // Starts a blank map of type `index` as start-up does.
    void SelectType(int index) {
        ResetFuseBuffers();
        ResetCatalogue();
        manufacturers[0].selectedType = static_cast<int16_t>(index);
        ASSERT_TRUE(AllocateFuseBuffer());
        ASSERT_TRUE(AllocateReadBackBuffer());
        ClearBuffers();
        SetGeometry();
    }
};
