# Generates the test profile's signing keys once per build folder. The private halves stay in
# ${KIVO_TEST_KEY_DIR} for the tests that sign update packages and runtime manifests.
set(KIVO_TEST_KEY_DIR "${CMAKE_BINARY_DIR}/test-keys")
file(MAKE_DIRECTORY "${KIVO_TEST_KEY_DIR}")

find_program(MINISIGN_EXECUTABLE minisign REQUIRED)
find_program(OPENSSL_EXECUTABLE openssl REQUIRED)

if(NOT EXISTS "${KIVO_TEST_KEY_DIR}/update.pub")
  execute_process(
    COMMAND "${MINISIGN_EXECUTABLE}" -G -W -f -p "${KIVO_TEST_KEY_DIR}/update.pub"
            -s "${KIVO_TEST_KEY_DIR}/update.key"
    OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
if(NOT EXISTS "${KIVO_TEST_KEY_DIR}/manifest.pem")
  execute_process(
    COMMAND "${OPENSSL_EXECUTABLE}" genpkey -algorithm ed25519 -out "${KIVO_TEST_KEY_DIR}/manifest.pem"
    OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()

# The published key text names the key id after "public key: " (114 bytes, so its Base64 has no "=").
file(STRINGS "${KIVO_TEST_KEY_DIR}/update.pub" kivo_update_pub_lines)
list(GET kivo_update_pub_lines 0 kivo_update_comment)
list(GET kivo_update_pub_lines 1 kivo_update_key_line)
# minisign prints the key id without leading zeros; written out to 16 digits the file is 114 bytes.
string(REGEX MATCH "[0-9A-F]+$" kivo_update_key_id "${kivo_update_comment}")
string(LENGTH "${kivo_update_key_id}" kivo_update_key_id_length)
while(kivo_update_key_id_length LESS 16)
  string(PREPEND kivo_update_key_id "0")
  math(EXPR kivo_update_key_id_length "${kivo_update_key_id_length} + 1")
endwhile()
set(kivo_update_comment "untrusted comment: minisign public key: ${kivo_update_key_id}")
file(WRITE "${KIVO_TEST_KEY_DIR}/update.pub" "${kivo_update_comment}\n${kivo_update_key_line}\n")
execute_process(
  COMMAND base64 -w0 "${KIVO_TEST_KEY_DIR}/update.pub"
  OUTPUT_VARIABLE KIVO_TEST_UPDATE_PUBLIC_KEY OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND sh -c "'${OPENSSL_EXECUTABLE}' pkey -in '${KIVO_TEST_KEY_DIR}/manifest.pem' -pubout -outform DER | tail -c 32 | base64 -w0"
  OUTPUT_VARIABLE KIVO_TEST_MANIFEST_PUBLIC_KEY OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
