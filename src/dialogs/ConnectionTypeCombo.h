#pragma once
// The setup dialog's connection-type selector: the entries of connectionTypeItems with
// their ids as item data.

class QComboBox;

void AddConnectionTypes(QComboBox *combo, bool withGlobal);
// Index of the first entry carrying the id, 0 when none does.
int SetConnectionMethodIndex(const QComboBox *combo, int id);
