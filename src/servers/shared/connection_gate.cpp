/*
 * Counts a server's connections and admits or refuses each new one. Admit decides and counts under
 * the mutex and returns a Ticket that holds the place. LoggedIn on the ticket takes the connection
 * off its address's count. Release, or the ticket's destruction, gives the place back through
 * Leave.
 */
#include "servers/shared/connection_gate.h"

#include <sys/resource.h>

#include <algorithm>

namespace msgrelay::servers {
namespace {

// Descriptors kept for queue files, logs, settings, SMSC links and libraries.
constexpr uint64_t kGatewayReserve = 128;
// The web server and the SMPP server share what is left.
constexpr uint64_t kServers = 2;

}  // namespace

Admission DecideAdmission(size_t held, size_t heldBeforeLoginFromAddress,
                          const ConnectionCaps& caps) {
    // The total is checked first, so when both caps are reached the refusal names the total.
    if (held >= caps.total) {
        return Admission::kTotalFull;
    }
    if (heldBeforeLoginFromAddress >= caps.perAddress) {
        return Admission::kAddressFull;
    }
    return Admission::kAdmit;
}

ConnectionCaps CapsWithinDescriptors(ConnectionCaps configured, uint64_t descriptorLimit,
                                     unsigned descriptorsPerConnection) {
    // With a limit of 1024 and two descriptors per connection: spare is 896, share is 896 / 2 / 2
    // = 224, total is 224, and per address is min(100, 56) = 56. A limit at or below the reserve
    // gives both caps 1.
    const uint64_t spare =
        descriptorLimit > kGatewayReserve ? descriptorLimit - kGatewayReserve : 0;
    const uint64_t share = spare / kServers / std::max(descriptorsPerConnection, 1u);
    ConnectionCaps caps;
    caps.total =
        static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(configured.total, share)));
    caps.perAddress = std::max<size_t>(1, std::min(configured.perAddress, caps.total / 4));
    return caps;
}

uint64_t DescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        // The largest value makes the share huge, so the configured caps decide.
        return UINT64_MAX;
    }
    return limit.rlim_cur;
}

ConnectionGate::Ticket::Ticket(Ticket&& other) noexcept
    : gate_(other.gate_), address_(std::move(other.address_)), loggedIn_(other.loggedIn_) {
    // The moved-from ticket names no gate, so its destructor gives nothing back and the place is
    // released once.
    other.gate_ = nullptr;
}

ConnectionGate::Ticket& ConnectionGate::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        Release();
        gate_ = other.gate_;
        address_ = std::move(other.address_);
        loggedIn_ = other.loggedIn_;
        other.gate_ = nullptr;
    }
    return *this;
}

void ConnectionGate::Ticket::LoggedIn() {
    if (gate_ != nullptr && !loggedIn_) {
        loggedIn_ = true;
        gate_->ForgetAddress(address_);
    }
}

void ConnectionGate::Ticket::Release() {
    if (gate_ != nullptr) {
        gate_->Leave(address_, loggedIn_);
        gate_ = nullptr;
    }
}

ConnectionGate::Ticket ConnectionGate::Admit(const std::string& address,
                                             const ConnectionCaps& caps) {
    Admission admission;
    {
        std::lock_guard lock(mutex_);
        const auto found = beforeLogin_.find(address);
        // Deciding and counting under one lock keeps two simultaneous connections from both taking
        // the last place.
        admission = DecideAdmission(held_, found == beforeLogin_.end() ? 0 : found->second, caps);
        if (admission == Admission::kAdmit) {
            ++held_;
            ++beforeLogin_[address];
            return Ticket(this, address);
        }
    }
    const std::string text =
        admission == Admission::kTotalFull
            ? std::string("Connection refused from ") + address + ": the " + server_ +
                  " server holds its maximum of " + std::to_string(caps.total) + " connections"
            : std::string("Connection refused from ") + address + ": it holds the " + server_ +
                  " server's maximum of " + std::to_string(caps.perAddress) +
                  " connections per address before login";
    refusals_.Refuse(text);
    return Ticket();
}

size_t ConnectionGate::Held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void ConnectionGate::Leave(const std::string& address, bool loggedIn) {
    std::lock_guard lock(mutex_);
    --held_;
    // A logged-in connection was already taken off its address's count by ForgetAddress.
    if (!loggedIn) {
        const auto found = beforeLogin_.find(address);
        // Entries are erased at zero, so the map holds only addresses with connections not yet
        // logged in.
        if (found != beforeLogin_.end() && --found->second == 0) {
            beforeLogin_.erase(found);
        }
    }
}

void ConnectionGate::ForgetAddress(const std::string& address) {
    std::lock_guard lock(mutex_);
    const auto found = beforeLogin_.find(address);
    if (found != beforeLogin_.end() && --found->second == 0) {
        beforeLogin_.erase(found);
    }
}

}  // namespace msgrelay::servers
