# The compiler warnings of every target, gcc's and clang's alike, on in
# every build so that new code stays clean of them; TNSETUP_WERROR makes
# them errors (CI). Included by the project and by the fuzz project.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
if(TNSETUP_WERROR)
  add_compile_options(-Werror)
endif()
