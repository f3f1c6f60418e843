// nft's JSON output (`nft -j list ruleset`), read by a small reader of its
// own: nlohmann/json would add more than half again to the library's size
// for this one read. fuzz/nft_ruleset.cpp holds it against nlohmann/json.
#include "platform/posix/nft_ruleset.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace uvx::posix {
namespace {

// One parsed value: `type` tells which of the other fields is filled. Booleans and numbers keep
// only their type, since nothing here compares their values.
struct Json {
    enum Type { Null, Boolean, Number, String, Array, Object } type = Null;
    std::string text;                                   // String
    std::vector<Json> items;                            // Array
    std::vector<std::pair<std::string, Json>> members;  // Object

    // Searched in document order, so the first of two equal names wins. A value that is not an
    // object has no members and gives null. The pointer leads into this value and lasts only as
    // long as it does.
    const Json* member(const char* name) const {
        for (const auto& entry : members)
            if (entry.first == name) return &entry.second;
        return nullptr;
    }
    // A missing member and one that is not a string both give an empty text, so callers can
    // compare without a null check.
    std::string memberText(const char* name) const {
        const Json* value = member(name);
        return value && value->type == String ? value->text : std::string();
    }
};

// Recursive descent over the text, with `position_` only moving forward. The text is held by
// reference and must outlive the reader. After a failed read the output may be partly filled.
class JsonReader {
public:
    explicit JsonReader(const std::string& text) : text_(text) {}

    bool readDocument(Json* out) {
        if (!readValue(out, 0)) return false;
        skipSpace();
        return position_ == text_.size();
    }

private:
    // Bounds the recursion here and, through the tree's depth, in holdsDropOrReject. The outermost
    // value is at depth 0, so 65 nested levels pass and a 66th fails the read.
    static constexpr int kDeepest = 64;

    // JSON's four; not strchr(), which also finds the terminator.
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void skipSpace() {
        while (position_ < text_.size() && isSpace(text_[position_])) ++position_;
    }
    bool take(char c) {
        skipSpace();
        if (position_ < text_.size() && text_[position_] == c) {
            ++position_;
            return true;
        }
        return false;
    }
    // Near the end of the text compare() sees a shorter piece, which is unequal. What follows the
    // word is not looked at: in `nullx` the `x` is left for the caller to refuse.
    bool takeWord(const char* word) {
        const size_t length = std::strlen(word);
        if (text_.compare(position_, length, word) != 0) return false;
        position_ += length;
        return true;
    }
    // Escapes are kept as they stand but for \" and \\: only names are compared.
    bool readString(std::string* out) {
        if (!take('"')) return false;
        while (position_ < text_.size()) {
            const char c = text_[position_++];
            if (c == '"') return true;
            if (c == '\\') {
                if (position_ == text_.size()) return false;
                const char escaped = text_[position_++];
                // `a\"b` becomes `a"b`, while `\n` stays as two characters, a backslash and an
                // `n`.
                if (escaped != '"' && escaped != '\\') *out += '\\';
                *out += escaped;
            } else {
                *out += c;
            }
        }
        return false;
    }
    bool readValue(Json* out, int depth) {
        if (depth > kDeepest) return false;
        skipSpace();
        if (position_ == text_.size()) return false;
        const char c = text_[position_];
        if (c == '{') {
            ++position_;
            out->type = Json::Object;
            // Taken before the loop, which demands a name after each comma: `{}` passes,
            // `{"a":1,}` does not.
            if (take('}')) return true;
            do {
                std::string name;
                Json value;
                if (!readString(&name) || !take(':') || !readValue(&value, depth + 1)) return false;
                out->members.emplace_back(std::move(name), std::move(value));
            } while (take(','));
            return take('}');
        }
        if (c == '[') {
            ++position_;
            out->type = Json::Array;
            if (take(']')) return true;
            do {
                Json value;
                if (!readValue(&value, depth + 1)) return false;
                out->items.push_back(std::move(value));
            } while (take(','));
            return take(']');
        }
        if (c == '"') {
            out->type = Json::String;
            return readString(&out->text);
        }
        if (takeWord("null")) return true;
        if (takeWord("true") || takeWord("false")) {
            out->type = Json::Boolean;
            return true;
        }
        // A run such as `-1.5e3` is passed over as a whole. An empty run means that no JSON value
        // starts here, and the read fails.
        const size_t start = position_;
        while (position_ < text_.size() && text_[position_] != '\0' &&
               std::strchr("+-.0123456789eE", text_[position_]))
            ++position_;
        out->type = Json::Number;
        return position_ > start;
    }

