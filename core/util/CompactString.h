#pragma once
// A string that takes one pointer and no heap block while it is empty. Meant
// for fields that are mostly empty (a property's declared type alias), where
// a std::string would add 32 bytes to every holder. Reads as a
// std::string_view; str() gives a std::string for code that needs one.

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace skelvane {

class CompactString {
public:
    CompactString() noexcept = default;
    CompactString(std::string_view text) { assign(text); }
    CompactString(const std::string& text) { assign(text); }
    CompactString(const char* text) { assign(text); }
    CompactString(const CompactString& other) { assign(other.view()); }
    CompactString(CompactString&&) noexcept = default;
    ~CompactString() = default;

    CompactString& operator=(const CompactString& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    CompactString& operator=(CompactString&&) noexcept = default;
    CompactString& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    CompactString& operator=(const std::string& text) {
        assign(text);
        return *this;
    }
    CompactString& operator=(const char* text) {
        assign(text);
        return *this;
    }

    bool empty() const noexcept { return !block_; }
    size_t size() const noexcept { return block_ ? length() : 0; }
    std::string_view view() const noexcept {
        return block_ ? std::string_view(block_.get() + sizeof(size_t), length()) : std::string_view();
    }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    // The text followed by a NUL, valid while the string is unchanged ("" for
    // the empty text): for callers that hand it to C code.
    const char* c_str() const noexcept { return block_ ? block_.get() + sizeof(size_t) : ""; }

    friend bool operator==(const CompactString& a, const CompactString& b) noexcept {
        return a.view() == b.view();
    }
    friend bool operator==(const CompactString& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const CompactString& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const CompactString& a, const char* b) noexcept { return a.view() == b; }

private:
    size_t length() const noexcept {
        size_t n;
        std::memcpy(&n, block_.get(), sizeof n);
        return n;
    }
    // One block holds the length, the bytes and a NUL; the empty text holds
    // none, so empty() is a null test. The new block is filled before the
    // old one goes, so `text` may view this string.
    void assign(std::string_view text) {
        if (text.empty()) {
            block_.reset();
            return;
        }
        const size_t n = text.size();
        std::unique_ptr<char[]> fresh(new char[sizeof n + n + 1]);
        std::memcpy(fresh.get(), &n, sizeof n);
        std::memcpy(fresh.get() + sizeof n, text.data(), n);
        fresh[sizeof n + n] = '\0';
        block_ = std::move(fresh);
    }

    std::unique_ptr<char[]> block_;
};

// One pointer (a std::string takes four): the size it exists for.
static_assert(sizeof(CompactString) == sizeof(void*));

}  // namespace skelvane
