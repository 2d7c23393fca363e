# The compiler warnings of every target, gcc's and clang's alike, on in
# every build so that new code stays clean of them; TNSETUP_WERROR makes
# them errors (CI). Included by the project and by the fuzz project.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
# gcc 12 at -O3 (the Release build, the benchmarks') sees an overlap in
# std::string's own copy of a short text (gcc bugs 105329 and 105651,
# reached through Text::Assign and "text" + string): a false warning of
# that version only. The -O2 builds keep -Wrestrict.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<CONFIG:Release>:-Wno-restrict>)
endif()
if(TNSETUP_WERROR)
  add_compile_options(-Werror)
endif()
