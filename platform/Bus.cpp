/*
 * Routes published topics to subscriber callbacks through one Registry, which the Bus owns and its
 * subscriptions reference weakly. publish either delivers at once to a snapshot of the slot list
 * or, while a batch is open or a flush runs, queues the topic and coalesces it by channel and
 * path. Closing the outermost Batch runs flush, which drains that queue in rounds.
 */
#include "platform/Bus.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace skelvane::events {

namespace detail {

SlotList& Registry::writableSlots() {
    // A delivery in progress holds a second reference: leave its list alone.
    if (slots.use_count() > 1) slots = std::make_shared<SlotList>(*slots);
    // If the copy throws, slots still points at the shared list, so nothing has changed.
    return *slots;
}

bool pathMatches(std::string_view prefix, std::string_view path) noexcept {
    if (prefix.empty()) return true;
    if (!path.starts_with(prefix)) return false;
    // This order keeps the index in range: prefix "ui" and path "ui/list" pass starts_with, the
    // sizes differ, and path[2] is '/', so it matches.
    return path.size() == prefix.size() || path[prefix.size()] == '/';
}

std::string coalescingKey(const Topic& topic) {
    // The ':' keeps channel and path apart: channel 1 with path "2" gives "1:2", while channel 12
    // with an empty path gives "12:".
    std::string key = std::to_string(static_cast<unsigned>(topic.channel));
    key += ':';
    key += topic.path;
    return key;
}

}  // namespace detail

namespace {

bool matches(const detail::Slot& slot, const Topic& topic) noexcept {
    return slot.channel == topic.channel && (slot.wholeChannel || detail::pathMatches(slot.path, topic.path));
}

void deliver(const detail::SlotList& slots, const Topic& topic) {
    // A throwing callback ends the loop, so later slots miss this topic and the failure reaches
    // publish's caller.
    for (const detail::Slot& slot : slots)
        if (matches(slot, topic)) slot.callback(topic);
}

// Delivery inside a flush: a failure has nobody to go to, so it is reported
// and the remaining subscribers still get the topic.
void deliverReporting(const detail::SlotList& slots, const Topic& topic) noexcept {
    for (const detail::Slot& slot : slots) {
        if (!matches(slot, topic)) continue;
        try {
            slot.callback(topic);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "skelvane::events::Bus: a subscriber failed during a batch flush: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "skelvane::events::Bus: a subscriber failed during a batch flush\n");
        }
    }
}

void enqueue(detail::Registry& registry, Topic topic) {
    std::string key = detail::coalescingKey(topic);
    // The new entry's position is pending.size(), where push_back will put it. A repeated key
    // overwrites the queued topic at its first position.
    auto [it, added] = registry.pendingIndex.try_emplace(std::move(key), registry.pending.size());
    if (!added) {
        registry.pending[it->second] = std::move(topic);
        return;
    }
    try {
        registry.pending.push_back(std::move(topic));
    } catch (...) {
        registry.pendingIndex.erase(it);  // keep the index and the queue in step
        throw;
    }
}

}  // namespace

Subscription::Subscription(Subscription&& other) noexcept
    : registry_(std::move(other.registry_)), id_(std::exchange(other.id_, 0)) {
    other.registry_.reset();
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this == &other) return *this;
    reset();
    registry_ = std::move(other.registry_);
    other.registry_.reset();
    id_ = std::exchange(other.id_, 0);
    return *this;
}

void Subscription::reset() noexcept {
    if (id_ != 0) {
        if (std::shared_ptr<detail::Registry> registry = registry_.lock()) {
            // Copying a list that a delivery holds may fail; the slot then
            // stays, but this handle no longer names it either way.
            try {
                detail::SlotList& slots = registry->writableSlots();
                for (auto it = slots.begin(); it != slots.end(); ++it) {
                    if (it->id == id_) {
                        slots.erase(it);
                        break;
                    }
                }
            } catch (...) {
            }
        }
    }
    id_ = 0;
    registry_.reset();
}

Subscription Bus::add(detail::Slot slot) {
    detail::Registry& registry = *registry_;
    // nextId rises only after push_back succeeds, so a failed add uses up no id. Ids start at 1
    // because 0 marks an empty handle.
    slot.id = registry.nextId;
    registry.writableSlots().push_back(std::move(slot));
    ++registry.nextId;
    return Subscription(registry_, registry.nextId - 1);
}

Subscription Bus::subscribe(const Topic& topic, Callback callback) {
    return add(detail::Slot{0, topic.channel, topic.path, false, std::move(callback)});
}

Subscription Bus::subscribe(Channel channel, Callback callback) {
    return add(detail::Slot{0, channel, std::string(), true, std::move(callback)});
}

void Bus::publish(Topic topic) {
    detail::Registry& registry = *registry_;
    // The flushing test sends what callbacks publish during a flush to the flush's next round
    // instead of delivering it nested.
    if (registry.batchDepth >= 1 || registry.flushing) {
        enqueue(registry, std::move(topic));
        return;
    }
    // The snapshot keeps the list this delivery started with, whatever the
    // callbacks subscribe or reset meanwhile.
    std::shared_ptr<const detail::SlotList> snapshot = registry.slots;
    // Holds the registry for the whole delivery even if a callback destroys the Bus.
    std::shared_ptr<detail::Registry> keepAlive = registry_;
    deliver(*snapshot, topic);
}

Bus::Batch::~Batch() {
    // Held for the flush: a callback may drop the last bus handle.
    std::shared_ptr<detail::Registry> registry = bus_.registry_;
    // A batch closed inside a flush callback leaves its queue to the running flush, which takes it
    // in the next round.
    if (--registry->batchDepth == 0 && !registry->flushing) flush(*registry);
}

void Bus::flush(detail::Registry& registry) noexcept {
    registry.flushing = true;
    int rounds = 0;
    // Each round takes the whole queue, so topics published by its callbacks form the next round;
    // a publication that feeds itself stops after kMaxFlushRounds.
    while (!registry.pending.empty() && rounds < kMaxFlushRounds) {
        ++rounds;
        std::vector<Topic> round = std::move(registry.pending);
        // A moved-from vector is valid but not known to be empty, so it is cleared; the index goes
        // too, since its positions refer to the taken round.
        registry.pending.clear();
        registry.pendingIndex.clear();
        std::shared_ptr<const detail::SlotList> snapshot = registry.slots;
        for (const Topic& topic : round) deliverReporting(*snapshot, topic);
    }
    if (!registry.pending.empty()) {
        std::fprintf(stderr,
                     "skelvane::events::Bus: batch flush exceeded %d rounds \xE2\x80\x94 feedback loop? "
                     "dropping pending events\n",
                     kMaxFlushRounds);
        registry.pending.clear();
        registry.pendingIndex.clear();
    }
    registry.flushing = false;
}

}  // namespace skelvane::events
