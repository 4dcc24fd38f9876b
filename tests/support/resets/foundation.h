// The shared instances of the foundation layer, reset after the layers below.
#pragma once

#include "foundation/HRBSqliteOperation.h"
#include "foundation/PLWLocalizedString.h"
#include "foundation/WLAuthorizeManager.h"
#include "foundation/WLShellHooks.h"
#include "foundation/WLToastManager.h"
#include "tests/support/test_env.h"

namespace testenv {

inline void resetLayers(UpTo<Layer::foundation>, Layer from = Layer::platform) {
  resetLayers(upTo::platform, from);
  if (from > Layer::foundation) return;
  WLShellHooks::resetForTesting();
  PLWLocalizedString::resetForTesting();
  HRBSqliteOperation::resetForTesting();
  WLAuthorizeManager::resetForTesting();
  WLToastManager::resetForTesting();
}

}  // namespace testenv
