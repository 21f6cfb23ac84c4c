#pragma once
// Operator words and number texts shared by the value checks of the programming job (the
// record conditions, the scaled checks and the typed read-back checks).

#include <QString>

namespace ValueChecks {

// The SplitCondition code of an operator word ("=", "<", ">", "<>", "!<", "><"); -1 for any
// other word.
int operatorCode(const QString &op);
// The shortest general decimal form, up to 15 significant digits, with the station's
// decimal separator.
QString floatText(double value);
// A decimal number with the station's separator.
bool readLocalFloat(const QString &text, double &value);
// ... or, failing that, with the other of '.' and ','.
bool readEitherFloat(const QString &text, double &value);

} // namespace ValueChecks
