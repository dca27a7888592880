#include "core/btrace.h"

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unwind.h>

#include <array>
#include <cstring>

#include "core/log.h"
#include "core/text.h"
#include "core/unique_fd.h"

namespace fxsipd {
namespace {

using image_bytes = std::span<const uint8_t>;
using file_header = ElfW(Ehdr);
using section_header = ElfW(Shdr);
using symbol = ElfW(Sym);

constexpr int OWN_CLASS = sizeof(uintptr_t) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr uintptr_t MAX_FRAME_SIZE = uintptr_t{1024} * 1024;

#ifdef __arm__
constexpr uintptr_t THUMB_BIT = 1;  // Set in the value of a Thumb function's symbol.
#else
constexpr uintptr_t THUMB_BIT = 0;
#endif

// Empty unless the whole range lies inside `bytes`.
image_bytes slice(image_bytes bytes, size_t offset, size_t size) {
  if (offset > bytes.size() || size > bytes.size() - offset) return {};
  return bytes.subspan(offset, size);
}

// Record `index` of `table`, copied because it need not be aligned; zeroes when there is none.
template <class Record>
Record record_at(image_bytes table, size_t index) {
  Record record{};
  if (index < table.size() / sizeof record) {
    std::memcpy(&record, &table[index * sizeof record], sizeof record);
  }
  return record;
}

image_bytes section_table(image_bytes image, const file_header& header) {
  if (header.e_shoff == 0 || header.e_shentsize != sizeof(section_header)) return {};
  return slice(image, header.e_shoff, header.e_shnum * sizeof(section_header));
}

const char* header_fault(image_bytes image, const file_header& header) {
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "not a valid ELF file";
  if (header.e_ident[EI_CLASS] != OWN_CLASS) return "file class not supported";
  if (header.e_ident[EI_DATA] == ELFDATANONE) return "invalid data encoding";
  if (header.e_ident[EI_VERSION] == EV_NONE) return "invalid ELF file version";
  if (header.e_type != ET_EXEC && header.e_type != ET_DYN) return "not an executable ELF file";
  if (header.e_version == EV_NONE) return "wrong version number in ELF file";
  if (header.e_phoff == 0 || header.e_phoff >= image.size()) return "program header not found";
  if (section_table(image, header).empty()) return "section header not found";
  return nullptr;
}

std::optional<section_header> find_symbol_table(image_bytes sections) {
  for (size_t i = 1; i < sections.size() / sizeof(section_header); ++i) {
    const auto section = record_at<section_header>(sections, i);
    if (section.sh_type == SHT_SYMTAB) return section;
  }
  return std::nullopt;
}

std::vector<btrace_entry> unusable(const char* cause) {
  LOG_ERR("%s", cause);
  return {};
}

// How far above its link address the executable was loaded. It is the first object that is listed.
uintptr_t load_bias() {
  uintptr_t bias = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* object, size_t, void* result) {
        *static_cast<uintptr_t*>(result) = object->dlpi_addr;
        return 1;
      },
      &bias);
  return bias;
}

std::vector<btrace_entry> read_own_symbols(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    LOG_ERR("fstat: %m");
    return {};
  }
  const auto size = static_cast<size_t>(status.st_size);
  void* const image = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (image == MAP_FAILED) {
    LOG_ERR("mmap: %m");
    return {};
  }
  auto functions = btrace_read_symbols({static_cast<const uint8_t*>(image), size}, load_bias());
  if (munmap(image, size) != 0) LOG_ERR("munmap: %m");
  return functions;
}

bool is_plausible_caller(uintptr_t frame, uintptr_t caller) {
  return caller > frame && caller - frame <= MAX_FRAME_SIZE && caller % alignof(frame_record) == 0;
}

#ifdef __arm__
// Thumb code has no chain of frame records: its frame pointer is at no fixed distance from the
// saved registers. The unwind tables find the frames instead, under the same stopping rules.
struct table_walk {
  std::span<uintptr_t> addresses;
  size_t count = 0;
  uintptr_t frame = 0;
};

_Unwind_Reason_Code visit_frame(_Unwind_Context* context, void* state) {
  constexpr int STACK_POINTER = 13;
  auto& walk = *static_cast<table_walk*>(state);
  const uintptr_t frame = _Unwind_GetGR(context, STACK_POINTER);
  if (walk.frame != 0) {  // The first frame is that of `btrace` itself.
    if (walk.count == walk.addresses.size() || !is_plausible_caller(walk.frame, frame)) {
      return _URC_END_OF_STACK;
    }
    walk.addresses[walk.count++] = _Unwind_GetIP(context);
  }
  walk.frame = frame;
  return _URC_NO_REASON;
}
#endif

}  // namespace

