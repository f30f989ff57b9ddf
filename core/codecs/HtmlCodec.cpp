/*
 * Passes encoding to html::writeHtml and decoding to html::readHtml, handing the error pointer
 * through unchanged.
 */
#include "core/codecs/HtmlCodec.h"

#include "core/codecs/HtmlReader.h"
#include "core/codecs/HtmlWriter.h"

namespace skelvane::codecs {

HtmlCodec::~HtmlCodec() = default;

std::string HtmlCodec::name() const { return "html"; }

std::optional<std::string> HtmlCodec::encode(const Document& doc) const { return html::writeHtml(doc); }

std::optional<Document> HtmlCodec::decode(std::string_view bytes, ParseError* error) const {
    return html::readHtml(bytes, error);
}

}  // namespace skelvane::codecs
