# Build-time embedding of text and binary files into the program.
#
# Shaders: every file matching shaders/**/*.glsl (repository root) is embedded as text in a
# generated source of the corvanite_gpu library; `gpu/shader_sources.hpp` finds it by its
# path below shaders/ ("post/screen_phosphor.glsl", "chroma_disk2/disk.glsl", ...). A new
# shader file needs no CMake change: drop it into shaders/ (a sub-folder per scene) and the
# glob, which CMake re-checks at every build, picks it up.
#
# Binary files (fonts): corvanite_embed_binary() defines a byte array with a symbol name of
# our choice whose bytes the assembler copies in from the file itself (.incbin); text files
# (corvanite_embed_text) become a string. Either comes in a source generated at build time
# that includes no header (and so takes no precompiled header).

set(CORVANITE_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

# corvanite_embed_shaders(<target> <shader root>)
function(corvanite_embed_shaders target root)
  file(GLOB_RECURSE shader_files CONFIGURE_DEPENDS ${root}/*.glsl)
  list(SORT shader_files)
  set(out ${CMAKE_BINARY_DIR}/generated/shader_sources.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DMODE=shaders -DROOT=${root} -DOUT=${out} "-DFILES=${shader_files}"
            -P ${CORVANITE_EMBED_SCRIPT}
    DEPENDS ${shader_files} ${CORVANITE_EMBED_SCRIPT}
    COMMENT "Embedding shaders"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# corvanite_embed_binary(<target> <symbol> <file>): defines
#   extern const unsigned char <symbol>[]; extern const unsigned int <symbol>_size;
# in namespace corvanite::embedded.
function(corvanite_embed_binary target symbol file)
  corvanite_embed_file(${target} binary ${symbol} ${file})
endfunction()

# corvanite_embed_text(<target> <symbol> <file>): defines the file's text as
#   extern const char <symbol>[];
# (ending in a null character) in namespace corvanite::embedded.
function(corvanite_embed_text target symbol file)
  corvanite_embed_file(${target} text ${symbol} ${file})
endfunction()

function(corvanite_embed_file target mode symbol file)
  set(out ${CMAKE_BINARY_DIR}/generated/${symbol}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DSYMBOL=${symbol} -DIN=${file} -DOUT=${out}
            -P ${CORVANITE_EMBED_SCRIPT}
    DEPENDS ${file} ${CORVANITE_EMBED_SCRIPT}
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
