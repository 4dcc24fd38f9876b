#include "config/WLUserInfoData.h"

WLUserInfoData& WLUserInfoData::sharedWLUserInfoData() {
  static WLUserInfoData* shared = new WLUserInfoData();
  return *shared;
}

std::shared_ptr<WLMouseInfoItem> WLUserInfoData::mouseInfoItem() {
  if (!mouseInfoItem_) mouseInfoItem_ = std::make_shared<WLMouseInfoItem>();
  return mouseInfoItem_;
}

void WLUserInfoData::setMouseInfoItem(std::shared_ptr<WLMouseInfoItem> item) {
  mouseInfoItem_ = std::move(item);
}

void WLUserInfoData::resetForTesting() { *this = WLUserInfoData(); }
