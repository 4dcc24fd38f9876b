#include "foundation/MMOrderedDictionary.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/test_env.h"

namespace {

using platform::json;
using Keys = std::vector<json>;

MMOrderedDictionary abc() {
  auto d = MMOrderedDictionary::dictionary();
  d.setObject(1, "a");
  d.setObject(2, "b");
  d.setObject(3, "c");
  return d;
}

TEST(OrderedDictionary, KeepsInsertionOrder) {
  auto d = abc();
  EXPECT_EQ(d.sortedKeys(), (Keys{"a", "b", "c"}));
  EXPECT_EQ(d.reverseSortedKeys(), (Keys{"c", "b", "a"}));
  EXPECT_EQ(d.sortedValues(), (Keys{1, 2, 3}));
  EXPECT_EQ(d.reverseSortedValues(), (Keys{3, 2, 1}));
  EXPECT_EQ(d.keyAtIndex(1), "b");
  EXPECT_EQ(d.objectAtIndex(2), 3);
  EXPECT_EQ(d.objectForKey("a"), 1);
  EXPECT_FALSE(d.objectForKey("z"));

  auto keys = d.allKeys();
  auto values = d.allValues();
  ASSERT_EQ(keys.size(), 3u);
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(d.objectForKey(keys[i]), values[i]);
  EXPECT_EQ(d.keysAndObjects().size(), 3u);

  auto forward = d.keyEnumerator();
  EXPECT_EQ(forward.nextObject(), "a");
  auto backward = d.reverseKeyEnumerator();
  EXPECT_EQ(backward.nextObject(), "c");
  EXPECT_EQ(backward.nextObject(), "b");
  EXPECT_EQ(backward.nextObject(), "a");
  EXPECT_FALSE(backward.nextObject());
}

TEST(OrderedDictionary, UpdatesKeepOrMoveTheKey) {
  auto d = abc();
  d.setObject(20, "b");
  EXPECT_EQ(d.sortedKeys(), (Keys{"a", "b", "c"}));
  d.moveToLastWhenUpdateValue = true;
  d.setObject(21, "b");
  EXPECT_EQ(d.sortedKeys(), (Keys{"a", "c", "b"}));
  EXPECT_EQ(d.objectForKey("b"), 21);
  EXPECT_TRUE(d.setObjectAtIndex(30, 1));
  EXPECT_EQ(d.objectForKey("c"), 30);
  EXPECT_EQ(d.sortedKeys(), (Keys{"a", "c", "b"}));
}

TEST(OrderedDictionary, InsertAtIndex) {
  auto d = abc();
  EXPECT_TRUE(d.insertObject(9, "b", 0));
  EXPECT_EQ(d.sortedKeys(), (Keys{"b", "a", "c"}));
  d = abc();
  EXPECT_TRUE(d.insertObject(9, "c", 2));  // removed first, then at 2 of the two left
  EXPECT_EQ(d.sortedKeys(), (Keys{"a", "b", "c"}));
  EXPECT_TRUE(d.insertObject(4, "d", 3));
  EXPECT_EQ(d.sortedKeys(), (Keys{"a", "b", "c", "d"}));
}

TEST(OrderedDictionary, BadIndexesChangeNothing) {
  auto d = abc();
  EXPECT_FALSE(d.insertObject(9, "c", 3));  // past the end once c is taken out
  EXPECT_FALSE(d.insertObject(9, "x", 4));
  EXPECT_FALSE(d.setObjectAtIndex(9, 3));
  EXPECT_FALSE(d.removeObjectAtIndex(3));
  EXPECT_FALSE(d.keyAtIndex(3));
  EXPECT_FALSE(d.objectAtIndex(99));
  EXPECT_FALSE(d.setObject(nullptr, "a"));
  EXPECT_FALSE(d.setObject(1, nullptr));
  EXPECT_EQ(d.sortedKeys(), (Keys{"a", "b", "c"}));
  EXPECT_EQ(d.sortedValues(), (Keys{1, 2, 3}));
}

TEST(OrderedDictionary, Removal) {
  auto d = abc();
  d.removeObjectForKey("zz");
  EXPECT_EQ(d.count(), 3u);
  d.removeObjectForKey("b");
  EXPECT_EQ(d.sortedKeys(), (Keys{"a", "c"}));
  EXPECT_TRUE(d.removeObjectAtIndex(0));
  EXPECT_EQ(d.sortedKeys(), (Keys{"c"}));
  EXPECT_FALSE(d.objectForKey("a"));
  d.removeAllObjects();
  EXPECT_EQ(d.count(), 0u);
  EXPECT_TRUE(d.allKeys().empty());
}

TEST(OrderedDictionary, BuildingFromLists) {
  auto two = MMOrderedDictionary::initWithKeysAndObjects({"a", 1, "b", 2});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->sortedKeys(), (Keys{"a", "b"}));
  EXPECT_EQ(two->objectForKey("b"), 2);
  EXPECT_FALSE(MMOrderedDictionary::initWithKeysAndObjects({"a", 1, "a", 2}));
  EXPECT_FALSE(MMOrderedDictionary::initWithKeysAndObjects({"a", 1, "b"}));
  auto ended = MMOrderedDictionary::initWithKeysAndObjects({"a", 1, nullptr, "b", 2});
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->count(), 1u);
  auto empty = MMOrderedDictionary::initWithKeysAndObjects({nullptr, "a", 1});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->count(), 0u);

  MMOrderedDictionary::Map map{{"x", 1}, {"y", 2}, {"z", 3}};
  EXPECT_FALSE(MMOrderedDictionary::initWithSortedKeys({"x", "y"}, map));
  // Same count, other keys: refused rather than an order that disagrees with the map.
  EXPECT_FALSE(MMOrderedDictionary::initWithSortedKeys({"x", "y", "q"}, map));
  EXPECT_FALSE(MMOrderedDictionary::initWithSortedKeys({"x", "y", "y"}, map));
  auto sorted = MMOrderedDictionary::initWithSortedKeys({"z", "x", "y"}, map);
  ASSERT_TRUE(sorted);
  EXPECT_EQ(sorted->sortedValues(), (Keys{3, 1, 2}));
}

