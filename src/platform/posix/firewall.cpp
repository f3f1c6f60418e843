// COM and the firewall objects on Linux. The manager stands for the kernel's
// packet filter, the policy for its ruleset and the profile for the input
// path. The ruleset is read through libnftables, loaded at run time so the
// library does not depend on it:
//   CoCreateInstance     loads libnftables.so.1 and reads the ruleset as JSON;
//                        0x80040154 when the library or its calls are missing,
//                        0x80070005 without the right to read the ruleset
//                        (CAP_NET_ADMIN), 0x80004005 when reading fails otherwise
//   get_LocalPolicy      takes the input path: the input-hook base chains
//                        and the chains their rules jump or go to
//   get_CurrentProfile   on when a base chain of it has the policy drop or
//                        a chain of it holds a drop or reject rule
//   get_FirewallEnabled  VARIANT_TRUE when on, else 0
// COM's per-thread initialisation is counted per thread, as COM counts it.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/nft_ruleset.h"
#include "platform/posix/stand_ins.h"

namespace uvx {

namespace {

enum class Kind : uint32_t { Manager = 0x4D475246, Policy = 0x4C4F5046, Profile = 0x4F525046 };

// The first member of every stand-in object, so Release can tell them apart.
struct ObjectHeader {
    Kind kind;
    uint32_t references;
};

}  // namespace

struct NetFwMgr {
    ObjectHeader header;
    LibraryHandle library;
    std::string ruleset;  // `nft -j list ruleset`
};

struct NetFwPolicy {
    ObjectHeader header;
    bool inputFiltered;  // the input path drops or rejects
};

struct NetFwProfile {
    ObjectHeader header;
    bool enabled;
};

namespace posix {
namespace {

constexpr int32_t kComInvalidArgument = static_cast<int32_t>(0x80070057);  // E_INVALIDARG
constexpr int32_t kComNoAggregation = static_cast<int32_t>(0x80040110);    // CLASS_E_NOAGGREGATION

bool sameGuid(const Guid& a, const Guid& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

// --- COM's initialisation of this thread -------------------------------------------

thread_local uint32_t initializations = 0;
thread_local bool apartmentThreaded = false;

// --- libnftables ----------------------------------------------------------------

constexpr char kNftablesLibrary[] = "libnftables.so.1";
constexpr unsigned kNftOutputJson = 1u << 4;    // NFT_CTX_OUTPUT_JSON
constexpr unsigned kNftOutputTerse = 1u << 11;  // NFT_CTX_OUTPUT_TERSE: no set elements

struct Nftables {
    void* (*ctxNew)(uint32_t flags);
    void (*ctxFree)(void* context);
    void (*outputSetFlags)(void* context, unsigned flags);
    int (*bufferOutput)(void* context);
    int (*bufferError)(void* context);
    const char* (*outputBuffer)(void* context);
    const char* (*errorBuffer)(void* context);
    int (*runCommand)(void* context, const char* command);
};

template <typename Function>
bool lookUp(LibraryHandle library, const char* name, Function* out) {
    *out = reinterpret_cast<Function>(platform.GetProcAddress(library, name));
    return *out != nullptr;
}

bool lookUpAll(LibraryHandle library, Nftables* nft) {
    return lookUp(library, "nft_ctx_new", &nft->ctxNew) &&
           lookUp(library, "nft_ctx_free", &nft->ctxFree) &&
           lookUp(library, "nft_ctx_output_set_flags", &nft->outputSetFlags) &&
           lookUp(library, "nft_ctx_buffer_output", &nft->bufferOutput) &&
           lookUp(library, "nft_ctx_buffer_error", &nft->bufferError) &&
           lookUp(library, "nft_ctx_get_output_buffer", &nft->outputBuffer) &&
           lookUp(library, "nft_ctx_get_error_buffer", &nft->errorBuffer) &&
           lookUp(library, "nft_run_cmd_from_buffer", &nft->runCommand);
}

// Reading the ruleset takes CAP_NET_ADMIN. Asked first, because libnftables
// complains on stderr when it is refused.
bool mayReadRuleset() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return true;  // let the kernel decide
    return (data[CAP_NET_ADMIN / 32].effective & (1u << (CAP_NET_ADMIN % 32))) != 0;
}

int32_t readRuleset(const Nftables& nft, std::string* ruleset) {
    if (!mayReadRuleset()) return kComAccessDenied;
    void* context = nft.ctxNew(0);  // NFT_CTX_DEFAULT
    if (!context) return kComOutOfMemory;
    nft.outputSetFlags(context, kNftOutputJson | kNftOutputTerse);
    nft.bufferOutput(context);
    nft.bufferError(context);
    errno = 0;
    // A fixed command: nothing from outside reaches the packet filter.
    const int status = nft.runCommand(context, "list ruleset");
    const int error = errno;
    int32_t code = kComOk;
    if (status != 0) {
        const char* message = nft.errorBuffer(context);
        const bool denied = error == EPERM || error == EACCES ||
                            (message && (std::strstr(message, "Operation not permitted") ||
                                         std::strstr(message, "Permission denied")));
        code = denied ? kComAccessDenied : kComFail;
    } else {
        const char* output = nft.outputBuffer(context);
        *ruleset = output ? output : "";
    }
    nft.ctxFree(context);
    return code;
}

template <typename Object>
Object* newObject(Kind kind) {
    Object* object = new Object{};
    object->header = {kind, 1};
    return object;
}

}  // namespace

void unloadCom() {
    initializations = 0;
    apartmentThreaded = false;
}

int32_t defaults::CoInitializeEx(void* reserved, uint32_t flags) {
    if (reserved) return kComInvalidArgument;
    const bool apartment = (flags & kCoInitApartmentThreaded) != 0;
    if (initializations == 0) {
        apartmentThreaded = apartment;
        initializations = 1;
        return kComOk;
    }
    if (apartment != apartmentThreaded) return kComChangedMode;
    ++initializations;
    return kComFalse;
}

void defaults::CoUninitialize() {
    if (initializations > 0) --initializations;
}

int32_t defaults::CoCreateInstance(const Guid& classId, void* outer, uint32_t context,
                                   const Guid& interfaceId, void** object) {
    if (!object) return kComPointer;
    *object = nullptr;
    if (initializations == 0) return kComNotInitialized;
    if (outer) return kComNoAggregation;
    if (!sameGuid(classId, kFirewallManagerClass) || !(context & kClsctxInprocServer))
        return kComClassNotRegistered;
    if (!sameGuid(interfaceId, kFirewallManagerInterface)) return kComNoInterface;

    LibraryHandle library = platform.LoadLibraryA(kNftablesLibrary);
    if (!library) return kComClassNotRegistered;
    Nftables nft{};
    std::string ruleset;
    int32_t code = lookUpAll(library, &nft) ? readRuleset(nft, &ruleset) : kComClassNotRegistered;
    if (code != kComOk) {
        platform.FreeLibrary(library);
        return code;
    }
    NetFwMgr* manager = newObject<NetFwMgr>(Kind::Manager);
    manager->library = library;
    manager->ruleset = std::move(ruleset);
    *object = manager;
    return kComOk;
}

int32_t defaults::INetFwMgr_get_LocalPolicy(NetFwMgr* manager, NetFwPolicy** policy) {
    if (!policy) return kComPointer;
    *policy = nullptr;
    if (!manager) return kComPointer;
    bool filtered = false;
    if (!readInputFilter(manager->ruleset, &filtered)) return kComFail;
    *policy = newObject<NetFwPolicy>(Kind::Policy);
    (*policy)->inputFiltered = filtered;
    return kComOk;
}

int32_t defaults::INetFwPolicy_get_CurrentProfile(NetFwPolicy* policy, NetFwProfile** profile) {
    if (!profile) return kComPointer;
    *profile = nullptr;
    if (!policy) return kComPointer;
    *profile = newObject<NetFwProfile>(Kind::Profile);
    (*profile)->enabled = policy->inputFiltered;
    return kComOk;
}

int32_t defaults::INetFwProfile_get_FirewallEnabled(NetFwProfile* profile, int16_t* enabled) {
    if (!profile || !enabled) return kComPointer;
    *enabled = profile->enabled ? kVariantTrue : 0;
    return kComOk;
}

uint32_t defaults::IUnknown_Release(void* object) {
    if (!object) return 0;
    ObjectHeader* header = static_cast<ObjectHeader*>(object);
    if (--header->references > 0) return header->references;
    switch (header->kind) {
        case Kind::Manager: {
            NetFwMgr* manager = static_cast<NetFwMgr*>(object);
            platform.FreeLibrary(manager->library);
            delete manager;
            break;
        }
        case Kind::Policy:
            delete static_cast<NetFwPolicy*>(object);
            break;
        case Kind::Profile:
            delete static_cast<NetFwProfile*>(object);
            break;
    }
    return 0;
}

}  // namespace posix
}  // namespace uvx
