# Flags that every target of the project shares. They are directory-wide because a precompiled
# header is only valid for the exact flags it was built with.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

# Designated initializers leave members out on purpose.
add_compile_options(-fPIC -Wall -Wextra -Wno-missing-field-initializers)
if(BRIO_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # ccache needs the first to cache a file that uses a precompiled header.
  # GCC 12 reports -Wrestrict for plain std::string concatenation (GCC bug 105329).
  add_compile_options(-fpch-preprocess -Wno-restrict)
endif()

# An implicit conversion out of a Value throws on the wrong kind; platform/value.h is the way to read one.
add_compile_definitions(JSON_USE_IMPLICIT_CONVERSIONS=0)

if(BRIO_SANITIZE)
  add_compile_options(-fsanitize=${BRIO_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${BRIO_SANITIZE})
endif()