std::vector<btrace_entry> btrace_read_symbols(image_bytes image, uintptr_t bias) {
  const auto header = record_at<file_header>(image, 0);
  if (const char* fault = header_fault(image, header)) return unusable(fault);

  const image_bytes sections = section_table(image, header);
  const auto table = find_symbol_table(sections);
  if (!table) return unusable("no symbols were associated to this file");
  if (table->sh_link == SHN_UNDEF) {
    return unusable("the symbol table didn't have an associated string table, wtf??");
  }
  const auto linked = record_at<section_header>(sections, table->sh_link);
  const std::string_view strings = text_of(slice(image, linked.sh_offset, linked.sh_size));
  if (linked.sh_type != SHT_STRTAB || strings.empty()) {
    return unusable("the associated string table for the symbol table is not valid!");
  }
  const image_bytes symbols = slice(image, table->sh_offset, table->sh_size);
  const size_t count = table->sh_entsize == sizeof(symbol) ? symbols.size() / sizeof(symbol) : 0;
  if (count == 0) return unusable("there were no symbols in the symbol table!");

  std::vector<btrace_entry> functions;
  for (size_t i = 1; i < count; ++i) {
    const auto entry = record_at<symbol>(symbols, i);
    const bool is_function = ELF32_ST_TYPE(entry.st_info) == STT_FUNC;  // Alike in both classes.
    if (!is_function || entry.st_shndx == SHN_UNDEF || entry.st_name >= strings.size()) continue;
    std::string_view rest = strings.substr(entry.st_name);
    const uintptr_t start = bias + (entry.st_value & ~THUMB_BIT);
    functions.push_back({std::string(take_until(rest, '\0')), start, start + entry.st_size});
  }
  return functions;
}

int btrace_init() {
  const std::string link = concat({"/proc/", std::to_string(getpid()), "/exe"});
  std::array<char, 256> path{};
  if (readlink(link.c_str(), path.data(), path.size() - 1) < 0) {
    LOG_ERR("readlink: %m");
    return -1;
  }
  const unique_fd file(open(path.data(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    LOG_ERR(" couldn't open \"%s\"", path.data());
    return -1;
  }
  btrace_st = read_own_symbols(file.get());
  return 0;
}

// Past a library that keeps no frame pointer, a "record" may be any place on the stack.
[[gnu::no_sanitize_address]] int btrace_from(const frame_record* frame, uintptr_t lower_limit,
                                             std::span<uintptr_t> addresses) {
  size_t count = 0;
  for (; frame != nullptr && count < addresses.size(); frame = frame->caller) {
    const auto here = reinterpret_cast<uintptr_t>(frame);
    if (here < lower_limit) break;
    if (!is_plausible_caller(here, reinterpret_cast<uintptr_t>(frame->caller))) break;
    addresses[count++] = frame->return_address;
  }
  return static_cast<int>(count);
}

[[gnu::noinline]] int btrace(std::span<uintptr_t> addresses) {
#ifdef __arm__
  table_walk walk{addresses};
  _Unwind_Backtrace(visit_frame, &walk);
  return static_cast<int>(walk.count);
#else
  const auto* own = static_cast<const frame_record*>(__builtin_frame_address(0));
  // Volatile, or the call could become a jump that gives up this frame before it is read.
  const volatile int count = btrace_from(own, reinterpret_cast<uintptr_t>(own), addresses);
  return count;
#endif
}

std::optional<std::string_view> addr_to_name(uintptr_t address) {
  for (const btrace_entry& function : btrace_st) {
    if (address >= function.start && address < function.end) return function.name;
  }
  return std::nullopt;
}

[[gnu::noinline]] int btrace_symbols(std::span<std::string_view> names) {
  std::vector<uintptr_t> addresses(names.size() + 1);  // The first is in this function.
  const auto found = static_cast<size_t>(btrace(addresses));
  size_t count = 0;
  for (; count + 1 < found; ++count) {
    // One byte back is the call itself, which may be the last instruction of its function.
    names[count] = addr_to_name(addresses[count + 1] - 1).value_or("????");
  }
  return static_cast<int>(count);
}

}  // namespace fxsipd
