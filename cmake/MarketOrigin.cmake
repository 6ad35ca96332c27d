# The market site's origin is compared as text: the page bridge tests the page's origin against
# "https://" and the host, and the native rule tests the parsed host and the absent port. A URL gives
# its host back in lower case and drops the default port, so a host setting written any other way
# (upper case, ":443", a trailing dot, an IPv4 address not in dotted decimal) would match no page and
# silently switch the wallet off. kivo_require_market_host refuses such a setting when configuring.
#   kivo_require_market_host(<host>)
function(kivo_require_market_host host)
  set(label "[a-z0-9_-]+")
  set(reason "")
  if(NOT host MATCHES "^${label}(\\.${label})*$")
    set(reason "lower-case letters, digits, '-' and '_' in dot-separated labels, without port")
  else()
    # A name whose last label is a number is an IPv4 address to the URL parser.
    string(REGEX MATCH "[^.]+$" last "${host}")
    if(last MATCHES "^[0-9]+$" OR last MATCHES "^0x[0-9a-f]*$")
      set(octet "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])")
      if(NOT host MATCHES "^${octet}\\.${octet}\\.${octet}\\.${octet}$")
        set(reason "an IPv4 address in dotted decimal, without leading zeros")
      endif()
    endif()
  endif()
  if(reason)
    message(FATAL_ERROR "KIVO_MARKET_HOST '${host}' is not written as a URL gives it back: "
                        "use ${reason}.")
  endif()
endfunction()

# Script mode, for the bridge script writer and the tests: cmake -DHOST=<host> -P MarketOrigin.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kivo_require_market_host("${HOST}")
endif()
