# Writes the page bridge script with the market site's origin in place of its one placeholder, so the
# served "/bridge.js" and the market web view's initialization script, both made from the written
# file, carry the same compiled-in origin. Run in script mode:
#   cmake -DSOURCE=web/bridge.js -DOUTPUT=<dist>/bridge.js -DORIGIN=https://<market host> -P WriteBridgeScript.cmake
set(placeholder "__KIVO_MARKET_ORIGIN__")

# The origin lands inside a JavaScript string literal and is compared with the page's origin as
# text: only "https://" and a host written as a URL gives it back may.
if(NOT ORIGIN MATCHES "^https://")
  message(FATAL_ERROR "Not a market origin for the page bridge: '${ORIGIN}'")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/MarketOrigin.cmake")
string(REGEX REPLACE "^https://" "" host "${ORIGIN}")
kivo_require_market_host("${host}")

file(READ "${SOURCE}" text)
string(REGEX MATCHALL "${placeholder}" found "${text}")
list(LENGTH found count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${SOURCE} must hold ${placeholder} exactly once, not ${count} times")
endif()
string(REPLACE "${placeholder}" "${ORIGIN}" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
