# Hosts and public keys are build settings. The production values are the defaults; the test profile
# points every host at a loopback fixture address and generates fresh keys in the build folder, so no
# private key is ever committed and no production build trusts a test key.
#
# Production defaults:
#   KIVO_MARKET_HOST        kivostall.com            the market site (HTTPS, port 443)
#   KIVO_CDN_HOST           cdn.kivostall.com        update feed, update downloads, runtime manifest
#   KIVO_RPC_HOST           rpc.kivostall.com        chain 4663 JSON-RPC endpoint
#   KIVO_API_HOST           api.quessel.com          the maker's image and market API host
#   KIVO_IMAGE_CDN_HOST     imagedelivery.net        outside image-delivery service
#   KIVO_SOCIAL_IMAGE_HOST  pbs.twimg.com            outside social network's image host
#   KIVO_UPDATE_PUBLIC_KEY  Base64 of the Minisign public-key file of release packages
#   KIVO_MANIFEST_PUBLIC_KEY Base64 of the 32-byte Ed25519 key of the runtime-manifest anchor
#   KIVO_MANIFEST_SIGNING_DOMAIN  kivo-stall/runtime-manifests/v1  the 31 ASCII bytes that open
#                           every signed manifest message; shared with the manifests' signer
#   KIVO_INSTALL_ROOT       ~/.local/lib/kivostall-desktop   per-user install tree ("~/" is home)
# The production key defaults are placeholders whose private halves were never kept: a release build
# sets both to the maker's keys. Until then nothing signed verifies, which fails safe.

set(kivo_production_update_key
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDJCRUI4REM2RjM4QzYwMkUKUldRdVlJenp4bzNySzQ1aFFXN2RKZ295VGpDb09lMmZyWEJocEFHdi8xUGJPL0FKMEwyRXpuVm4K")
set(kivo_production_manifest_key "vYVBw0wE5zytQbHGJUdhULW3cNhCFjKV25CyO6s6N24=")

if(KIVO_PROFILE STREQUAL "test")
  set(kivo_default_market "127.0.0.10")
  set(kivo_default_cdn "127.0.0.11")
  set(kivo_default_rpc "127.0.0.12")
  set(kivo_default_api "127.0.0.13")
  set(kivo_default_image_cdn "127.0.0.14")
  set(kivo_default_social "127.0.0.15")
  include(TestKeys)
  include(TestTls)
  set(kivo_default_update_key "${KIVO_TEST_UPDATE_PUBLIC_KEY}")
  set(kivo_default_manifest_key "${KIVO_TEST_MANIFEST_PUBLIC_KEY}")
elseif(KIVO_PROFILE STREQUAL "production")
  set(kivo_default_market "kivostall.com")
  set(kivo_default_cdn "cdn.kivostall.com")
  set(kivo_default_rpc "rpc.kivostall.com")
  set(kivo_default_api "api.quessel.com")
  set(kivo_default_image_cdn "imagedelivery.net")
  set(kivo_default_social "pbs.twimg.com")
  set(kivo_default_update_key "${kivo_production_update_key}")
  set(kivo_default_manifest_key "${kivo_production_manifest_key}")
else()
  message(FATAL_ERROR "KIVO_PROFILE must be production or test, not '${KIVO_PROFILE}'")
endif()

set(KIVO_MARKET_HOST "${kivo_default_market}" CACHE STRING "Market site host")
include(MarketOrigin)
kivo_require_market_host("${KIVO_MARKET_HOST}")
set(KIVO_CDN_HOST "${kivo_default_cdn}" CACHE STRING "Content-delivery host")
set(KIVO_RPC_HOST "${kivo_default_rpc}" CACHE STRING "Chain JSON-RPC endpoint host")
set(KIVO_API_HOST "${kivo_default_api}" CACHE STRING "Maker's image and API host")
set(KIVO_IMAGE_CDN_HOST "${kivo_default_image_cdn}" CACHE STRING "Outside image-delivery host")
set(KIVO_SOCIAL_IMAGE_HOST "${kivo_default_social}" CACHE STRING "Outside social image host")
set(KIVO_UPDATE_PUBLIC_KEY "${kivo_default_update_key}" CACHE STRING "Minisign public key (Base64)")
set(KIVO_MANIFEST_PUBLIC_KEY "${kivo_default_manifest_key}" CACHE STRING "Manifest Ed25519 key")
set(KIVO_MANIFEST_SIGNING_DOMAIN "kivo-stall/runtime-manifests/v1" CACHE STRING
    "Signing domain of runtime manifests (31 ASCII bytes)")
if(NOT KIVO_MANIFEST_SIGNING_DOMAIN MATCHES "^[ -~]+$")
  message(FATAL_ERROR "KIVO_MANIFEST_SIGNING_DOMAIN must be printable ASCII")
endif()
string(LENGTH "${KIVO_MANIFEST_SIGNING_DOMAIN}" kivo_signing_domain_length)
if(NOT kivo_signing_domain_length EQUAL 31 OR KIVO_MANIFEST_SIGNING_DOMAIN MATCHES "[\\\"]")
  message(FATAL_ERROR "KIVO_MANIFEST_SIGNING_DOMAIN must be 31 bytes without quotes or backslashes")
endif()
set(KIVO_INSTALL_ROOT "~/.local/lib/kivostall-desktop" CACHE STRING
    "Per-user install tree of versions and the current link; a leading ~/ is the user's home")
