# Warnings are errors in the project's own code, never in third-party code it builds.
function(ds_own_code target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wundef -Werror)
  endif()
endfunction()
