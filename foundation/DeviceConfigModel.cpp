#include "foundation/DeviceConfigModel.h"

const std::vector<HRBProperty<DeviceConfigModel>>& DeviceConfigModel::hrbProperties() {
  using M = DeviceConfigModel;
  static const std::vector<HRBProperty<M>> props = {
      {"deviceNumer", &M::deviceNumer}, {"tabName", &M::tabName}, {"tabCode", &M::tabCode},
      {"url", &M::url},                 {"remark", &M::remark},   {"tabId", &M::tabId},
      {"edited", &M::edited},           {"hidden", &M::hidden},   {"other", &M::other},
      {"encryptParam", &M::encryptParam},
  };
  return props;
}
