// The firewall stand-in's reading of nft's JSON, held against nlohmann/json:
// any bytes are read without a fault, and where nlohmann/json reads them as
// a document the stand-in's reader does too and comes to the same verdict.
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models.h"
#include "platform/posix/nft_ruleset.h"

namespace {

using Json = nlohmann::json;

std::string memberText(const Json& object, const char* name) {
    const auto value = object.find(name);
    return value != object.end() && value->is_string() ? value->get<std::string>() : "";
}

bool holdsDropOrReject(const Json& value) {
    if (value.is_object()) {
        for (const auto& entry : value.items())
            if (entry.key() == "drop" || entry.key() == "reject" ||
                holdsDropOrReject(entry.value()))
                return true;
    } else if (value.is_array()) {
        for (const Json& item : value)
            if (holdsDropOrReject(item)) return true;
    }
    return false;
}

// The chains named by "jump" or "goto" objects anywhere in `value`.
void collectJumpTargets(const Json& value, std::set<std::string>* targets) {
    if (value.is_object()) {
        for (const auto& entry : value.items()) {
            if ((entry.key() == "jump" || entry.key() == "goto") && entry.value().is_object() &&
                entry.value().contains("target") && entry.value()["target"].is_string())
                targets->insert(entry.value()["target"].get<std::string>());
            collectJumpTargets(entry.value(), targets);
        }
    } else if (value.is_array()) {
        for (const Json& item : value) collectJumpTargets(item, targets);
    }
}

// The verdict by the rule: an input-hook base chain with the policy drop,
// or a rule that drops or rejects in a chain reachable from such a chain
// (family, table and chain alike) through jumps and gotos; nothing when
// the document is not nft's. Reachability is found to a fixed point.
std::optional<bool> modelVerdict(const Json& document) {
    if (!document.is_object() || !document.contains("nftables") || !document["nftables"].is_array())
        return std::nullopt;
    const Json& entries = document["nftables"];
    auto key = [](const Json& object, const std::string& chain) {
        return memberText(object, "family") + '\n' + memberText(object, "table") + '\n' + chain;
    };
    auto chainOf = [](const Json& object) {
        return memberText(object, object.contains("chain") ? "chain" : "name");
    };
    std::set<std::string> reachable;
    bool filtered = false;
    for (const Json& entry : entries) {
        if (!entry.is_object() || !entry.contains("chain") || !entry["chain"].is_object()) continue;
        const Json& chain = entry["chain"];
        if (memberText(chain, "hook") != "input") continue;
        filtered = filtered || memberText(chain, "policy") == "drop";
        reachable.insert(key(chain, chainOf(chain)));
    }
    for (size_t before = 0; before != reachable.size();) {
        before = reachable.size();
        for (const Json& entry : entries) {
            if (!entry.is_object() || !entry.contains("rule") || !entry["rule"].is_object())
                continue;
            const Json& rule = entry["rule"];
            if (!reachable.count(key(rule, chainOf(rule))) || !rule.contains("expr")) continue;
            std::set<std::string> targets;
            collectJumpTargets(rule["expr"], &targets);
            for (const std::string& target : targets) reachable.insert(key(rule, target));
        }
    }
    for (const Json& entry : entries) {
        if (!entry.is_object() || !entry.contains("rule") || !entry["rule"].is_object()) continue;
        const Json& rule = entry["rule"];
        if (reachable.count(key(rule, chainOf(rule))) && rule.contains("expr") &&
            holdsDropOrReject(rule["expr"]))
            filtered = true;
    }
    return filtered;
}

// nlohmann/json's reading, when it is one the two readers must agree on:
// no escapes (the stand-in compares names as written), no zero byte (where
// nlohmann/json's input ends), no name twice in an object (which of the two
// counts differs), nesting well within the stand-in's bound.
std::optional<Json> comparableDocument(const std::string& text) {
    if (text.find('\\') != std::string::npos || text.find('\0') != std::string::npos)
        return std::nullopt;
    std::vector<std::set<std::string>> names;
    bool comparable = true;
    Json document = Json::parse(
        text,
        [&](int depth, Json::parse_event_t event, Json& parsed) {
            if (depth > 48) comparable = false;
            if (event == Json::parse_event_t::object_start) names.emplace_back();
            if (event == Json::parse_event_t::object_end && !names.empty()) names.pop_back();
            if (event == Json::parse_event_t::key && !names.empty() &&
                !names.back().insert(parsed.get<std::string>()).second)
                comparable = false;
            return true;
        },
        false);
    if (document.is_discarded() || !comparable) return std::nullopt;
    return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool filtered = false;
    const bool read = uvx::posix::readInputFilter(text, &filtered);
    const std::optional<Json> document = comparableDocument(text);
    if (!document) return 0;
    const std::optional<bool> expected = modelVerdict(*document);
    uvx::fuzz::expectTrue("nft's JSON is read exactly when it holds an nftables array",
                          read == expected.has_value());
    if (read && expected)
        uvx::fuzz::expectTrue("the same verdict as nlohmann/json's reading", filtered == *expected);
    return 0;
}
