# Embedding the front end's built files into the program: the host tool
# tools/embed_assets compresses every file of the given folders and writes a
# generated table (C++), an assembler file that pulls the compressed blob into
# read-only data, and the blob itself.
enable_language(ASM)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)

add_executable(embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets/main.cpp)
target_link_libraries(embed_assets PRIVATE fv_warnings PkgConfig::BROTLIENC OpenSSL::Crypto)

# fv_embed_assets(<library target> <generated function name> <input folder>...
#                 [DEPENDS <file>...])
function(fv_embed_assets target name)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "DEPENDS")
  set(dirs ${ARG_UNPARSED_ARGUMENTS})
  set(out ${CMAKE_BINARY_DIR}/generated/${name})
  # A folder written by another build step is tracked through that step's
  # stamp file (its file names change from build to build); source folders
  # are tracked file by file.
  set(files ${ARG_DEPENDS})
  if(NOT ARG_DEPENDS)
    foreach(dir ${dirs})
      file(GLOB_RECURSE _f CONFIGURE_DEPENDS ${dir}/*)
      list(APPEND files ${_f})
    endforeach()
  endif()
  add_custom_command(
    OUTPUT ${out}/${name}.cpp ${out}/${name}.S ${out}/${name}.bin
    COMMAND embed_assets --name ${name} --out-dir ${out} ${dirs}
    DEPENDS embed_assets ${files}
    COMMENT "Embedding front-end files (${name})"
    VERBATIM)
  set_source_files_properties(${out}/${name}.S PROPERTIES OBJECT_DEPENDS ${out}/${name}.bin)
  add_library(${target} STATIC ${out}/${name}.cpp ${out}/${name}.S)
  target_link_libraries(${target} PUBLIC fv_platform)
endfunction()

# The application's front end: frontend/dist as the front-end build writes it
# (cmake/frontend.cmake), else the placeholder application page beside the
# splash page and brand files.
if(TARGET fv_frontend)
  set(FV_FRONTEND_DIRS ${FV_FRONTEND_DIST})
  set(FV_FRONTEND_DEPENDS ${FV_FRONTEND_STAMP})
elseif(EXISTS ${CMAKE_SOURCE_DIR}/frontend/dist/index.html)
  set(FV_FRONTEND_DIRS ${CMAKE_SOURCE_DIR}/frontend/dist)
  set(FV_FRONTEND_DEPENDS)
else()
  set(FV_FRONTEND_DIRS ${CMAKE_SOURCE_DIR}/frontend/public ${CMAKE_SOURCE_DIR}/frontend/placeholder)
  set(FV_FRONTEND_DEPENDS)
endif()
