// Column functions: the numeric properties of one table element read as
// columns of rows. The table is looked up afresh on every call, read-only,
// so a shared document is never detached.

#include <string>

#include "core/capi/CData.h"
#include "core/query/Columnar.h"

using namespace skelvane;
using namespace skelvane::capi;

extern "C" {

size_t skelvane_column_rows(const skelvane_document* doc, const char* table, const char* column) {
    if (!column) return 0;
    return guarded<size_t>(0, [&]() -> size_t {
        const Element* t = findElement(doc, table);
        return t ? ColumnTable{t}.rows(column) : 0;
    });
}

}  // extern "C"
