# cmake -DKEY_FILE=<hex file> -DOUTPUT=<cpp file> -P WriteSigningKeySource.cmake
# Writes the source of trustedUpdateSigningKeyHex() for a key generated at build time.
file(READ "${KEY_FILE}" key)
string(STRIP "${key}" key)
if(NOT key MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "${KEY_FILE} does not hold a hexadecimal key")
endif()
set(text "// Generated at build time: the throwaway key trusted by the test-only update programs.\n#include \"update_support/UpdateSigningKey.h\"\n\nnamespace zorvy::update {\nstd::string_view trustedUpdateSigningKeyHex() { return \"${key}\"; }\n}  // namespace zorvy::update\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
