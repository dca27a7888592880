// The list of every repeated header, parameter and body. It is a vector: walk it with range-for,
// and do not keep a pointer to an element across a change of the list. The operations here are the
// ones that take a position which may be out of range.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

namespace fxsipd {

template <class T>
using sip_list = std::vector<T>;

// The element at `position`, or nullptr.
template <class T>
const T* sip_list_get(const sip_list<T>& list, int position) {
  return position >= 0 && std::cmp_less(position, list.size()) ? list.data() + position : nullptr;
}
template <class T>
T* sip_list_get(sip_list<T>& list, int position) {
  return const_cast<T*>(sip_list_get(std::as_const(list), position));
}

// Inserts at `position`, or appends when no element is there. Gives the new count.
template <class T>
int sip_list_add(sip_list<T>& list, std::type_identity_t<T> element, int position = -1) {
  const auto place = sip_list_get(list, position) ? list.begin() + position : list.end();
  list.insert(place, std::move(element));
  return static_cast<int>(list.size());
}

// Gives the new count, or -1 when no element is at `position`.
template <class T>
int sip_list_remove(sip_list<T>& list, int position) {
  if (!sip_list_get(list, position)) return -1;
  list.erase(list.begin() + position);
  return static_cast<int>(list.size());
}

}  // namespace fxsipd
