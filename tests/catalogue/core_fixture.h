// A fresh core for each test: a selection and a fuse map of the selected type, cleared and with
// the type's geometry set, as start-up leaves them.
#pragma once

#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"

class CoreTest : public ::testing::Test {
  protected:
    void SetUp() override { SelectType(0); }
    // Starts a blank map of type `index` as start-up does.
    void SelectType(int index) {
        selection = Selection{};
        selection.SelectType(static_cast<int16_t>(index));
        map = FuseMap{};
        ASSERT_TRUE(AllocateBuffers(map));
        ClearBuffers(map);
        SetGeometry(map, selection);
    }

    Selection selection;
    FuseMap map;
};
