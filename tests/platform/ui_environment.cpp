// One windowing session for the whole test program, on Qt's offscreen platform unless the caller
// chose another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/ui/ui.h"

namespace {

class UiEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        session_ = std::make_unique<ui::Session>(argc_, argv_);
    }
    void TearDown() override { session_.reset(); }

  private:
    int argc_ = 1;
    char name_[16] = "ktprog-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<ui::Session> session_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace
