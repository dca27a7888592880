// Names the functions of the current call chain, on a board that has no debugger. The daemon never
// calls it: a developer adds `btrace_init` at start-up and `btrace_symbols` where the question is,
// and leaves the executable unstripped. Names are the linker's; c++filt makes them readable.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fxsipd {

// A function that occupies the addresses from `start` up to, but not including, `end`.
struct btrace_entry {
  std::string name;
  uintptr_t start;
  uintptr_t end;
};

// The functions of the running executable; empty until `btrace_init` has found them.
inline std::vector<btrace_entry> btrace_st;

// -1 when the executable cannot be found or opened. Otherwise 0, even when it has no usable
// symbols, which is reported on standard error.
int btrace_init();

// The functions of an ELF executable of this build's class, loaded `bias` above its link address.
// Nothing in `image` is trusted; an unusable one is reported and gives no entries.
std::vector<btrace_entry> btrace_read_symbols(std::span<const uint8_t> image, uintptr_t bias);

// Fills `addresses` with return addresses, beginning with the one in the caller, and counts them.
int btrace(std::span<uintptr_t> addresses);

// What a function that keeps a frame pointer leaves on the stack.
struct frame_record {
  const frame_record* caller;
  uintptr_t return_address;
};

// The walk from a given record. It ends below `lower_limit`, and at a record whose caller's is not
// within the 1 MiB above it.
int btrace_from(const frame_record* frame, uintptr_t lower_limit, std::span<uintptr_t> addresses);

// A name stays valid until the next `btrace_init`.
std::optional<std::string_view> addr_to_name(uintptr_t address);

// As `btrace`, but with the name of each function, or "????".
int btrace_symbols(std::span<std::string_view> names);

}  // namespace fxsipd
