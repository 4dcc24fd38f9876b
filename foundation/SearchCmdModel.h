// One custom voice keyword, one row of "FMDBCustomizeCmdList".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/HRBSqliteTool.h"

struct SearchCmdModel {
  std::optional<std::string> cmdType;
  std::optional<std::string> customCmd;
  std::optional<std::string> customName;
  std::optional<std::string> cmdWord;
  std::optional<std::string> keyId;
  std::optional<std::string> content;
  std::optional<std::string> keyword;
  std::optional<std::string> keywordType;
  std::optional<std::string> keywordTypeDesc;

  static const std::vector<HRBProperty<SearchCmdModel>>& hrbProperties();
  bool operator==(const SearchCmdModel&) const = default;
};
