#pragma once
// The HTML reader behind HtmlCodec::decode: tokens into block and inline
// elements below "/document". Internal to the HTML codec.
//
// It reads as a browser shows a page: a paragraph (from "p" or from loose
// inline content) ends where a block or block container starts, inline
// elements open in it included; headings, terms, cells and captions keep
// block tags inside them (a table too) as inline content, with a blank
// where a block starts or ends so that the words on both sides stay apart.
// Links and images keep their "title", an ordered list the number it starts
// at ("start", when not 1). Text in a table outside its cells (a caption
// included) and in a list outside its items is kept in reading order,
// blocks between list items stay in the list, a new anchor ends the one
// still open, and a code block drops the line feed written right after
// "<pre>" and ends a line at a block tag inside it.
//
// Links keep their targets where a browser shows them: a link inside
// inline code holds the code it covers (the code is cut into code elements
// at the link's edges), and an anchor around blocks puts each block's
// inline content inside a link to its target, up to "</a>", the next
// anchor or the end of the level holding it. The phrasing tags without a
// block meaning (abbr, cite, kbd, samp, var, dfn, q, small, sub, sup, mark,
// s, u, del, ins, time, label, tt, font, big, bdi, bdo, data) begin a
// paragraph at block level as span does, and are read transparently in it.

#include <optional>
#include <string_view>

#include "core/formats/ParseError.h"
#include "core/model/Document.h"

namespace skelvane::codecs::html {

// The document read from `input`, or nothing (and `error` filled when given)
// for an unterminated svg or math island or nesting beyond
// HtmlCodec::kMaxNesting.
std::optional<Document> readHtml(std::string_view input, ParseError* error);

}  // namespace skelvane::codecs::html
