#pragma once
// An optional value kept on the heap: the object holds one pointer instead of
// the value and a flag. Meant for members that are large and mostly absent
// (a property's keyframes), where std::optional would make every holder as
// large as the value. Offers the std::optional operations the code uses;
// copying copies the value, moving moves the pointer.

#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace skelvane {

template <class T>
class Boxed {
public:
    Boxed() noexcept = default;
    Boxed(std::nullopt_t) noexcept {}
    Boxed(const T& value) : p_(std::make_unique<T>(value)) {}
    Boxed(T&& value) : p_(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    ~Boxed() = default;

    Boxed& operator=(const Boxed& other) {
        if (!other.p_)
            p_.reset();
        else if (p_)
            *p_ = *other.p_;  // also right when other is this
        else
            p_ = std::make_unique<T>(*other.p_);
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(std::nullopt_t) noexcept {
        p_.reset();
        return *this;
    }
    Boxed& operator=(const T& value) {
        if (p_)
            *p_ = value;
        else
            p_ = std::make_unique<T>(value);
        return *this;
    }
    Boxed& operator=(T&& value) {
        if (p_)
            *p_ = std::move(value);
        else
            p_ = std::make_unique<T>(std::move(value));
        return *this;
    }

    // Replaces any value with one made from `args`.
    template <class... Args>
    T& emplace(Args&&... args) {
        p_.reset();
        p_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *p_;
    }
    void reset() noexcept { p_.reset(); }

    bool has_value() const noexcept { return p_ != nullptr; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    T& operator*() noexcept { return *p_; }
    const T& operator*() const noexcept { return *p_; }
    T* operator->() noexcept { return p_.get(); }
    const T* operator->() const noexcept { return p_.get(); }

    // Equal when both are absent or both hold equal values.
    friend bool operator==(const Boxed& a, const Boxed& b) {
        return a.p_ ? b.p_ && *a.p_ == *b.p_ : !b.p_;
    }

private:
    std::unique_ptr<T> p_;
};

// One pointer however large the value (std::optional would hold the value
// and a flag): the size it exists for.
static_assert(sizeof(Boxed<std::array<char, 256>>) == sizeof(void*));

}  // namespace skelvane
