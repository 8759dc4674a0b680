# Strict warnings for our own code only; third-party sources (the SQLCipher
# amalgamation) are compiled without them.
add_library(fv_warnings INTERFACE)
target_compile_options(fv_warnings INTERFACE
  -Wall -Wextra -Werror -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough -Wno-missing-field-initializers)
