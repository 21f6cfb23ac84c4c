#pragma once
// A rule of a site's own in the MAC address stock: the database refuses the address
// "refused" in any row, with a reason of its own that names the supplier.

#include "records/DbFixture.h"

#include <QSqlQuery>

namespace mactest {

inline const QString RefusedAddress = QStringLiteral("refused");
// A word of the database's reason on either engine.
inline const QString RefusalWord = QStringLiteral("supplier");

inline bool refuseAddress(Tdm &dm, dbtest::Engine engine)
{
    return QSqlQuery(dm.Database())
        .exec(engine == dbtest::Engine::SQLite
                  ? QStringLiteral("CREATE TRIGGER KeptBySupplier BEFORE UPDATE ON MACAddress WHEN NEW.MAC_Address = "
                                   "'refused' BEGIN SELECT RAISE(ABORT, 'address kept by the supplier'); END")
                  : QStringLiteral("ALTER TABLE MACAddress ADD CONSTRAINT kept_by_the_supplier CHECK (MAC_Address "
                                   "<> 'refused')"));
}

} // namespace mactest
