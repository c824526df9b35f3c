// Values shared between the main thread and the timer context.
#pragma once
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace tarni {

// A word that the timer callback and the main thread both read and write whole.
// Every access is a relaxed atomic: no reader needs two values to agree, and
// the last store wins, as on the original single-CPU machine.
template <class T>
class shared_word {
  public:
    constexpr shared_word(T v = 0) noexcept : value_(v) {}
    shared_word(const shared_word&) = delete;
    shared_word& operator=(const shared_word&) = delete;

    operator T() const noexcept { return value_.load(std::memory_order_relaxed); }
    T load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void store(T v) noexcept { value_.store(v, std::memory_order_relaxed); }
    shared_word& operator=(T v) noexcept {
        store(v);
        return *this;
    }
    // Wrapping add: the atomic wraps in two's complement, and so does the value returned.
    T operator+=(T d) noexcept { return wrap(value_.fetch_add(d, std::memory_order_relaxed), d); }
    T operator-=(T d) noexcept {
        return wrap(value_.fetch_sub(d, std::memory_order_relaxed), T(0 - uint64_t(d)));
    }
    T operator++() noexcept { return *this += 1; }

  private:
    static T wrap(T a, T b) noexcept {
        using U = std::make_unsigned_t<T>;
        return T(U(U(a) + U(b)));
    }
    std::atomic<T> value_;
};

using shared_i32 = shared_word<int32_t>;
using shared_u8 = shared_word<uint8_t>;

}  // namespace tarni
