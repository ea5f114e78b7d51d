#include "processing/Dictionary.h"

#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using processing::NameOrder;
using processing::OutputRecord;
using processing::RawReadings;
using processing::ReadingNames;

// Short texts from a small alphabet, so that equal texts, prefixes and
// common starts come up often; with characters above ASCII and, where
// wchar_t is signed, below zero.
std::wstring RandomName(std::mt19937& random) {
  static const std::vector<wchar_t> Alphabet = {L'a', L'b', L'A', L'_', L'0', L'\u00e9', L'\u20ac',
                                                static_cast<wchar_t>(-1)};
  std::uniform_int_distribution<std::size_t> length(0, 4);
  std::uniform_int_distribution<std::size_t> pick(0, Alphabet.size() - 1);
  std::wstring name(length(random), L'a');
  for (wchar_t& c : name)
    c = Alphabet[pick(random)];
  return name;
}

// The readings enumerate (in the lists, the MQTT messages) in the order
// std::wstring's own comparison gives; the map's comparison must not change it.
TEST(ReadingNames, OrderIsTheStringsOwn) {
  std::mt19937 random(20240517);
  for (int i = 0; i < 20000; ++i) {
    const std::wstring a = RandomName(random);
    const std::wstring b = RandomName(random);
    ASSERT_EQ(NameOrder()(a, b), a < b) << testing::PrintToString(a) << " " << testing::PrintToString(b);
  }
}

// Every name, in any order and repeated, finds what a lookup of its own
// would find, however the map's keys lie around it.
TEST(ReadingNames, FindAllAgreesWithFindingEachName) {
  std::mt19937 random(1715947389);
  std::uniform_int_distribution<int> count(0, 12);
  for (int round = 0; round < 2000; ++round) {
    RawReadings readings;
    for (int i = count(random); i > 0; --i)
      readings[RandomName(random)] = std::to_wstring(i);
    std::vector<std::wstring> names;
    for (int i = count(random); i > 0; --i)
      names.push_back(RandomName(random));
    if (!names.empty() && round % 3 == 0)
      names.push_back(names.front()); // a name twice

    const std::vector<std::wstring_view> views(names.begin(), names.end());
    const ReadingNames lookup(views);
    ASSERT_EQ(lookup.Size(), names.size());
    // Filled with a pointer no lookup gives, so that an entry left alone shows.
    const std::wstring untouched;
    std::vector<const std::wstring*> found(names.size(), &untouched);
    lookup.FindAll(readings, found);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto each = readings.find(names[i]);
      ASSERT_EQ(found[i], each == readings.end() ? nullptr : &each->second)
          << "round " << round << ", name " << testing::PrintToString(names[i]);
    }
  }
}

using Members = std::vector<OutputRecord::Member>;

Members MembersOf(const OutputRecord& record) { return Members(record.begin(), record.end()); }

// A cleared record keeps its storage, but none of its old members shows
// again: not by enumeration, not by Find, not in a copy.
TEST(OutputRecordDictionary, ClearedRecordFilledAgainHoldsOnlyTheNewMembers) {
  OutputRecord record;
  record.Set(L"outsideTemp", L"70.5");
  record.Set(L"barometer", L"29.92");
  record.Set(L"status", L"updateraw");
  record.Clear();
  EXPECT_TRUE(record.Empty());
  EXPECT_EQ(record.Find(L"barometer"), nullptr);

  record.Add(L"barometer", L"30.01"); // an old member's name, now in another place
  record.Set(L"windDir", L"180");
  record.Set(L"barometer", L"30.02");
  const Members expected = {{L"barometer", L"30.02"}, {L"windDir", L"180"}};
  EXPECT_EQ(MembersOf(record), expected);
  EXPECT_EQ(record.Size(), 2u);
  EXPECT_EQ(record.Find(L"status"), nullptr);

  const OutputRecord copy = record;
  EXPECT_EQ(MembersOf(copy), expected);
  EXPECT_EQ(copy.Size(), 2u);
  OutputRecord assigned;
  assigned.Set(L"x", L"1");
  assigned = record;
  EXPECT_EQ(MembersOf(assigned), expected);

  OutputRecord moved = std::move(record);
  EXPECT_EQ(MembersOf(moved), expected);
  EXPECT_TRUE(record.Empty()); // NOLINT(bugprone-use-after-move): a moved-from record is empty
  EXPECT_EQ(record.begin(), record.end());
  record.Set(L"a", L"b"); // and usable
  EXPECT_EQ(MembersOf(record), (Members{{L"a", L"b"}}));

  OutputRecord target;
  target.Set(L"old", L"1");
  target = std::move(moved);
  EXPECT_EQ(MembersOf(target), expected);
  EXPECT_TRUE(moved.Empty()); // NOLINT(bugprone-use-after-move)
}

} // namespace
