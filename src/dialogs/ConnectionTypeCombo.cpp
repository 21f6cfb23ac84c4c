/*
 * Fills a combo box with connection types and finds an entry again by the id stored as its item
 * data.
 */
#include "dialogs/ConnectionTypeCombo.h"

#include "link/ConnectionTypes.h"

#include <QComboBox>

void AddConnectionTypes(QComboBox *combo, bool withGlobal)
{
    combo->clear();
    for (const ConnectionTypeItem &item : connectionTypeItems(withGlobal))
        combo->addItem(item.text, item.id);
}

int SetConnectionMethodIndex(const QComboBox *combo, int id)
{
    for (int i = 0; i < combo->count(); ++i) {
        bool ok = false;
        // Data that is no number converts to 0; ok keeps it from matching id 0.
        if (combo->itemData(i).toInt(&ok) == id && ok)
            return i;
    }
    return 0;
}
