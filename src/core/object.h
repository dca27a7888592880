// The object tree: every named record has this header, with its type name and its parent. A parent
// outlives its children. A record that needs its parent also holds a typed link to it, which is how
// a handler that is given a line or a call reaches the phone.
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
// Nothing calls it: each record holds a typed link to the parent that it uses.
inline obj_header* obj_find_parent(obj_header* object, std::string_view name) {
  while (object != nullptr && !iequals(object->name, name)) object = object->parent;
  return object;
}

template <class T>
T* obj_find_parent(obj_header& object) {
  return static_cast<T*>(obj_find_parent(&object, T::obj_name));
}

}  // namespace fxsipd
