// The list of the runtime's records. It owns its elements, and an element keeps its address for as
// long as it is in the list. Walk it with range-for; a `match` is a predicate on an element.
//
// An element is always unlinked before it is destroyed, so its destructor may use the list.
#pragma once

#include <algorithm>
#include <functional>
#include <list>
#include <optional>
#include <utility>

namespace fxsipd {

enum klist_mode { KLIST_UNORDERED, KLIST_ASCENDING, KLIST_DESCENDING };

// A sorted list orders its elements by their operator<. Pushing onto a sorted list, or inserting
// into an unordered one, does not compile.
template <class T, klist_mode Mode = KLIST_UNORDERED>
struct klist {
  klist() = default;
  klist(const klist&) = default;
  klist(klist&&) noexcept = default;
  klist& operator=(const klist&) = default;
  klist& operator=(klist&&) noexcept = default;
  ~klist() {
    while (!items.empty()) erase(items.begin());
  }

  void erase(typename std::list<T>::iterator at) {
    std::list<T> unlinked;
    unlinked.splice(unlinked.end(), items, at);
  }

  std::list<T> items;

  auto begin() { return items.begin(); }
  auto end() { return items.end(); }
  auto begin() const { return items.begin(); }
  auto end() const { return items.end(); }
  bool empty() const { return items.empty(); }
  size_t size() const { return items.size(); }
};

// Both construct the element in place from `args`.
template <class T, class... Args>
T& klist_push(klist<T>& list, Args&&... args) {
  return list.items.emplace_front(std::forward<Args>(args)...);
}

template <class T, class... Args>
T& klist_push_back(klist<T>& list, Args&&... args) {
  return list.items.emplace_back(std::forward<Args>(args)...);
}

// An element goes after those that are equal to it.
template <class T, klist_mode Mode>
T& klist_insert(klist<T, Mode>& list, T element) {
  static_assert(Mode != KLIST_UNORDERED);
  const auto later = std::find_if(list.begin(), list.end(), [&](const T& other) {
    return Mode == KLIST_ASCENDING ? element < other : other < element;
  });
  return *list.items.insert(later, std::move(element));
}

template <class T, klist_mode Mode>
T* klist_first(klist<T, Mode>& list) {
  return list.empty() ? nullptr : &list.items.front();
}

template <class T, klist_mode Mode>
T* klist_last(klist<T, Mode>& list) {
  return list.empty() ? nullptr : &list.items.back();
}

// The element after this very one; none after the last, or for an element of another list.
template <class T, klist_mode Mode>
T* klist_next(klist<T, Mode>& list, const T& element) {
  auto at = std::find_if(list.begin(), list.end(), [&](const T& e) { return &e == &element; });
  return at == list.end() || ++at == list.end() ? nullptr : &*at;
}

template <class T, klist_mode Mode, class Match>
T* klist_search(klist<T, Mode>& list, Match match) {
  const auto at = std::find_if(list.begin(), list.end(), match);
  return at == list.end() ? nullptr : &*at;
}

// Hands the first matching element to the caller.
template <class T, klist_mode Mode, class Match>
std::optional<T> klist_remove_get(klist<T, Mode>& list, Match match) {
  const auto at = std::find_if(list.begin(), list.end(), match);
  if (at == list.end()) return std::nullopt;
  std::optional<T> element(std::move(*at));
  list.erase(at);
  return element;
}

template <class T, klist_mode Mode>
std::optional<T> klist_pop(klist<T, Mode>& list) {
  return klist_remove_get(list, [](const T&) { return true; });
}

template <class T, klist_mode Mode>
std::optional<T> klist_pop_back(klist<T, Mode>& list) {
  return klist_remove_get(list, [&](const T& e) { return &e == &list.items.back(); });
}

// Destroys the first matching element; false when there is none.
template <class T, klist_mode Mode, class Match>
bool klist_delete(klist<T, Mode>& list, Match match) {
  const auto at = std::find_if(list.begin(), list.end(), match);
  if (at == list.end()) return false;
  list.erase(at);
  return true;
}

template <class T, klist_mode Mode>
void klist_empty(klist<T, Mode>& list) {
  while (!list.empty()) list.erase(list.begin());
}

// Visits from the front and stops, with -1, at the first result that is not 0. The visitor does not
// remove the element it is given.
template <class T, klist_mode Mode, class Visitor>
int klist_do(klist<T, Mode>& list, Visitor visit) {
  return std::all_of(list.begin(), list.end(), [&](T& e) { return visit(e) == 0; }) ? 0 : -1;
}

}  // namespace fxsipd
