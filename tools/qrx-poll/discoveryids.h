#pragma once

#include <QString>

namespace qrx::poll {

// The name as an id of Home Assistant's discovery (a level of its topics,
// part of unique ids): letters, digits, "_" and "-" as they are, other
// ASCII characters as "_", and each run of other characters (Chinese, for
// example) as its UTF-8 bytes in hex, set off by "_" from what is next to
// it: "kiln" stays "kiln", "一号窑" is "e4b880e58fb7e7aa91", "1号窑" is
// "1_e58fb7e7aa91". Different names keep different ids unless they differ
// only in ASCII punctuation ("kiln.2", "kiln_2"), or one is spelt as the
// other's hex; such lines are told apart with an `id` of their own.
QString discoveryId(const QString& name);
// An id as an entity id wants it: lower case, "-" as "_", no "_" twice in a
// row, none at either end.
QString entitySlug(const QString& id);
// Whether a text given as a line's `id` is one: letters, digits, "_" and
// "-" only, not empty.
bool isDiscoveryId(const QString& text);

} // namespace qrx::poll
