# Compiler cache: every developer build and CI run reuses earlier object files.
# The sloppiness settings let ccache serve translation units built with precompiled headers.
find_program(FV_CCACHE ccache)
if(FV_CCACHE)
  set(_fv_launcher ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${FV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_fv_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_fv_launcher})
endif()
