// DbcmanService: dbcman's version query answered with a fixed version
// (0x310); every other dbcman call is answered without a reply and logged.

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>

#include "iop/host.h"
#include "sif/iop_service.h"

namespace kovu::iop::detail {

namespace {

// Answers calls to service id 0x80001300 and writes the version reply into guest memory itself,
// through the host. handleRpc sends a call with a receive buffer to checkVersion or noteUnknown
// and then returns handledAt, even when the version could not be written. The counters those two
// keep are shared under mutex_, which is released before the host is asked to log, and appendStats
// reports them.
constexpr uint32_t kDbcmanSid = 0x80001300;
constexpr uint32_t kCheckVersion = 0x80001363;
constexpr uint32_t kReportedVersion = 0x310;
constexpr uint32_t kUnknownLogLimit = 32;

class DbcmanService final : public IopService {
public:
    explicit DbcmanService(IopHost& host) : host_(host) {}

    std::string_view name() const override { return "dbcman"; }
    std::span<const uint32_t> serviceIds() const override { return kServiceIds; }
    std::span<const std::string_view> moduleNames() const override { return kModuleNames; }

    // Zeroing the counters also allows the first-query line and another 32 unknown-call lines to
    // be logged again.
    void reset() override {
        std::lock_guard<std::mutex> lock(mutex_);
        unknownLogs_ = 0;
        versionQueries_ = 0;
        failedReplies_ = 0;
    }

    IopRpcResult handleRpc(const IopRpcCall& call) override {
        if (call.serviceId != kDbcmanSid) return {};
        // Without a receive buffer the call is answered before the function number is looked at,
        // so it is neither counted nor logged.
        if (call.receiveAddress == 0 || call.receiveSize == 0) return handledAt(call);
        if (call.functionNumber == kCheckVersion) {
            checkVersion(call);
        } else {
            noteUnknown(call);
        }
        return handledAt(call);
    }

    void appendStats(std::vector<IopServiceStat>& stats) override {
        std::lock_guard<std::mutex> lock(mutex_);
        stats.push_back({"reported_version", kReportedVersion, true});
        stats.push_back({"version_queries", versionQueries_, false});
        stats.push_back({"failed_version_replies", failedReplies_, false});
        stats.push_back({"unknown_rpc_logs", unknownLogs_, false});
    }

private:
    static constexpr std::array<uint32_t, 1> kServiceIds = {kDbcmanSid};
    static constexpr std::array<std::string_view, 3> kModuleNames = {"dbcman", "dbcm", "dbcmserv"};

    // Four words of the version, as many whole words as fit (at most four).
    void checkVersion(const IopRpcCall& call) {
        const std::array<uint32_t, 4> reply = {kReportedVersion, kReportedVersion, kReportedVersion,
                                               kReportedVersion};
        // A receive size of 10 gives 2 words, so 8 bytes are written; a size of 3 gives none and
        // counts as a failed reply.
        const uint32_t words = std::min<uint32_t>(call.receiveSize / 4, 4);
        // Computed in 64 bits so the end cannot wrap: at 0xFFFFFFF8 two words end at 0xFFFFFFFF
        // and fit, while three would end at 0x100000003 and are not written.
        const bool fits = words != 0 && uint64_t(call.receiveAddress) + words * 4 - 1 <= 0xFFFFFFFFull;
        const bool written = fits && host_.writeGuest(call.receiveAddress, reply.data(), words * 4);
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Read and incremented under one lock, so of several queries at once only one sees 0
            // and logs.
            first = versionQueries_ == 0;
            ++versionQueries_;
            if (!written) ++failedReplies_;
        }
        if (first) host_.log(kIopLogInfo, "[DBCMAN:HLE] check-version reply=0x310");
    }

    void noteUnknown(const IopRpcCall& call) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The test and the increment share one lock, so concurrent calls cannot exceed the
            // limit between them.
            if (unknownLogs_ >= kUnknownLogLimit) return;
            ++unknownLogs_;
        }
        char line[200];
        std::snprintf(line, sizeof(line),
                      "[DBCMAN:stub] sid=0x%x rpc=0x%x send=0x%x sendSize=0x%x recv=0x%x recvSize=0x%x",
                      call.serviceId, call.functionNumber, call.sendAddress, call.sendSize, call.receiveAddress,
                      call.receiveSize);
        host_.log(kIopLogInfo, line);
    }

    // Held by reference, so the host must outlive the service.
    IopHost& host_;
    std::mutex mutex_;
    uint32_t unknownLogs_ = 0;
    uint64_t versionQueries_ = 0;
    uint64_t failedReplies_ = 0;
};

}  // namespace

std::unique_ptr<IopService> makeDbcmanService(IopHost& host) { return std::make_unique<DbcmanService>(host); }

}  // namespace kovu::iop::detail
