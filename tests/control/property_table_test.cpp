// The property table against the interface definition it mirrors: every
// property of resources/vumara.idl has a row with its name, dispid, type,
// access and enumerators, and every row has a property there. (The Windows
// tests hold the table to the built type library the same way.)
#include "control/property_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "control/control.h"
#include "platform/clock.h"

namespace vumara {
namespace {

struct IdlProperty {
  int dispid = 0;
  std::string type;
  bool get = false;
  bool put = false;
};

struct Idl {
  std::map<std::string, IdlProperty> properties;
  std::map<std::string, std::vector<std::pair<std::string, int>>> enums;
};

Idl ReadIdl() {
  std::ifstream in(VUMARA_IDL_PATH);
  std::stringstream text;
  text << in.rdbuf();
  const std::string idl = text.str();
  Idl result;
  const std::regex member(R"(\[(propget|propput), id\((\d+)\)[^\]]*\] HRESULT (\w+)\((?:\[[^\]]*\] )?(\w+))");
  for (auto it = std::sregex_iterator(idl.begin(), idl.end(), member); it != std::sregex_iterator(); ++it) {
    IdlProperty& p = result.properties[(*it)[3]];
    p.dispid = std::stoi((*it)[2]);
    p.type = (*it)[4];
    ((*it)[1] == "propget" ? p.get : p.put) = true;
  }
  const std::regex enumeration(R"(typedef enum (\w+) \{([^}]*)\})");
  const std::regex enumerator(R"((\w+) = (\d+))");
  for (auto it = std::sregex_iterator(idl.begin(), idl.end(), enumeration); it != std::sregex_iterator(); ++it) {
    const std::string body = (*it)[2];
    auto& list = result.enums[(*it)[1]];
    for (auto e = std::sregex_iterator(body.begin(), body.end(), enumerator); e != std::sregex_iterator(); ++e) {
      list.emplace_back((*e)[1], std::stoi((*e)[2]));
    }
  }
  return result;
}

TEST(PropertyTableTest, MatchesTheInterfaceDefinition) {
  const Idl idl = ReadIdl();
  ASSERT_EQ(idl.properties.size(), 28u) << "could not read " << VUMARA_IDL_PATH;
  EXPECT_EQ(idl.properties.size(), kPropertyCount);
  for (const PropertyRow& row : kProperties) {
    SCOPED_TRACE(std::string(row.name));
    const auto found = idl.properties.find(std::string(row.name));
    ASSERT_NE(found, idl.properties.end());
    const IdlProperty& p = found->second;
    EXPECT_EQ(p.dispid, row.dispid);
    EXPECT_TRUE(p.get);
    EXPECT_EQ(p.put, !row.readOnly);
    switch (row.kind) {
      case PropertyKind::kColor:
        EXPECT_EQ(p.type, "OLE_COLOR");
        break;
      case PropertyKind::kBool:
        EXPECT_EQ(p.type, "VARIANT_BOOL");
        break;
      case PropertyKind::kLong:
        EXPECT_EQ(p.type, "long");
        break;
      case PropertyKind::kEnum: {
        const auto e = idl.enums.find(p.type);
        ASSERT_NE(e, idl.enums.end()) << p.type;
        ASSERT_EQ(e->second.size(), row.enumerators.size());
        for (size_t i = 0; i < row.enumerators.size(); ++i) {
          EXPECT_EQ(e->second[i].first, row.enumerators[i].name);
          EXPECT_EQ(e->second[i].second, row.enumerators[i].value);
        }
        break;
      }
    }
  }
}

// Each row's default and adjustment as the control answers them: a new
// control reads the default, and a put of a value far out of range and of
// -3 reads back what the row's adjustment says.
TEST(PropertyTableTest, TheControlKeepsEachRowsDefaultAndAdjustment) {
  platform::ManualClock clock;
  CVumara2 control(clock);
  for (const PropertyRow& row : kProperties) {
    SCOPED_TRACE(std::string(row.name));
    persist::Variant value;
    ASSERT_EQ(control.Properties().GetProperty(row.dispid, &value), S_OK);
    EXPECT_EQ(value.vt, VariantTypeOf(row.kind));
    const int64_t expected =
        row.kind == PropertyKind::kColor ? static_cast<uint32_t>(row.defaultValue) : row.defaultValue;
    EXPECT_EQ(value.integer, expected);
    if (row.readOnly || row.kind != PropertyKind::kLong) continue;
    for (const int32_t put : {-3, 1000000}) {
      ASSERT_EQ(control.Properties().PutProperty(row.dispid, persist::Variant::I4(put)), S_OK);
      ASSERT_EQ(control.Properties().GetProperty(row.dispid, &value), S_OK);
      EXPECT_EQ(value.integer, Adjust(row.adjustment, put)) << put;
    }
  }
}

}  // namespace
}  // namespace vumara
