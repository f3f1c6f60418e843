// One adapter walk call and what it left in the caller's buffers, shared by
// the walk's tests against scripted and real adapter lists.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "log_fixture.h"
#include "probes/adapter_walk.h"
#include "ulmavexa.h"

namespace uvx::test {

// The reserved argument: any read or write through it would crash.
inline void* const kUntouchable = reinterpret_cast<void*>(static_cast<uintptr_t>(0x10));

struct Delivery {
    int32_t result;
    std::string address;
    std::string gateway;
    std::string label;
    int32_t dhcp;
    bool operator==(const Delivery& other) const {
        return result == other.result && address == other.address && gateway == other.gateway &&
               label == other.label && dhcp == other.dhcp;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Delivery& d) {
    return out << "{" << d.result << ", \"" << d.address << "\", \"" << d.gateway << "\", \""
               << d.label << "\", " << d.dhcp << "}";
}

// Buffers start out holding "untouched" and -99, so a call that delivers
// nothing shows as exactly that.
inline Delivery call(int32_t step) {
    char address[16] = "untouched";
    char gateway[16] = "untouched";
    char label[260] = "untouched";
    int32_t dhcp = -99;
    const int32_t result = QVRXGetAdapterInfo(step, address, gateway, kUntouchable, label, &dhcp);
    return {result, address, gateway, label, dhcp};
}

// Whether a stepping call's address text has the number's form: a signed
// 32-bit decimal without leading zeros. Its value is checked with adapters
// of fixed addresses (the scripted list; on Linux also a veth pair in a
// network namespace of the test's own), never against a second copy of the
// formatting.
inline bool isAddressNumber(const std::string& text) {
    const size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::string digits = text.substr(sign);
    if (digits.empty() || digits.size() > 10) return false;
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    if (digits.size() > 1 && digits[0] == '0') return false;
    if (sign && digits == "0") return false;
    const long long value = std::stoll(text);
    return value >= INT32_MIN && value <= INT32_MAX;
}

// A log test that walks the platform's real adapters, from a fresh walk.
using RealAdapterWalk = LogTest;

}  // namespace uvx::test
