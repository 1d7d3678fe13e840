#pragma once
// What SQLite can still read of a damaged database file, copied into a new one: a page that
// cannot be read costs only the rows on it.
#include "state/SQLiteDatabase.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvy::sqliteSalvage {

// Copies into each table of `tables` in `database` (its main file, which must hold them)
// every row of the table of the same name in the damaged file `damaged` that SQLite can still
// read, in the columns both tables have, table by table in the order given, each table in one
// transaction; a row whose key the new table holds already is left out. The damaged file is
// read from a copy beside it, removed afterwards (with its journal files copied too, so a
// journal left by an interrupted write is applied to the copy and never to the kept file; a
// file cut short is given back its missing pages, empty). Rows are read in row id order, a
// page at a time, and one by one around a page that cannot be read. Nothing of the damaged
// file throws: a table that cannot be read at all is left out, and so is a table whose
// writing fails (its transaction rolled back; the kept file still holds it). Returns how many
// rows were copied.
std::size_t copyReadableRows(SQLiteDatabase& database, const std::filesystem::path& damaged,
                             const std::vector<std::string>& tables);

}  // namespace zorvy::sqliteSalvage
