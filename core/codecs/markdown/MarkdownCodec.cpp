/*
 * The codec's destructor and name; encode and decode are defined elsewhere.
 */
#include "core/codecs/markdown/MarkdownCodec.h"

namespace skelvane::codecs {

MarkdownCodec::~MarkdownCodec() = default;

std::string MarkdownCodec::name() const { return "markdown"; }

}  // namespace skelvane::codecs
