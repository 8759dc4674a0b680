# Every header compiles on its own. The layers' precompiled header hands every source the
# standard library and the JSON and formatting headers, so a header that forgets an include
# still builds inside the layer; here each header gets a generated translation unit of its own
# that includes it (twice, so a missing include guard shows as well), built with the layer's
# flags and dependencies but without the layers' precompiled header. The objects belong to the
# default build, so `make test` checks them. Only the compiler's verdict counts: the checks are
# compiled with -fsyntax-only (cmake/syntax-only, a compiler launcher that leaves an empty
# object behind), which parses, instantiates and warns as a full compile does, about a fifth
# faster.
#
#   fv_header_check(<name> <root> <folder> <targets the headers may use>...)
#
# <root> is the include root the headers are named from, <folder> the folder under it whose
# headers are checked.
#
# Grouped precompiled headers. Parsing dominates a check: most headers reach the JSON library,
# the records engine or the command frame through their includes, and parsing those again for
# each of several hundred headers was most of the checks' cost. So the checks are grouped by the
# heaviest header of FV_HEADER_CHECK_PCH that each checked header reaches through its own
# includes, and each group of at least FV_HEADER_CHECK_PCH_MIN checks is compiled with that one
# header precompiled. The check stays honest: a header that reaches K already sees everything K
# declares, with or without the precompiled K, so a missing include still fails its check. (A
# header's includes come before its own code; code between includes could see K's declarations
# a little earlier than it would without it.) The include graph is read when CMake configures,
# and every header it read is a configure dependency, so an edited include list regroups the
# checks at the next build. Headers that reach none of the list, and groups too small to repay
# their precompiled header, are compiled plainly.
set(FV_HEADER_CHECK_PCH
    desktop/commands/frame.hpp
    desktop/commands/context/context.hpp
    records/record.hpp
    nlohmann/json.hpp
    persistence/db/pool.hpp
    persistence/db/executor.hpp
    domain/shared/uuid.hpp)
set(FV_HEADER_CHECK_PCH_MIN 8)

# The checks compile with clang when it is installed (scripts/install-deps installs it for the
# fuzz targets), whatever compiler builds the program: it uses the same standard library, so a
# header needs the same includes, and it reads a precompiled header lazily. Measured on single
# checks of the command frame's group (one core, CPU-seconds): loading GCC's precompiled frame
# (195 MB) costs 1.1 s before the checked header is read, a check 1.05-1.44 s; clang's, with the
# header's templates instantiated when it is precompiled, 0.04 s and 0.22-0.58 s a check. The
# warnings that matter to the build are still GCC's: every header is also compiled with the
# layer's own sources. -DFV_HEADER_CHECK_CXX= (empty) checks with the build's compiler.
find_program(FV_HEADER_CHECK_CLANG NAMES clang++ clang++-16 clang++-15 clang++-14)
if(FV_HEADER_CHECK_CLANG)
  set(_fv_hc_cxx_default ${FV_HEADER_CHECK_CLANG})
else()
  set(_fv_hc_cxx_default "")
endif()
set(FV_HEADER_CHECK_CXX "${_fv_hc_cxx_default}" CACHE STRING
    "clang++ the per-header checks compile with (empty: the build's own compiler)")
if(FV_HEADER_CHECK_CXX)
  set(_fv_hc_launcher ${CMAKE_SOURCE_DIR}/cmake/syntax-only --compiler ${CMAKE_CXX_COMPILER}
                      ${FV_HEADER_CHECK_CXX})
  # clang's precompiled headers cost little to load and a few seconds to make (the JSON
  # library's 2 s), so groups of three repay theirs.
  set(FV_HEADER_CHECK_PCH_MIN 3)
else()
  set(_fv_hc_launcher ${CMAKE_SOURCE_DIR}/cmake/syntax-only)
endif()

