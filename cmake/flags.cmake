set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# Records are filled by designated initialisers that leave the rest at its default.
add_compile_options(-Wall -Wextra -Wformat=2 -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports overlapping copies inside std::string that are not there (GCC bug 105329).
  add_compile_options(-Wno-restrict -Wno-psabi)
endif()
if(FXSIPD_WERROR)
  add_compile_options(-Werror)
endif()

# btrace walks frame records, except on 32-bit ARM, where it reads the unwind tables.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
  add_compile_options(-funwind-tables)
else()
  add_compile_options(-fno-omit-frame-pointer)
endif()
add_compile_options(-ffunction-sections -fdata-sections -fstack-protector-strong)
add_link_options(LINKER:--gc-sections LINKER:--as-needed LINKER:-z,relro,-z,now)

# A 32-bit board must keep working after 2038.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)

if(FXSIPD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()
if(FXSIPD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
