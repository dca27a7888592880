// The object tree: every named record knows its parent, so a handler that is given a line or a call
// can reach the phone and the app. A parent outlives its children.
#pragma once

#include <string_view>

#include "core/text.h"

namespace fxsipd {

struct obj_header {
  obj_header(std::string_view type_name, obj_header* owner) : name(type_name), parent(owner) {}
  obj_header(const obj_header&) = delete;  // Children and timers hold the object's address.
  obj_header& operator=(const obj_header&) = delete;

  std::string_view name;  // The type's own name, its `obj_name`.
  obj_header* parent;
};

// The object itself or its nearest ancestor of that type name, in any letter case.
inline obj_header* obj_find_parent(obj_header* object, std::string_view name) {
  while (object != nullptr && !iequals(object->name, name)) object = object->parent;
  return object;
}

template <class T>
T* obj_find_parent(obj_header& object) {
  return static_cast<T*>(obj_find_parent(&object, T::obj_name));
}

}  // namespace fxsipd
