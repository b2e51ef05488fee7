# The headers that nearly every file needs and that take longest to parse.
set(BRIO_PRECOMPILED_HEADERS
  <algorithm> <atomic> <chrono> <functional> <map> <memory> <mutex> <optional> <span> <string> <variant> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)

# brio_add_layer(<folder> [OBJECT] [USES <layer>...] [LIBRARIES <target>...])
#
# Builds src/<folder> as the target brio_<folder>. A layer links only the layers it uses, and its tests
# link only the layer, so a call against the layering fails to link.
function(brio_add_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OBJECT" "" "USES;LIBRARIES")
  set(target brio_${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  list(TRANSFORM arg_USES PREPEND brio_)
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${arg_USES})
    return()
  endif()
  if(arg_OBJECT)
    add_library(${target} OBJECT ${sources})
  else()
    add_library(${target} STATIC ${sources})
  endif()
  target_link_libraries(${target} PUBLIC brio_common ${arg_USES} PRIVATE ${arg_LIBRARIES})
  # The engine's libraries bring compile definitions of their own (SDL's _REENTRANT), which a header precompiled
  # without them would not match.
  if(folder STREQUAL "platform" OR folder STREQUAL "engine")
    target_precompile_headers(${target} PRIVATE ${BRIO_PRECOMPILED_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM brio_platform)
  endif()
  set_property(GLOBAL APPEND PROPERTY BRIO_LAYER_OBJECTS $<TARGET_OBJECTS:${target}>)
  set_property(GLOBAL APPEND PROPERTY BRIO_LAYER_LIBRARIES ${arg_LIBRARIES})
endfunction()
