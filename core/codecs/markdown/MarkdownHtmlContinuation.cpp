#include "core/codecs/markdown/MarkdownHtmlContinuation.h"

#include <cstring>

#include "core/codecs/markdown/MarkdownCodeIndent.h"
#include "core/codecs/markdown/MarkdownTables.h"

namespace skelvane::codecs::markdown {

void HtmlContinuation::begin() noexcept {
    columns_ = 0;
    lineStart_ = true;
    first_ = true;
    done_ = false;
}

void HtmlContinuation::piece(const char* s, size_t n, bool fromBuffer) {
    if (done_ || n == 0) return;
    if (lineStart_ && !fromBuffer && std::string_view(s, n).find_first_not_of(' ') == std::string_view::npos) {
        columns_ += n;  // md4c's own spaces, one for each column of indentation
        return;
    }
    if (lineStart_) {
        // A blank line, or content that is not the buffer's, ends the
        // search: md4c reads on from there as it should.
        if (!fromBuffer || s[0] == '\n' || s[0] == '\r') {
            done_ = true;
            return;
        }
        const size_t at = static_cast<size_t>(s - buffer_.data());
        size_t end = buffer_.find('\n', at);
        if (end == std::string_view::npos) end = buffer_.size();
        if (end > at && buffer_[end - 1] == '\r') --end;
        const std::string_view content = buffer_.substr(at, end - at);
        const bool fence = (content[0] == '`' || content[0] == '~') && opensBlock(content);
        const bool underline = content[0] == '=' && content.find_first_not_of("= \t") == std::string_view::npos;
        if (columns_ >= kTabStop && !fence) {
            // Indented so, a line begins no block: on the first line, or
            // one that would begin an HTML block again, md4c is kept from
            // one. Other lines go on with the paragraph as text.
            if (first_ || interruptsWithHtmlBlock(content)) escapes_.push_back(at);
        } else if (first_ || fence || underline || opensBlock(content)) {
            // An HTML block md4c rightly began, or a line after which md4c
            // reads on as it should: a fence md4c would begin anyway, a
            // line that ends the paragraph.
            done_ = true;
            return;
        }
        first_ = false;
        lineStart_ = false;
    }
    if (s[n - 1] == '\n') {
        lineStart_ = true;
        columns_ = 0;
    }
    // md4c hands the lines over one by one; should a piece hold more, the
    // search ends.
    if (std::memchr(s, '\n', n - 1)) done_ = true;
}

}  // namespace skelvane::codecs::markdown
