#pragma once
// Hands chunks of work from one producer thread to one consumer thread, in
// order, so that a parse on one thread and the building of its result on
// another overlap. At most `kInFlight` chunks wait at once: a producer that
// runs ahead waits for the consumer, so memory stays bounded whatever the
// input. Chunks are recycled rather than freed, so a steady stream allocates
// nothing once the first few chunks exist.
//
// Either side may stop the exchange: the producer by finish() (its last
// chunk sent), the consumer by stop() (it wants nothing more; a producer
// waiting for room wakes, and send() then reports that it should give up).
// A Chunk must be default-constructible and have clear().

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace skelvane::util {

template <class Chunk, size_t kInFlight = 8>
class ChunkPipe {
public:
    // A chunk to fill: a recycled one when there is one.
    std::unique_ptr<Chunk> fresh() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_.empty()) {
                std::unique_ptr<Chunk> c = std::move(spare_.back());
                spare_.pop_back();
                return c;
            }
        }
        return std::make_unique<Chunk>();
    }

    // Producer: passes a filled chunk on, waiting while kInFlight wait
    // already. False when the consumer has stopped (the chunk is dropped).
    bool send(std::unique_ptr<Chunk> chunk) {
        std::unique_lock<std::mutex> lock(mutex_);
        roomy_.wait(lock, [&] { return stopped_ || full_.size() < kInFlight; });
        if (stopped_) return false;
        full_.push_back(std::move(chunk));
        ready_.notify_one();
        return true;
    }
    // Producer: nothing more comes.
    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        ready_.notify_one();
    }
    // Producer: whether the consumer has stopped.
    bool stopped() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopped_;
    }

    // Consumer: the next chunk, waiting for it; null when the producer has
    // finished and every chunk has been taken.
    std::unique_ptr<Chunk> receive() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return finished_ || !full_.empty(); });
        if (full_.empty()) return nullptr;
        std::unique_ptr<Chunk> c = std::move(full_.front());
        full_.pop_front();
        roomy_.notify_one();
        return c;
    }
    // Consumer: gives a chunk it is done with back for reuse.
    void recycle(std::unique_ptr<Chunk> chunk) {
        chunk->clear();
        std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(std::move(chunk));
    }
    // Consumer: takes nothing more; a waiting producer wakes.
    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        full_.clear();
        roomy_.notify_one();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;  // a chunk, or the end, for the consumer
    std::condition_variable roomy_;  // room, or a stop, for the producer
    std::deque<std::unique_ptr<Chunk>> full_;
    std::vector<std::unique_ptr<Chunk>> spare_;
    bool finished_ = false;
    bool stopped_ = false;
};

}  // namespace skelvane::util
