// The COM identity of the six classes: distinct identifiers, the member tables' slots and
// DISPIDs by the numbering rule, and one class for each class of the core. (The COM tests
// compare the same tables with the type library compiled from the .idl.)
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "class_table.hpp"
#include "corvane/create.hpp"

namespace corvane::com {
namespace {

TEST(ClassTable, IdentifiersAreDistinctAndRoundTrip) {
  std::set<std::string> ids;
  for (const ClassInfo& c : classes()) {
    ids.insert(c.clsid.str());
    ids.insert(c.iid.str());
    EXPECT_EQ(c.clsid.str().size(), 36u);
    EXPECT_EQ(c.interface_name, "_" + std::string(c.name));
    EXPECT_EQ(c.prog_id, "CorvaneCommon121." + std::string(c.name));
  }
  EXPECT_EQ(ids.size(), 12u);
  EXPECT_EQ(classes()[0].clsid.str(), "170FBA09-8259-4AA9-9748-7C6C7C674FB2");
  EXPECT_EQ(type_library().libid.str(), "20346F62-598F-41B0-A1D1-FA42F7049CA6");
}

TEST(ClassTable, EntryCountsAndSlots) {
  const std::pair<std::string_view, std::size_t> counts[] = {
      {"ADat", 17}, {"ADatArr", 8}, {"ADef", 17}, {"MDat", 22}, {"MDatArr", 9}, {"MDef", 13}};
  for (const auto& [name, count] : counts) {
    const ClassInfo* c = find_class(name);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->members.size(), count) << name;
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(c->members[i].slot, static_cast<int>(i));
  }
}

// Every DISPID follows from the numbering rule: properties from 0 in the reverse order of
// their first slots, then one number per hook, then the methods in slot order with a number
// for the private operation at its place.
TEST(ClassTable, DispidsFollowTheNumberingRule) {
  for (const ClassInfo& c : classes()) {
    SCOPED_TRACE(std::string(c.name));
    std::vector<std::string_view> properties;
    std::vector<std::string_view> methods;
    for (const MemberInfo& m : c.members) {
      auto& group = m.kind == MemberKind::Method ? methods : properties;
      if (std::find(group.begin(), group.end(), m.name) == group.end()) group.push_back(m.name);
    }
    std::map<std::string_view, std::int32_t> expected;
    int k = 0;
    for (auto it = properties.rbegin(); it != properties.rend(); ++it)
      expected[*it] = 0x68030000 | k++;
    k += (c.has_initialize ? 1 : 0) + (c.has_terminate ? 1 : 0);
    for (std::string_view m : methods) {
      expected[m] = 0x60030000 | k++;
      if (m == c.private_after) ++k;
    }
    for (const MemberInfo& m : c.members) EXPECT_EQ(m.dispid, expected[m.name]) << m.name;
  }
}

TEST(ClassTable, PropertyEntriesTakeOneValueOrNone) {
  for (const ClassInfo& c : classes()) {
    for (const MemberInfo& m : c.members) {
      if (m.kind == MemberKind::PropertyLet) {
        EXPECT_EQ(m.params.size(), 1u);
        EXPECT_FALSE(m.params[0].by_ref);
        EXPECT_EQ(m.result, TypeCode::None);
      }
      if (m.kind == MemberKind::PropertyGet) {
        EXPECT_TRUE(m.params.empty());
      }
    }
  }
}

TEST(ClassTable, OneClassForEachClassOfTheCore) {
  std::vector<std::string_view> core;
  for_each_class([&]<class T>() {
    core.push_back(class_name<T>);
    return false;
  });
  ASSERT_EQ(classes().size(), core.size());
  for (std::size_t i = 0; i < core.size(); ++i) {
    EXPECT_EQ(classes()[i].name, core[i]);
    EXPECT_EQ(find_class(core[i]), &classes()[i]);
  }
  EXPECT_EQ(find_class("corvanecommon121.mdef"), &classes()[5]);
  EXPECT_EQ(find_class("Dat"), nullptr);
}

}  // namespace
}  // namespace corvane::com
