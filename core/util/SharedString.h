#pragma once
// An immutable string that takes one pointer and shares its text: copies
// point at one reference-counted block. Meant for names that a document
// repeats on every element (element types, property names, metadata keys),
// where a std::string would put 32 bytes and perhaps a heap block in every
// holder. Making one from a text looks in a small per-thread table of the
// texts made last, so a reader that meets "Mesh" on 100k elements makes one
// block and 100k pointers to it. The table holds a reference on each block
// it lists, and only a few blocks per thread: nothing grows with the input.
//
// It reads as the std::string it holds (conversions to const std::string&
// and to std::string_view, comparisons with texts, concatenation), so code
// that used a std::string field keeps compiling; assigning a text makes a
// new (or shared) block and never changes a block other holders see. The
// empty string holds no block.

#include <atomic>
#include <compare>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace skelvane {

class SharedString {
public:
    SharedString() noexcept = default;
    SharedString(std::string_view text) : block_(make(text)) {}
    SharedString(const std::string& text) : block_(make(text)) {}
    SharedString(const char* text) : block_(make(text)) {}
    SharedString(const SharedString& other) noexcept : block_(other.block_) { retain(block_); }
    SharedString(SharedString&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    ~SharedString() { release(block_); }

    SharedString& operator=(const SharedString& other) noexcept {
        retain(other.block_);  // first: `other` may be this
        release(std::exchange(block_, other.block_));
        return *this;
    }
    SharedString& operator=(SharedString&& other) noexcept {
        if (this != &other) release(std::exchange(block_, std::exchange(other.block_, nullptr)));
        return *this;
    }
    // The new block is made before the old one goes, so `text` may view
    // this string.
    SharedString& operator=(std::string_view text) {
        release(std::exchange(block_, make(text)));
        return *this;
    }
    SharedString& operator=(const std::string& text) { return *this = std::string_view(text); }
    SharedString& operator=(const char* text) { return *this = std::string_view(text); }

    const std::string& str() const noexcept { return block_ ? block_->text : emptyText(); }
    std::string_view view() const noexcept { return str(); }
    operator const std::string&() const noexcept { return str(); }
    operator std::string_view() const noexcept { return str(); }

    bool empty() const noexcept { return !block_; }
    size_t size() const noexcept { return str().size(); }
    size_t length() const noexcept { return str().size(); }
    const char* data() const noexcept { return str().data(); }
    const char* c_str() const noexcept { return str().c_str(); }
    std::string::const_iterator begin() const noexcept { return str().begin(); }
    std::string::const_iterator end() const noexcept { return str().end(); }
    char operator[](size_t i) const noexcept { return str()[i]; }
    int compare(std::string_view other) const noexcept { return view().compare(other); }

    friend bool operator==(const SharedString& a, const SharedString& b) noexcept {
        return a.block_ == b.block_ || a.view() == b.view();
    }
    friend bool operator==(const SharedString& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const SharedString& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const SharedString& a, const char* b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const SharedString& a, const SharedString& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const SharedString& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend std::strong_ordering operator<=>(const SharedString& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const SharedString& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }

    friend std::string operator+(const SharedString& a, std::string_view b) { return join(a.view(), b); }
    friend std::string operator+(const SharedString& a, const std::string& b) { return join(a.view(), b); }
    friend std::string operator+(const SharedString& a, const char* b) { return join(a.view(), b); }
    friend std::string operator+(const SharedString& a, char b) { return join(a.view(), std::string_view(&b, 1)); }
    friend std::string operator+(std::string_view a, const SharedString& b) { return join(a, b.view()); }
    friend std::string operator+(const std::string& a, const SharedString& b) { return join(a, b.view()); }
    friend std::string operator+(std::string&& a, const SharedString& b) { return std::move(a.append(b.view())); }
    friend std::string operator+(const char* a, const SharedString& b) { return join(a, b.view()); }
    friend std::string operator+(char a, const SharedString& b) { return join(std::string_view(&a, 1), b.view()); }

    friend std::ostream& operator<<(std::ostream& os, const SharedString& s);

private:
    struct Block {
        std::atomic<size_t> refs;
        std::string text;
    };

    // A block holding `text` with one reference for the caller (null for
    // the empty text).
    static Block* make(std::string_view text);
    static void retain(Block* b) noexcept {
        if (b) b->refs.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(Block* b) noexcept {
        if (b && b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete b;
    }
    static const std::string& emptyText() noexcept {
        static const std::string empty;
        return empty;
    }
    static std::string join(std::string_view a, std::string_view b);

    friend struct SharedStringCache;
    friend class OptionalSharedString;
    Block* block_ = nullptr;
};

// One pointer (a std::string takes four): the size it exists for.
static_assert(sizeof(SharedString) == sizeof(void*));

// An optional shared string in one pointer, read as a std::optional of a
// constant std::string: absent, or present with a text that may be empty.
// Meant for parts that are mostly absent and, when present, repeat a few
// names (the property part of a path): an absent one costs no block, and
// copies of a present one share its block.
class OptionalSharedString {
public:
    OptionalSharedString() noexcept = default;
    OptionalSharedString(std::nullopt_t) noexcept {}
    OptionalSharedString(std::string_view text) : block_(present(text)) {}
    OptionalSharedString(const std::string& text) : block_(present(text)) {}
    OptionalSharedString(const char* text) : block_(present(text)) {}
    OptionalSharedString(const std::optional<std::string>& text) : block_(text ? present(*text) : nullptr) {}
    OptionalSharedString(const OptionalSharedString& other) noexcept : block_(other.block_) {
        SharedString::retain(block_);
    }
    OptionalSharedString(OptionalSharedString&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    ~OptionalSharedString() { SharedString::release(block_); }

    OptionalSharedString& operator=(const OptionalSharedString& other) noexcept {
        SharedString::retain(other.block_);  // first: `other` may be this
        SharedString::release(std::exchange(block_, other.block_));
        return *this;
    }
    OptionalSharedString& operator=(OptionalSharedString&& other) noexcept {
        if (this != &other) SharedString::release(std::exchange(block_, std::exchange(other.block_, nullptr)));
        return *this;
    }
    OptionalSharedString& operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }
    // The new block is made before the old one goes, so `text` may view
    // this string.
    OptionalSharedString& operator=(std::string_view text) {
        SharedString::release(std::exchange(block_, present(text)));
        return *this;
    }
    OptionalSharedString& operator=(const std::string& text) { return *this = std::string_view(text); }
    OptionalSharedString& operator=(const char* text) { return *this = std::string_view(text); }
    OptionalSharedString& operator=(const std::optional<std::string>& text) {
        return text ? *this = std::string_view(*text) : *this = std::nullopt;
    }

    // Makes it present with the text std::string(args...).
    template <class... Args>
    const std::string& emplace(Args&&... args) {
        *this = std::string_view(std::string(std::forward<Args>(args)...));
        return block_->text;
    }
    void reset() noexcept { SharedString::release(std::exchange(block_, nullptr)); }

    bool has_value() const noexcept { return block_ != nullptr; }
    explicit operator bool() const noexcept { return block_ != nullptr; }
    const std::string& operator*() const noexcept { return block_->text; }
    const std::string* operator->() const noexcept { return &block_->text; }
    const std::string& value() const {
        if (!block_) throw std::bad_optional_access();
        return block_->text;
    }
    std::string value_or(std::string_view otherwise) const {
        return std::string(block_ ? std::string_view(block_->text) : otherwise);
    }

    friend bool operator==(const OptionalSharedString& a, const OptionalSharedString& b) noexcept {
        return a.block_ == b.block_ || (a.block_ && b.block_ && a.block_->text == b.block_->text);
    }
    friend bool operator==(const OptionalSharedString& a, const std::optional<std::string>& b) noexcept {
        return a.block_ ? b && a.block_->text == *b : !b;
    }
    friend bool operator==(const OptionalSharedString& a, std::nullopt_t) noexcept { return !a.block_; }

private:
    // A block for a present text: the empty text, which a SharedString
    // holds as no block, takes a block of its own that is never freed.
    static SharedString::Block* present(std::string_view text) {
        if (!text.empty()) return SharedString::make(text);
        SharedString::Block* b = presentEmpty();
        SharedString::retain(b);
        return b;
    }
    static SharedString::Block* presentEmpty() noexcept;

    SharedString::Block* block_ = nullptr;
};

static_assert(sizeof(OptionalSharedString) == sizeof(void*));

}  // namespace skelvane
