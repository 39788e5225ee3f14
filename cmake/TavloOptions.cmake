# Shared compiler settings: warnings and sanitizers for every target of the project.
function(tavlo_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
    $<$<BOOL:${TAVLO_WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()

if(TAVLO_SANITIZE)
  add_compile_options(-fsanitize=${TAVLO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TAVLO_SANITIZE})
endif()

# Fuzz builds instrument every target for coverage and memory errors; fuzzers add libFuzzer's main.
if(TAVLO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Windows programs keep no path of the machine that built them, in assertion texts or in their debug
# information: the source and build folders and the cross-built libraries' folder become relative
# names.
if(WIN32)
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/)
  if(TAVLO_WINDOWS_DEPS)
    file(REAL_PATH "${TAVLO_WINDOWS_DEPS}" tavlo_windows_deps_real)
    add_compile_options(-ffile-prefix-map=${TAVLO_WINDOWS_DEPS}/=deps/
      -ffile-prefix-map=${tavlo_windows_deps_real}/=deps/)
  endif()
endif()
