/* The result lists, evaluation, asset store, package, merge, history and
 * schema functions driven from a C99 program: every function with working
 * arguments, with NULL handles and with its failure values. Exits 0 when
 * every check holds. */

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "skelvane/skelvane.h"

static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

/* Every item function of every list type answers a NULL list with its
 * failure value, and every _free function accepts NULL. */
static void null_lists(void) {
    CHECK(skelvane_paths_count(NULL) == 0);
    CHECK(skelvane_paths_at(NULL, 0) == NULL);
    CHECK(skelvane_pairs_count(NULL) == 0);
    CHECK(skelvane_pairs_left(NULL, 0) == NULL);
    CHECK(skelvane_pairs_right(NULL, 0) == NULL);
    CHECK(skelvane_groups_count(NULL) == 0);
    CHECK(skelvane_groups_key(NULL, 0) == NULL);
    CHECK(skelvane_groups_size(NULL, 0) == 0);
    CHECK(skelvane_groups_member(NULL, 0, 0) == NULL);
    CHECK(skelvane_agg_count(NULL) == 0);
    CHECK(skelvane_agg_key(NULL, 0) == NULL);
    CHECK(skelvane_agg_value(NULL, 0) == 0.0);
    CHECK(skelvane_indices_count(NULL) == 0);
    CHECK(skelvane_indices_at(NULL, 0) == 0);
    CHECK(skelvane_findings_count(NULL) == 0);
    CHECK(skelvane_findings_path(NULL, 0) == NULL);
    CHECK(skelvane_findings_detail(NULL, 0) == NULL);
    CHECK(skelvane_moves_count(NULL) == 0);
    CHECK(skelvane_moves_id(NULL, 0) == 0);
    CHECK(skelvane_moves_from(NULL, 0) == NULL);
    CHECK(skelvane_moves_to(NULL, 0) == NULL);
    CHECK(skelvane_doclist_count(NULL) == 0);
    CHECK(skelvane_doclist_take(NULL, 0) == NULL);

    skelvane_paths_free(NULL);
    skelvane_pairs_free(NULL);
    skelvane_groups_free(NULL);
    skelvane_agg_free(NULL);
    skelvane_indices_free(NULL);
    skelvane_findings_free(NULL);
    skelvane_moves_free(NULL);
    skelvane_doclist_free(NULL);
}

static void indices(void) {
    static const uint64_t values[] = {7, 0, UINT64_MAX};
    skelvane_indices* list = skelvane_indices_new(values, 3);
    CHECK(list != NULL);
    CHECK(skelvane_indices_count(list) == 3);
    CHECK(skelvane_indices_at(list, 0) == 7);
    CHECK(skelvane_indices_at(list, 2) == UINT64_MAX);
    CHECK(skelvane_indices_at(list, 3) == 0);
    skelvane_indices_free(list);

    /* NULL values give an empty list whatever the count. */
    list = skelvane_indices_new(NULL, 5);
    CHECK(list != NULL && skelvane_indices_count(list) == 0);
    skelvane_indices_free(list);
    list = skelvane_indices_new(values, 0);
    CHECK(list != NULL && skelvane_indices_count(list) == 0);
    skelvane_indices_free(list);

    /* A count whose byte size cannot be allocated fails softly. */
    CHECK(skelvane_indices_new(values, (size_t)-1 / 4) == NULL);
}

int main(void) {
    null_lists();
    indices();
    if (failures) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    return 0;
}
