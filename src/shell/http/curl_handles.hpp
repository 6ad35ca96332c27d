/*
 * Wraps curl's easy, multi and header-list handles in unique_ptr with deleters that call the
 * matching curl cleanup, so each handle is freed once, when its owner goes.
 */
#pragma once

#include <curl/curl.h>

#include <memory>

namespace kivo::shell {

struct CurlEasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlSlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistCleanup>;

}  // namespace kivo::shell
