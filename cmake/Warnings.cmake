# The warnings every target of this project is built with, as one INTERFACE target that the
# top-level file links into every target it creates. PINGARNYA_WERROR turns each into an error
# (scripts/test does, so a new warning fails the run rather than scrolling past).
add_library(pingarnya_warnings INTERFACE)
target_compile_options(pingarnya_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wextra-semi
  -Wformat=2 -Wmissing-declarations -Wimplicit-fallthrough
  # Narrowing that may change a value (a 64-bit count into an int, an integer into a double).
  # Mixing signed and unsigned of the same width is everywhere in socket and Qt code, and
  # clang's -Wconversion would include it.
  -Wconversion -Wno-sign-conversion -Wdouble-promotion
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wduplicated-branches>
  $<$<CXX_COMPILER_ID:Clang>:-Wunreachable-code>
)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 reports "literal" + std::string as an overlapping memcpy inside libstdc++
  # (GCC bug 105329, a false -Wrestrict fixed in GCC 13).
  target_compile_options(pingarnya_warnings INTERFACE -Wno-restrict)
endif()
if(PINGARNYA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC's manual: the sanitizers raise the rate of false -Wmaybe-uninitialized reports (here,
  # inside libstdc++'s std::regex), so that one warning is left to the plain build.
  target_compile_options(pingarnya_warnings INTERFACE -Wno-maybe-uninitialized)
endif()
if(PINGARNYA_WERROR)
  target_compile_options(pingarnya_warnings INTERFACE -Werror)
endif()
