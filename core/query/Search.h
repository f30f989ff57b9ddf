#pragma once
// The search indexes over one property of every element of a document: text
// (tf-idf over terms) and vectors (k best by cosine, dot product or distance).

#include "core/query/TextSearch.h"
#include "core/query/VectorSearch.h"