    const std::string& text_;
    size_t position_ = 0;
};

// A drop or reject verdict anywhere in a rule's statements, also inside a
// verdict map.
bool holdsDropOrReject(const Json& value) {
    // The verdict is a member's name, as in `{"drop": null}`; a string value "drop" does not
    // count.
    if (value.type == Json::Object) {
        for (const auto& entry : value.members) {
            if (entry.first == "drop" || entry.first == "reject") return true;
            if (holdsDropOrReject(entry.second)) return true;
        }
    } else if (value.type == Json::Array) {
        for (const Json& item : value.items)
            if (holdsDropOrReject(item)) return true;
    }
    return false;
}

// The chains a rule's statements jump or go to, also from inside a verdict
// map: {"jump": {"target": NAME}}, {"goto": {"target": NAME}}.
void addJumpTargets(const Json& value, std::vector<std::string>* targets) {
    if (value.type == Json::Object) {
        for (const auto& entry : value.members) {
            if ((entry.first == "jump" || entry.first == "goto") &&
                entry.second.type == Json::Object) {
                const Json* target = entry.second.member("target");
                if (target && target->type == Json::String) targets->push_back(target->text);
            }
            addJumpTargets(entry.second, targets);
        }
    } else if (value.type == Json::Array) {
        for (const Json& item : value.items) addJumpTargets(item, targets);
    }
}

// A chain named by family, table and chain: its table's part, then the chain's name.
std::string tableKey(const Json& object) {
    return object.memberText("family") + '\n' + object.memberText("table") + '\n';
}
std::string chainName(const Json& object) {
    return object.memberText(object.member("chain") ? "chain" : "name");
}

// A rule of a chain.
struct Rule {
    std::string table;  // tableKey
    std::string chain;  // tableKey and the chain's name
    const Json* statements;
};

}  // namespace

// The input path is each input-hook base chain and every chain that its
// rules jump or go to, and theirs in turn (ufw and firewalld keep their
// rules in such chains); each chain is looked at once, so a loop of jumps
// ends.
bool readInputFilter(const std::string& ruleset, bool* filtered) {
    Json document;
    if (!JsonReader(ruleset).readDocument(&document)) return false;
    const Json* entries = document.member("nftables");
    if (!entries || entries->type != Json::Array) return false;

    *filtered = false;
    // The chains of the input path in the order found; those from `looked`
    // on are still to be looked at.
    std::vector<std::string> path;
    auto addToPath = [&path](const std::string& key) {
        if (std::find(path.begin(), path.end(), key) == path.end()) path.push_back(key);
    };
    std::vector<Rule> rules;
    for (const Json& entry : entries->items) {
        const Json* chain = entry.member("chain");
        if (chain && chain->memberText("hook") == "input") {
            if (chain->memberText("policy") == "drop") *filtered = true;
            addToPath(tableKey(*chain) + chainName(*chain));
        }
        const Json* rule = entry.member("rule");
        const Json* statements = rule ? rule->member("expr") : nullptr;
        if (statements)
            rules.push_back({tableKey(*rule), tableKey(*rule) + chainName(*rule), statements});
    }
    // Each pass looks at the rules of the chains that the one before added.
    for (size_t looked = 0; looked < path.size();) {
        const std::vector<std::string> added(path.begin() + static_cast<std::ptrdiff_t>(looked),
                                             path.end());
        looked = path.size();
        for (const Rule& rule : rules) {
            if (std::find(added.begin(), added.end(), rule.chain) == added.end()) continue;
            if (holdsDropOrReject(*rule.statements)) *filtered = true;
            std::vector<std::string> targets;
            addJumpTargets(*rule.statements, &targets);
            for (const std::string& target : targets) addToPath(rule.table + target);
        }
    }
    return true;
}

}  // namespace uvx::posix
