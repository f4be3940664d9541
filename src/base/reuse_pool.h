// Objects that cost more to make than to use (compressors and decompressors), kept after use
// for the next user on any thread. A pool rather than one object per thread: objects owned
// by thread-local storage are freed when their thread ends, which some runtimes do after the
// storage itself has gone.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace base {

template <class T, void (*Free)(T*)>
class ReusePool {
  public:
    struct Deleter {
        void operator()(T* object) const { Free(object); }
    };
    using Owned = std::unique_ptr<T, Deleter>;

    // One object lent out; it goes back to the pool when the lease ends.
    class Lease {
      public:
        Lease(ReusePool& pool, Owned object) : pool_(pool), object_(std::move(object)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() {
            if (object_) pool_.give(std::move(object_));
        }
        T* get() const { return object_.get(); }

      private:
        ReusePool& pool_;
        Owned object_;
    };

    // A kept object, or a new one from `make` when none is free; get() is null when `make`
    // failed.
    template <class Make>
    Lease lease(Make&& make) {
        Owned object;
        {
            std::lock_guard lock(mutex_);
            if (!kept_.empty()) {
                object = std::move(kept_.back());
                kept_.pop_back();
            }
        }
        if (!object) object.reset(make());
        return Lease(*this, std::move(object));
    }

  private:
    void give(Owned object) {
        std::lock_guard lock(mutex_);
        kept_.push_back(std::move(object));
    }

    std::mutex mutex_;
    std::vector<Owned> kept_;  // as many as were ever in use at once
};

}  // namespace base
