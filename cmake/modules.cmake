# Each subsystem is a static library made of every source file in its folders.
# Files named *_avx2.cpp / *_avx512.cpp hold hot loops for one instruction set and
# get that set's target flags only (never -mfma).
function(corvanite_apply_isa_flags)
  foreach(src IN LISTS ARGN)
    if(src MATCHES "_avx512\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx2;-mno-fma"
        SKIP_PRECOMPILE_HEADERS ON)
    elseif(src MATCHES "_avx2\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx2;-mno-fma" SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# The standard library and fmt headers that most files include, precompiled: parsed once
# per precompiled header instead of once per file (nearly every object comes out the same
# byte for byte; a few differ in register and constant-pool choices). A precompiled header
# serves only files compiled with the definitions it was made with (further ones are fine
# unless the headers test them), so a module makes its own or reuses one made with fewer
# definitions (that module must come first); where they do not fit GCC warns
# (-Winvalid-pch) and reads the headers themselves. Files built for one instruction set
# (above) read the headers themselves. GCC 12 does not treat the precompiled standard
# headers as system headers for its late warnings: a known false -Warray-bounds in
# std::string copies now shows in a few files that build an error message.
set(CORVANITE_PRECOMPILED_HEADERS
  <algorithm> <any> <array> <cmath> <complex> <cstdint> <expected> <functional> <map> <memory>
  <optional> <span> <sstream> <string> <string_view> <unordered_map> <vector> <fmt/core.h>)

# corvanite_module(<name> DIRS <dir>... [RECURSIVE_DIRS <dir>...] [DEPS <target>...]
#                  [PRECOMPILED_HEADERS_FROM <module>])
# PRECOMPILED_HEADERS_FROM: the module whose precompiled header this one uses (its own name
# to make one); none: no precompiled header.
function(corvanite_module name)
  cmake_parse_arguments(M "" "PRECOMPILED_HEADERS_FROM" "DIRS;RECURSIVE_DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS M_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(dir IN LISTS M_RECURSIVE_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/main.cpp)
  if(NOT sources)
    file(WRITE ${CMAKE_BINARY_DIR}/empty_${name}.cpp "// no sources yet\n")
    set(sources ${CMAKE_BINARY_DIR}/empty_${name}.cpp)
  endif()
  corvanite_apply_isa_flags(${sources})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  if(M_PRECOMPILED_HEADERS_FROM STREQUAL name)
    target_precompile_headers(${name} PRIVATE ${CORVANITE_PRECOMPILED_HEADERS})
  elseif(M_PRECOMPILED_HEADERS_FROM)
    target_precompile_headers(${name} REUSE_FROM ${M_PRECOMPILED_HEADERS_FROM})
  endif()
endfunction()
