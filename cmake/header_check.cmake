# Every header compiles on its own. The precompiled header hands every source the
# standard library and the JSON and formatting headers, so a header that forgets an
# include still builds inside the layer; here each header gets a generated
# translation unit of its own that includes it (twice, so a missing include guard
# shows as well), built with the layer's flags and dependencies but without the
# precompiled header. The objects belong to the default build, so `make test`
# checks them.
#
#   fv_header_check(<name> <root> <folder> <targets the headers may use>...)
#
# <root> is the include root the headers are named from, <folder> the folder
# under it whose headers are checked.
function(fv_header_check name root folder)
  file(GLOB_RECURSE _headers CONFIGURE_DEPENDS RELATIVE ${root} ${root}/${folder}/*.hpp)
  if(NOT _headers)
    return()
  endif()
  set(_tus)
  foreach(_header ${_headers})
    set(_tu ${CMAKE_BINARY_DIR}/header_check/${name}/${_header}.cpp)
    # file(CONFIGURE) rewrites only on a change, so a re-configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${_tu} CONTENT "#include \"${_header}\"\n#include \"${_header}\"\n")
    list(APPEND _tus ${_tu})
  endforeach()
  add_library(${name} OBJECT ${_tus})
  target_include_directories(${name} PRIVATE ${root})
  target_link_libraries(${name} PRIVATE fv_warnings ${ARGN})
  # Only the compiler's verdict counts; no optimisation or debug information is needed.
  target_compile_options(${name} PRIVATE -O0 -g0)
endfunction()
