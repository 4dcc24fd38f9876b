#include "foundation/SearchCmdModel.h"

const std::vector<HRBProperty<SearchCmdModel>>& SearchCmdModel::hrbProperties() {
  using M = SearchCmdModel;
  static const std::vector<HRBProperty<M>> props = {
      {"cmdType", &M::cmdType},   {"customCmd", &M::customCmd}, {"customName", &M::customName},
      {"cmdWord", &M::cmdWord},   {"keyId", &M::keyId},         {"content", &M::content},
      {"keyword", &M::keyword},   {"keywordType", &M::keywordType},
      {"keywordTypeDesc", &M::keywordTypeDesc},
  };
  return props;
}
