// web/web_json.cpp — the answer and the errors as JSON.  All text in a
// WebAnswer is UTF-8 already; a byte that is not is replaced, never passed.
#include "web/web_json.h"

#include <nlohmann/json.hpp>

namespace fyndo {

namespace {

using nlohmann::ordered_json;

std::string dumped(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

// Pairs as an object in their order; a later pair of the same name wins.
ordered_json object_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
    ordered_json object = ordered_json::object();
    for (const auto& [name, value] : pairs) object[name] = value;
    return object;
}

}  // namespace

std::string answer_json(const WebAnswer& answer) {
    ordered_json json;
    json["query"] = answer.query;
    json["total"] = answer.total;
    json["start"] = answer.start;
    json["too_common"] = answer.too_common;
    ordered_json hits = ordered_json::array();
    for (const WebHit& hit : answer.hits) {
        ordered_json item;
        item["rank"] = hit.rank;
        item["path"] = hit.path;
        item["title"] = hit.title;
        item["link"] = hit.link;
        item["size"] = hit.size;
        item["excerpt"] = hit.excerpt;
        item["properties"] = object_of(hit.properties);
        item["index"] = answer.indexes.at(hit.index).file;
        hits.push_back(std::move(item));
    }
    json["hits"] = std::move(hits);
    ordered_json indexes = ordered_json::array();
    for (const IndexHeader& index : answer.indexes) {
        ordered_json item;
        item["file"] = index.file;
        item["header"] = object_of(index.fields);
        indexes.push_back(std::move(item));
    }
    json["indexes"] = std::move(indexes);
    return dumped(json);
}

std::string error_json(const WebError& error) {
    ordered_json json;
    json["error"]["kind"] = error.kind();
    json["error"]["message"] = error.message();
    return dumped(json);
}

}  // namespace fyndo
