#pragma once

// SQL functions of the text operators, registered on every connection the store opens so that
// fetches can answer CONTAINS, BEGINSWITH, ENDSWITH and LIKE (with [c], [d], [cd]) in SQL exactly
// as the in-memory evaluation does; both go through CBTextFolding.
//
//   cb_fold(text, options)                  the text folded (NULL stays NULL)
//   cb_has(text, foldedNeedle, position, options)
//                                           1 when the folded text holds the needle at the
//                                           position (0 anywhere, 1 start, 2 end), else 0; 0 for
//                                           NULL or an empty needle
//   cb_like(text, pattern, options)         1 when the text matches the LIKE pattern, else 0; 0
//                                           for NULL or a pattern that does not compile
//   cb_int(text)                            CBTextLeadingInteger of the text; 0 for NULL
//
// Texts are read as UTF-16, as rows are (plain ASCII stored as UTF-8 is read in place, which is the
// same text), so what the functions see is what a fetched object holds.

#include <QStringView>

struct sqlite3;

// The integer a text typed as a number holds: the sign and digits it begins with once trimmed
// (" 12 min" is 12, "1e3" 1); 0 when there are none or they do not fit an int.
int CBTextLeadingInteger(QStringView text);

// Answers false when SQLite refused one of them.
bool CBRegisterStoreTextFunctions(sqlite3* db);
