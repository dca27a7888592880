#include "core/btrace.h"

#include <gtest/gtest.h>
#include <link.h>

#include <array>
#include <cstddef>

#include "core/text.h"

namespace fxsipd {
namespace {

using names = std::vector<std::string_view>;

// Each does something after its call, so that it keeps its frame in an optimised build.
[[gnu::noinline]] void inner_function(names& found) noexcept {
  found.resize(static_cast<size_t>(btrace_symbols(found)));
}
[[gnu::noinline]] void middle_function(names& found) {
  const std::string needs_a_destructor(100, 'x');
  inner_function(found);
  EXPECT_EQ(needs_a_destructor.back(), 'x');
}
[[gnu::noinline]] names outer_function(size_t most) {
  names found(most);
  middle_function(found);
  EXPECT_LE(found.size(), most);
  return found;
}

TEST(Btrace, NamesTheRealCallChain) {
  btrace_st.clear();
  EXPECT_EQ(outer_function(2), names(2, "????"));

  ASSERT_EQ(btrace_init(), 0);
  const names found = outer_function(100);
  ASSERT_GE(found.size(), 4U);
  EXPECT_PRED2(contains, found[0], "inner_function");
  EXPECT_PRED2(contains, found[1], "middle_function");
  EXPECT_PRED2(contains, found[2], "outer_function");
  EXPECT_PRED2(contains, found[3], "NamesTheRealCallChain");
  EXPECT_EQ(outer_function(0), names());
}

TEST(Btrace, TheWalkEndsAtABrokenChain) {
  std::vector<frame_record> stack(200'000);  // More than 1 MiB.
  const auto walk = [&](const frame_record* last_link, size_t room = 8, size_t lowest = 0) {
    stack[0] = {&stack[1], 100};
    stack[1] = {&stack[2], 101};
    stack[2] = {last_link, 102};
    std::vector<uintptr_t> addresses(room);
    const auto limit = reinterpret_cast<uintptr_t>(&stack[lowest]);
    addresses.resize(static_cast<size_t>(btrace_from(stack.data(), limit, addresses)));
    return addresses;
  };
  using addresses = std::vector<uintptr_t>;
  const size_t last_in_reach = 2 + (1U << 20) / sizeof(frame_record);

  EXPECT_EQ(walk(&stack[last_in_reach]), (addresses{100, 101, 102}));
  EXPECT_EQ(walk(&stack[last_in_reach + 1]), (addresses{100, 101}));
  EXPECT_EQ(walk(nullptr), (addresses{100, 101}));
  EXPECT_EQ(walk(&stack[2]), (addresses{100, 101}));
  EXPECT_EQ(walk(&stack[0]), (addresses{100, 101}));
  EXPECT_EQ(walk(&stack[3], 1), addresses{100});
  EXPECT_EQ(walk(&stack[3], 8, 1), addresses{});
}

// The least executable that has a function, with a datum and an import that are not to be listed.
struct tiny_elf {
  ElfW(Ehdr) header{.e_ident = {0x7f, 'E', 'L', 'F', sizeof(long) / 4, ELFDATA2LSB, EV_CURRENT},
                    .e_type = ET_EXEC,
                    .e_version = EV_CURRENT,
                    .e_phoff = sizeof header,
                    .e_shoff = offsetof(tiny_elf, sections),
                    .e_shentsize = sizeof sections[0],
                    .e_shnum = 3};
  ElfW(Shdr) sections[3]{
      {},
      {.sh_type = SHT_SYMTAB,
       .sh_offset = offsetof(tiny_elf, symbols),
       .sh_size = sizeof symbols,
       .sh_link = 2,
       .sh_entsize = sizeof symbols[0]},
      {.sh_type = SHT_STRTAB, .sh_offset = offsetof(tiny_elf, strings), .sh_size = sizeof strings}};
  ElfW(Sym) symbols[4]{};
  char strings[8] = "\0ring";

  tiny_elf() {
    for (auto& symbol : std::span(symbols).subspan(1)) {
      symbol.st_name = 1;
      symbol.st_info = STT_FUNC;
      symbol.st_shndx = 1;
      symbol.st_value = 0x100;
      symbol.st_size = 0x20;
    }
    symbols[2].st_info = STT_OBJECT;
    symbols[3].st_shndx = SHN_UNDEF;
  }

  std::vector<btrace_entry> read(size_t size = sizeof(tiny_elf)) const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(this);
    return btrace_read_symbols(std::vector(bytes, bytes + size), 0x4000);
  }
};

TEST(Btrace, AFunctionCoversItsRangeAboveTheLoadAddress) {
  btrace_st = tiny_elf().read();
  EXPECT_EQ(btrace_st.size(), 1U);
  EXPECT_EQ(addr_to_name(0x40ff), std::nullopt);
  EXPECT_EQ(addr_to_name(0x4100), "ring");
  EXPECT_EQ(addr_to_name(0x411f), "ring");
  EXPECT_EQ(addr_to_name(0x4120), std::nullopt);
}

TEST(Btrace, ADamagedExecutableGivesItsCauseAndNoSymbols) {
  const std::pair<void (*)(tiny_elf&), const char*> cases[] = {
      {[](tiny_elf& e) { e.header.e_ident[1] = 'e'; }, "not a valid ELF file"},
      {[](tiny_elf& e) { e.header.e_ident[EI_CLASS] ^= 3; }, "file class not supported"},
      {[](tiny_elf& e) { e.header.e_ident[EI_DATA] = 0; }, "invalid data encoding"},
      {[](tiny_elf& e) { e.header.e_ident[EI_VERSION] = 0; }, "invalid ELF file version"},
      {[](tiny_elf& e) { e.header.e_type = ET_REL; }, "not an executable"},
      {[](tiny_elf& e) { e.header.e_version = 0; }, "wrong version number"},
      {[](tiny_elf& e) { e.header.e_phoff = 0; }, "program header not found"},
      {[](tiny_elf& e) { e.header.e_shoff = SIZE_MAX - 8; }, "section header not found"},
      {[](tiny_elf& e) { e.header.e_shnum = 1000; }, "section header not found"},
      {[](tiny_elf& e) { e.sections[1].sh_type = SHT_DYNSYM; }, "no symbols were associated"},
      {[](tiny_elf& e) { e.sections[1].sh_link = 0; }, "didn't have an associated string table"},
      {[](tiny_elf& e) { e.sections[1].sh_link = 1; }, "is not valid!"},
      {[](tiny_elf& e) { e.sections[1].sh_link = 3; }, "is not valid!"},
      {[](tiny_elf& e) { e.sections[2].sh_size = SIZE_MAX; }, "is not valid!"},
      {[](tiny_elf& e) { e.sections[1].sh_entsize = 0; }, "there were no symbols"},
      {[](tiny_elf& e) { e.sections[1].sh_offset = SIZE_MAX; }, "there were no symbols"},
      {[](tiny_elf& e) { e.symbols[1].st_name = 9; }, ""},
  };
  for (const auto& [damage, cause] : cases) {
    tiny_elf image;
    damage(image);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(image.read().empty()) << cause;
    EXPECT_PRED2(contains, testing::internal::GetCapturedStderr(), cause);
  }
  for (size_t size = 0; size < sizeof(tiny_elf); ++size) {
    EXPECT_TRUE(tiny_elf().read(size).empty()) << "cut at " << size;
  }
}

}  // namespace
}  // namespace fxsipd
