# Generates the loopback fixtures' TLS certificate once per build folder: one self-signed
# certificate for every test-profile host address. Test-profile builds accept it for those hosts
# only; fixtures serve it with its key from ${KIVO_TEST_KEY_DIR}/tls.key.
set(KIVO_TEST_TLS_CERTIFICATE "${KIVO_TEST_KEY_DIR}/tls.crt")
set(KIVO_TEST_TLS_KEY "${KIVO_TEST_KEY_DIR}/tls.key")

if(NOT EXISTS "${KIVO_TEST_TLS_CERTIFICATE}" OR NOT EXISTS "${KIVO_TEST_TLS_KEY}")
  execute_process(
    COMMAND "${OPENSSL_EXECUTABLE}" req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1
            -nodes -days 3650 -subj "/CN=kivo.stall test fixtures"
            -addext "subjectAltName=IP:127.0.0.10,IP:127.0.0.11,IP:127.0.0.12,IP:127.0.0.13,IP:127.0.0.14,IP:127.0.0.15"
            -addext "basicConstraints=critical,CA:TRUE"
            -addext "keyUsage=critical,digitalSignature,keyCertSign"
            -addext "extendedKeyUsage=serverAuth"
            -keyout "${KIVO_TEST_TLS_KEY}" -out "${KIVO_TEST_TLS_CERTIFICATE}"
    OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
