// web/web_json.h — the JSON answer of GET /api/search.
#pragma once

#include "web/web_search.h"

#include <string>

namespace fyndo {

// {"query", "total", "start", "too_common", "hits": [{"rank", "path",
// "title", "size", "properties": {name: value}, "index"}], "indexes":
// [{"file", "header": {field: value}}]}
std::string answer_json(const WebAnswer& answer);

// {"error": {"kind", "message"}}
std::string error_json(const WebError& error);

}  // namespace fyndo
