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
