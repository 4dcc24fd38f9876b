// Fresh platform, UI model and foundation UI services for each test.
#pragma once

#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "tests/support/resets/foundation.h"
#include "tests/support/test_env.h"

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::resetLayers(testenv::upTo::foundation);
  }
};
