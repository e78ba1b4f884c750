# Script half of embed.cmake (run with cmake -P at build time).

# Sets <out> to the text of <file> as a C++ raw string literal with <delimiter>.
function(raw_string_literal out file delimiter)
  file(READ ${file} text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} contains the embedding delimiter")
  endif()
  set(${out} "R\"${delimiter}(${text})${delimiter}\"" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "shaders")
  set(body "// Generated from the files under shaders/; do not edit.\n#include \"gpu/shader_sources.hpp\"\n\nnamespace corvanite::shaders {\nnamespace {\nconstexpr EmbeddedShader kShaders[] = {\n")
  foreach(f IN LISTS FILES)
    file(RELATIVE_PATH rel ${ROOT} ${f})
    raw_string_literal(literal ${f} corvanite_glsl)
    string(APPEND body "    {\"${rel}\", ${literal}},\n")
  endforeach()
  string(APPEND body "};\n}  // namespace\n\nstd::span<const EmbeddedShader> all() { return kShaders; }\n\n}  // namespace corvanite::shaders\n")
  file(WRITE ${OUT}.tmp "${body}")
  file(RENAME ${OUT}.tmp ${OUT})
elseif(MODE STREQUAL "binary")
  # The assembler copies the file's bytes in (.incbin): no array of numbers to write or to
  # compile. The compiler cache does not take such a source (it cannot see the file), which
  # costs nothing: it compiles in milliseconds.
  string(LENGTH "${SYMBOL}" symbol_length)
  math(EXPR size_length "${symbol_length} + 5")
  # The Itanium names of corvanite::embedded::<symbol> and <symbol>_size.
  set(data "_ZN9corvanite8embedded${symbol_length}${SYMBOL}E")
  set(size "_ZN9corvanite8embedded${size_length}${SYMBOL}_sizeE")
  file(WRITE ${OUT}.tmp "// Generated from ${IN}; do not edit.
// Defines, in namespace corvanite::embedded:
//   alignas(4) const unsigned char ${SYMBOL}[]; const unsigned int ${SYMBOL}_size;
__asm__(
    \".pushsection .rodata\\n\"
    \".globl ${data}\\n\"
    \".type ${data}, @object\\n\"
    \".balign 4\\n\"
    \"${data}:\\n\"
    \".incbin \\\"${IN}\\\"\\n\"
    \".L${SYMBOL}_end:\\n\"
    \".size ${data}, .L${SYMBOL}_end - ${data}\\n\"
    \".globl ${size}\\n\"
    \".type ${size}, @object\\n\"
    \".balign 4\\n\"
    \"${size}:\\n\"
    \".long .L${SYMBOL}_end - ${data}\\n\"
    \".size ${size}, 4\\n\"
    \".popsection\\n\");
")
  file(RENAME ${OUT}.tmp ${OUT})
elseif(MODE STREQUAL "text")
  raw_string_literal(literal ${IN} corvanite_text)
  file(WRITE ${OUT}.tmp "// Generated from ${IN}; do not edit.\nnamespace corvanite::embedded {\nextern const char ${SYMBOL}[];\nconst char ${SYMBOL}[] = ${literal};\n}  // namespace corvanite::embedded\n")
  file(RENAME ${OUT}.tmp ${OUT})
else()
  message(FATAL_ERROR "embed_file.cmake: unknown MODE ${MODE}")
endif()
