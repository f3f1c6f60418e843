// nft's JSON output (`nft -j list ruleset`), read by a small reader of its
// own: nlohmann/json would add more than half again to the library's size
// for this one read. fuzz/nft_ruleset.cpp holds it against nlohmann/json.
#include "platform/posix/nft_ruleset.h"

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

}  // namespace

// False means the text could not be read as a ruleset, and `*filtered` is then left untouched.
// Chains are gathered before any rule is judged, so their order in the listing does not matter.
bool readInputFilter(const std::string& ruleset, bool* filtered) {
    Json document;
    if (!JsonReader(ruleset).readDocument(&document)) return false;
    const Json* entries = document.member("nftables");
    if (!entries || entries->type != Json::Array) return false;

    // Input chains named by family, table and chain.
    std::vector<std::string> inputChains;
    // A chain carries its own name in "name", a rule its chain's in "chain", so both give, say,
    // `inet\nfilter\ninput`. The newlines keep "ab" + "c" apart from "a" + "bc".
    auto chainKey = [](const Json& object) {
        return object.memberText("family") + '\n' + object.memberText("table") + '\n' +
               object.memberText(object.member("chain") ? "chain" : "name");
    };
    *filtered = false;
    for (const Json& entry : entries->items) {
        const Json* chain = entry.member("chain");
        // A chain without a hook gives an empty text here and is skipped.
        if (!chain || chain->memberText("hook") != "input") continue;
        if (chain->memberText("policy") == "drop") *filtered = true;
        inputChains.push_back(chainKey(*chain));
    }
    for (const Json& entry : entries->items) {
        const Json* rule = entry.member("rule");
        if (!rule) continue;
        bool inInput = false;
        for (const std::string& key : inputChains) inInput = inInput || key == chainKey(*rule);
        const Json* statements = rule->member("expr");
        if (inInput && statements && holdsDropOrReject(*statements)) *filtered = true;
    }
    return true;
}

}  // namespace uvx::posix
