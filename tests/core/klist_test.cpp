#include "core/klist.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/object.h"

namespace fxsipd {
namespace {

struct keyed {
  int key;
  char tag;
  bool operator<(const keyed& other) const { return key < other.key; }
};

template <klist_mode Mode>
std::string order_after_inserting() {
  klist<keyed, Mode> list;
  for (const keyed& element : {keyed{5, 'a'}, {3, 'b'}, {5, 'c'}, {1, 'd'}}) {
    klist_insert(list, element);
  }
  std::string tags;
  for (const keyed& element : list) tags += element.tag;
  return tags;
}

TEST(Klist, EqualKeysKeepTheOrderOfInsertion) {
  EXPECT_EQ(order_after_inserting<KLIST_ASCENDING>(), "dbac");
  EXPECT_EQ(order_after_inserting<KLIST_DESCENDING>(), "acbd");
}

TEST(Klist, WalksByIdentityAndStopsAtTheFirstRefusal) {
  klist<int> list;
  int& second = klist_push(list, 7);
  int& third = klist_push_back(list, 9);
  int& first = klist_push(list, 7);

  EXPECT_EQ(klist_first(list), &first);
  EXPECT_EQ(klist_next(list, first), &second);
  EXPECT_EQ(klist_next(list, second), &third);
  EXPECT_EQ(klist_next(list, third), nullptr);
  EXPECT_EQ(klist_next(list, 7), nullptr);
  EXPECT_EQ(klist_search(list, [](int e) { return e == 7; }), &first);

  int visits = 0;
  EXPECT_EQ(klist_do(list, [&](int) { return ++visits == 2 ? 1 : 0; }), -1);
  EXPECT_EQ(visits, 2);
  EXPECT_EQ(klist_do(list, [](int) { return 0; }), 0);
}

TEST(Klist, RemovalHandsOverOrDestroysOneElement) {
  klist<std::unique_ptr<int>> list;
  for (const int value : {1, 2, 3, 2, 4}) klist_push_back(list, std::make_unique<int>(value));
  const auto is_two = [](const auto& e) { return *e == 2; };

  EXPECT_EQ(*klist_pop(list).value(), 1);
  EXPECT_EQ(*klist_pop_back(list).value(), 4);
  EXPECT_TRUE(klist_delete(list, is_two));
  EXPECT_EQ(**klist_first(list), 3);
  EXPECT_EQ(*klist_remove_get(list, is_two).value(), 2);
  EXPECT_EQ(**klist_last(list), 3);
  EXPECT_FALSE(klist_delete(list, is_two));

  klist_empty(list);
  EXPECT_FALSE(klist_pop(list));
  EXPECT_FALSE(klist_pop_back(list));
  EXPECT_EQ(klist_last(list), nullptr);
}

TEST(Klist, AnElementsDestructorFindsTheListWithoutIt) {
  struct witness {
    witness(klist<witness>& owner, std::vector<long>& log) : list(owner), seen(log) {}
    ~witness() { seen.push_back(std::distance(list.begin(), list.end())); }
    klist<witness>& list;
    std::vector<long>& seen;
  };
  std::vector<long> seen;
  {
    klist<witness> list;
    for (int i = 0; i < 3; ++i) klist_push(list, list, seen);
    klist_delete(list, [](const witness&) { return true; });
  }
  EXPECT_EQ(seen, (std::vector<long>{2, 1, 0}));
}

TEST(ObjectTree, FindsItselfOrTheNearestAncestorOfAName) {
  obj_header root("app", nullptr);
  obj_header outer("group", &root);
  obj_header inner("group", &outer);
  obj_header leaf("line", &inner);

  EXPECT_EQ(obj_find_parent(&leaf, "APP"), &root);
  EXPECT_EQ(obj_find_parent(&leaf, "group"), &inner);
  EXPECT_EQ(obj_find_parent(&leaf, "line"), &leaf);
  EXPECT_EQ(obj_find_parent(&inner, "line"), nullptr);
  EXPECT_EQ(obj_find_parent(nullptr, "app"), nullptr);
}

}  // namespace
}  // namespace fxsipd
