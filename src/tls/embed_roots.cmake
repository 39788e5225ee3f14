# Writes a C++ source holding the PEM bundle BUNDLE as one constant, into OUTPUT.
# The text is split into raw string pieces so that no single literal grows unreasonably long.
file(READ "${BUNDLE}" pem)
string(LENGTH "${pem}" pem_length)
if(pem_length EQUAL 0)
  message(FATAL_ERROR "${BUNDLE} is empty")
endif()
if(pem MATCHES "\\)tavlo_pem\"")
  message(FATAL_ERROR "${BUNDLE} holds the raw string delimiter")
endif()
set(pieces "")
set(offset 0)
set(piece_length 16000)
while(offset LESS pem_length)
  string(SUBSTRING "${pem}" ${offset} ${piece_length} piece)
  string(APPEND pieces "    R\"tavlo_pem(${piece})tavlo_pem\"\n")
  math(EXPR offset "${offset} + ${piece_length}")
endwhile()
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${BUNDLE}: the trusted root certificates of the HTTPS client.
#include \"tls/builtin_roots.hpp\"

namespace tavlo::tls {

std::string_view builtin_root_certificates() {
    static constexpr char pem[] =
${pieces}        ;
    return {pem, sizeof pem - 1};
}

} // namespace tavlo::tls
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
