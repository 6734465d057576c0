// The property table against the interface definition it mirrors: every
// property of resources/vumara.idl has a row with its name, dispid, type,
// access, enumerators and help string (the row's meaning, which type
// library browsers show), and every row has a property there. (The Windows
// tests hold the table to the built type library the same way.)
#include "control/property_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "control/property_map.h"

namespace vumara {
namespace {

struct IdlProperty {
  int dispid = 0;
  std::string type;
  bool get = false;
  bool put = false;
  std::vector<std::string> help;  // of its get and its put
};

struct Idl {
  std::map<std::string, IdlProperty> properties;
  std::vector<std::string> order;  // the properties in the order the interface declares them
  std::map<std::string, std::vector<std::pair<std::string, int>>> enums;
};

Idl ReadIdl() {
  std::ifstream in(VUMARA_IDL_PATH);
  std::stringstream text;
  text << in.rdbuf();
  const std::string idl = text.str();
  Idl result;
  const std::regex member(
      R"re(\[(propget|propput), id\((\d+)\)(?:, helpstring\("([^"]*)"\))?[^\]]*\] HRESULT (\w+)\((?:\[[^\]]*\] )?(\w+))re");
  for (auto it = std::sregex_iterator(idl.begin(), idl.end(), member); it != std::sregex_iterator(); ++it) {
    if (!result.properties.contains((*it)[4])) result.order.push_back((*it)[4]);
    IdlProperty& p = result.properties[(*it)[4]];
    p.dispid = std::stoi((*it)[2]);
    p.type = (*it)[5];
    p.help.push_back((*it)[3]);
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
  ASSERT_FALSE(idl.properties.empty()) << "could not read " << VUMARA_IDL_PATH;
  EXPECT_EQ(idl.properties.size(), kPropertyCount);
  // Table order is the order of the interface's table of operations, which
  // the portable IVumara2 (control/interface.h) is declared in.
  std::vector<std::string> tableOrder;
  for (const PropertyRow& row : kProperties) tableOrder.emplace_back(row.name);
  EXPECT_EQ(tableOrder, idl.order);
  for (const PropertyRow& row : kProperties) {
    SCOPED_TRACE(std::string(row.name));
    const auto found = idl.properties.find(std::string(row.name));
    ASSERT_NE(found, idl.properties.end());
    const IdlProperty& p = found->second;
    EXPECT_EQ(p.dispid, row.dispid);
    EXPECT_TRUE(p.get);
    EXPECT_EQ(p.put, !row.readOnly);
    for (const std::string& help : p.help) EXPECT_EQ(help, row.meaning);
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

// The record map that the table gives is the layout hosts' records have:
// the extent, then 26 value entries labelled with the read-write properties,
// whose dispids hold LineCount twice and HighPoint not at all.
TEST(PropertyTableTest, GivesTheRecordMapHostsRecordsHave) {
  using Kind = persist::MapEntry::Kind;
  const struct {
    const char* name;
    Kind kind;
    int32_t dispid;
  } expected[] = {
      {"_cx", Kind::kRawWidth, 0},
      {"_cy", Kind::kRawHeight, 0},
      {"BackColor", Kind::kValue, 11},
      {"BorderStyle", Kind::kValue, 12},
      {"BorderColor", Kind::kValue, 13},
      {"LineLowColor", Kind::kValue, 14},
      {"LineMidColor", Kind::kValue, 15},
      {"LineHighColor", Kind::kValue, 16},
      {"BackLineLowColor", Kind::kValue, 17},
      {"BackLineMidColor", Kind::kValue, 18},
      {"BackLineHighColor", Kind::kValue, 19},
      {"TickDelayTime", Kind::kValue, 20},
      {"TickReleaseTime", Kind::kValue, 21},
      {"SpotHeight", Kind::kValue, 22},
      {"SpotInterval", Kind::kValue, 23},
      {"LineCount", Kind::kValue, 24},
      {"MidPoint", Kind::kValue, 24},
      {"HighPoint", Kind::kValue, 25},
      {"LineInterval", Kind::kValue, 27},
      {"YPos", Kind::kValue, 28},
      {"XPos", Kind::kValue, 29},
      {"BorderWidth", Kind::kValue, 31},
      {"AutoRepaint", Kind::kValue, 32},
      {"ShowTicks", Kind::kValue, 33},
      {"FFTWindowType", Kind::kValue, 34},
      {"FFTViewType", Kind::kValue, 35},
      {"LineType", Kind::kValue, 36},
      {"AutoSize", Kind::kValue, 37},
  };
  const persist::RecordLayout& hosts = persist::kRecordLayouts[0];
  EXPECT_EQ(hosts.version, 0x00000800u);
  EXPECT_EQ(persist::RecordSizeOf(hosts), 162u);
  ASSERT_EQ(std::size(expected), hosts.entries.size());
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(hosts.entries[i].name, expected[i].name);
    EXPECT_EQ(hosts.entries[i].kind, expected[i].kind);
    if (expected[i].kind == Kind::kValue) {
      EXPECT_EQ(hosts.entries[i].dispid, expected[i].dispid);
    }
  }
}

// A dispid finds its own row, and every other id none, at the edges of the
// dispid range, in its one hole (30), and far outside it either way.
TEST(PropertyTableTest, FindsTheRowOfEachDispidAndNoneForOthers) {
  const struct {
    int32_t id;
    const char* name;  // null: no row
  } cases[] = {{11, "BackColor"},
               {29, "XPos"},
               {31, "BorderWidth"},
               {39, "ArrayFrequency"},
               {property_index::kLowestDispid - 1, nullptr},
               {30, nullptr},
               {property_index::kHighestDispid + 1, nullptr},
               {0, nullptr},
               {-1, nullptr},
               {-501, nullptr},
               {INT32_MIN, nullptr},
               {INT32_MIN + 11, nullptr},
               {INT32_MAX, nullptr},
               {11 + 256, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const PropertyRow* row = FindPropertyRow(c.id);
    if (c.name == nullptr) {
      EXPECT_EQ(row, nullptr);
    } else {
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->name, c.name);
      EXPECT_EQ(row->dispid, c.id);
    }
  }
  for (const PropertyRow& row : kProperties) EXPECT_EQ(FindPropertyRow(row.dispid), &row) << row.name;
}

}  // namespace
}  // namespace vumara