TEST(OrderedDictionary, CopiesAndEnumeration) {
  auto d = abc();
  d.moveToLastWhenUpdateValue = true;
  auto copy = d.mutableCopyWithZone();
  EXPECT_TRUE(copy.moveToLastWhenUpdateValue);
  copy.setObject(5, "a");
  copy.removeObjectForKey("b");
  EXPECT_EQ(copy.sortedKeys(), (Keys{"c", "a"}));
  EXPECT_EQ(d.sortedKeys(), (Keys{"a", "b", "c"}));
  EXPECT_EQ(d.objectForKey("a"), 1);

  testenv::clearLog();
  EXPECT_THROW(d.copy(), std::logic_error);
  EXPECT_TRUE(testenv::logContains("-[MMOrderedDictionary copy] not supported, please use mutableCopy!"));

  std::vector<std::string> seen;
  d.reverseEnumerateKeysAndObjectsUsingBlock([&](const json& k, const json& v, size_t i, bool* stop) {
    seen.push_back(k.get<std::string>() + std::to_string(i));
    if (i == 1) *stop = true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"c2", "b1"}));
  seen.clear();
  d.enumerateKeysAndObjectsUsingBlock([&](const json& k, const json& v, size_t i, bool*) {
    seen.push_back(k.get<std::string>() + v.dump());
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b2", "c3"}));
}

TEST(OrderedDictionary, TextForm) {
  auto d = MMOrderedDictionary::dictionary();
  d.setObject("auto", 0);
  d.setObject("en", 5);
  EXPECT_EQ(d.description(), "{\n\t[0] 0 = auto;\n\t[1] 5 = en;\n}");
  EXPECT_EQ(d.descriptionWithLocale("en_US", 1), "\t{\n\t\t[0] 0 = auto;\n\t\t[1] 5 = en;\n\t}");
  EXPECT_EQ(MMOrderedDictionary::init().descriptionWithLocale(nullptr, 1), "\t{\n\t}");
}

}  // namespace