# The includes written in <file> (both forms, as written), cached per file for the run.
function(_fv_hc_includes file out)
  get_property(_known GLOBAL PROPERTY "_fv_hc_read_${file}" SET)
  if(NOT _known)
    file(STRINGS ${file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
    set(_names)
    foreach(_line IN LISTS _lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" _name "${_line}")
      list(APPEND _names ${_name})
    endforeach()
    set_property(GLOBAL PROPERTY "_fv_hc_read_${file}" "${_names}")
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  endif()
  get_property(_names GLOBAL PROPERTY "_fv_hc_read_${file}")
  set(${out} "${_names}" PARENT_SCOPE)
endfunction()

# Every include name reachable from the header named <header> (resolved under the include
# roots in _fv_hc_roots; names that resolve to no file there, such as the standard library's,
# are kept but not followed), cached per name for the run.
function(_fv_hc_reach header out)
  get_property(_known GLOBAL PROPERTY "_fv_hc_reach_${header}" SET)
  if(NOT _known)
    # Marked first, so an include cycle ends here.
    set_property(GLOBAL PROPERTY "_fv_hc_reach_${header}" "")
    set(_reach)
    foreach(_r IN LISTS _fv_hc_roots)
      if(EXISTS ${_r}/${header})
        _fv_hc_includes(${_r}/${header} _direct)
        foreach(_inc IN LISTS _direct)
          _fv_hc_reach(${_inc} _sub)
          list(APPEND _reach ${_inc} ${_sub})
        endforeach()
        break()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES _reach)
    set_property(GLOBAL PROPERTY "_fv_hc_reach_${header}" "${_reach}")
  endif()
  get_property(_reach GLOBAL PROPERTY "_fv_hc_reach_${header}")
  set(${out} "${_reach}" PARENT_SCOPE)
endfunction()

function(fv_header_check name root folder)
  file(GLOB_RECURSE _headers CONFIGURE_DEPENDS RELATIVE ${root} ${root}/${folder}/*.hpp)
  if(NOT _headers)
    return()
  endif()
  set(_fv_hc_roots ${root} ${CMAKE_SOURCE_DIR}/src)
  list(REMOVE_DUPLICATES _fv_hc_roots)
  set(_plain)
  set(_used_groups)
  foreach(_header ${_headers})
    set(_tu ${CMAKE_BINARY_DIR}/header_check/${name}/${_header}.cpp)
    # file(CONFIGURE) rewrites only on a change, so a re-configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${_tu} CONTENT "#include \"${_header}\"\n#include \"${_header}\"\n")
    _fv_hc_reach(${_header} _reach)
    set(_group "")
    set(_index 0)
    foreach(_pch IN LISTS FV_HEADER_CHECK_PCH)
      if(_pch IN_LIST _reach)
        set(_group ${_index})
        break()
      endif()
      math(EXPR _index "${_index} + 1")
    endforeach()
    if(_group STREQUAL "")
      list(APPEND _plain ${_tu})
    else()
      list(APPEND _group_${_group} ${_tu})
      list(APPEND _used_groups ${_group})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _used_groups)

  set(_libraries)
  foreach(_group IN LISTS _used_groups)
    list(LENGTH _group_${_group} _count)
    if(_count LESS FV_HEADER_CHECK_PCH_MIN)
      list(APPEND _plain ${_group_${_group}})
      continue()
    endif()
    list(GET FV_HEADER_CHECK_PCH ${_group} _pch)
    set(_lib ${name}_pch${_group})
    add_library(${_lib} OBJECT ${_group_${_group}})
    set(_pch_path "")
    foreach(_r IN LISTS _fv_hc_roots)
      if(EXISTS ${_r}/${_pch})
        set(_pch_path ${_r}/${_pch})
        break()
      endif()
    endforeach()
    if(_pch_path)
      target_precompile_headers(${_lib} PRIVATE ${_pch_path})
    else()
      target_precompile_headers(${_lib} PRIVATE <${_pch}>)
    endif()
    list(APPEND _libraries ${_lib})
  endforeach()
  if(_plain)
    add_library(${name}_plain OBJECT ${_plain})
    list(APPEND _libraries ${name}_plain)
  endif()
  foreach(_lib IN LISTS _libraries)
    target_include_directories(${_lib} PRIVATE ${root})
    target_link_libraries(${_lib} PRIVATE fv_warnings ${ARGN})
    target_compile_options(${_lib} PRIVATE -O0 -g0)
    set_target_properties(${_lib} PROPERTIES
      CXX_COMPILER_LAUNCHER "${_fv_hc_launcher};${CMAKE_CXX_COMPILER_LAUNCHER}")
  endforeach()
  # One name that builds every check of the folder.
  add_custom_target(${name})
  add_dependencies(${name} ${_libraries})
endfunction()
