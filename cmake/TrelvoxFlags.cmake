# Compiler settings shared by every target. The arithmetic must be exactly
# IEEE: no fast-math and no fused multiply-add in the double code.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

add_compile_options(-Wall -Wextra -Wpedantic -Wconversion -Wno-sign-conversion
                    -ffp-contract=off -fno-fast-math)
option(TRELVOX_WERROR "Treat warnings as errors (the test command's builds)" OFF)
if(TRELVOX_WERROR)
  add_compile_options(-Werror)
endif()
if(WIN32)
  # C99 printf on MinGW, so %lf, infinities and NaNs print as on Linux.
  add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
  # Everything links statically: the DLL and the test programs import only
  # system DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

set(TRELVOX_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
if(TRELVOX_SANITIZE)
  add_compile_options(-fsanitize=${TRELVOX_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TRELVOX_SANITIZE})
endif()
