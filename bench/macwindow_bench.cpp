// The MAC address window through the window itself (offscreen), on stocks of the sizes given
// filled in bulk and never analysed (autovacuum off, as a fresh import may leave them), then
// with statistics: its opening, then the navigator's Last and Prior on the first row of the
// last page; on another window Ctrl+End pressed until the stock's last row is the current one
// (at most 20 presses: how many it took and the rows the grid then holds, or that it never got
// there), then Ctrl+Home. Each time includes the events the window handles afterwards (its
// layout and painting). SQLite always, PostgreSQL when CORVANE_TEST_PG names a server (as
// ./test.sh sets it).
//
//   build/bench/macwindow_bench [--stocks 200000,2000000] [--engine sqlite|postgresql] [--runs 3]

#include "BenchDatabase.h"
#include "dialogs/MACAddress.h"
#include "records/DModule.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace {

// The steady clock does not jump when the system time is set, and the double duration keeps
// fractions of a millisecond.
double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Runs one statement on dm's connection. A failure goes to standard error with the first 80
// characters of the SQL, since the fill statements are long, and the false result ends the
// caller's chain.
bool exec(Tdm &dm, const QString &sql)
{
    QSqlQuery q(dm.Database());
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql.left(80)), qPrintable(q.lastError().text()));
    return false;
}

// The address that stockOf writes for row n: address(200000) is "02:00:200000". The prefix and the
// unpadded number must stay the same as in the INSERT there, or run would never recognise the
// stock's last row and would give up after 20 presses.
QString address(qint64 n)
{
    return QStringLiteral("02:00:%1").arg(n);
}

// A stock of free addresses of that size, made anew.
bool stockOf(Tdm &dm, qint64 rows, bool postgres)
{
    // Both queries yield the numbers 1 to rows. SQLite's recursion starts at 1 and adds i + 1
    // while i < rows: for 3 it gives 1, then 2, then 3, and stops there.
    const QString series = postgres ? QStringLiteral("SELECT i FROM generate_series(1, %1) AS s(i)").arg(rows)
                                    : QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                     "WHERE i < %1) SELECT i FROM n")
                                          .arg(rows);
    // The steps run in this order and the first failure skips the rest. Autovacuum goes off before
    // the INSERT, so that PostgreSQL does not gather statistics behind the "no statistics" phase.
    // On SQLite the checkpoint moves the write-ahead log into the database file, so that the timed
    // reads do not have the fill's log to go through.
    return exec(dm, postgres ? QStringLiteral("TRUNCATE MACAddress") : QStringLiteral("DELETE FROM MACAddress"))
           && (!postgres || exec(dm, QStringLiteral("ALTER TABLE MACAddress SET (autovacuum_enabled = false)")))
           && exec(dm, QStringLiteral("INSERT INTO MACAddress (MAC_Address, Label, SKU, Update_date) SELECT "
                                      "'02:00:' || i, 'Label ' || i, 'A', CURRENT_TIMESTAMP FROM (%1) AS free")
                           .arg(series))
           && (postgres || exec(dm, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
}

// No event loop runs in this program, so painting, layout and posted work happen only when this is
// called. The second call delivers what handling the first events has posted.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

// Settles before reading the clock, so the cost of the events that the action leaves behind
// belongs to its time.
double timed(const std::function<void()> &what)
{
    const auto t0 = std::chrono::steady_clock::now();
    what();
    settle();
    return msSince(t0);
}

// sendEvent hands the key straight to the widget and returns once it is handled, so the widget
// needs no focus. Work that the key posts still waits for settle.
void press(QWidget *to, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(to, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(to, &up);
}

// The times of one action over the runs of one phase.
struct Figures
{
    QList<double> ms;
    void add(double v) { ms << v; }
    QString text() const
    {
        // Sorts a copy, as text is const. The median is the element at size / 2: the second of 3
        // runs, and with an even count the upper of the middle two, so 2 runs show the slower one
        // as both median and worst.
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.isEmpty())
            return QStringLiteral("-");
        return QStringLiteral("%1 ms median, %2 worst").arg(sorted.at(sorted.size() / 2), 0, 'f', 1).arg(sorted.last(), 0, 'f', 1);
    }
};

// Measures one engine and prints its rows, and returns false at the first statement or connection
// that fails.
bool run(const char *label, const QString &connectionString, const QList<qint64> &stocks, int runs)
{
    Tdm dm;
    dm.SetConnectionString(connectionString);
    QString error;
    // The label also chooses the SQL dialect, so main must pass exactly "PostgreSQL" for that
    // engine.
    const bool postgres = QLatin1String(label) == QLatin1String("PostgreSQL");
    if (!dm.Open(&error)) {
        std::fprintf(stderr, "%s: %s\n", label, qPrintable(error));
        return false;
    }
    for (const qint64 stock : stocks) {
        const auto filling = std::chrono::steady_clock::now();
        if (!stockOf(dm, stock, postgres))
            return false;
        std::printf("%-10s %8lld addresses filled in %.1f s\n", label, stock, msSince(filling) / 1000);
        // Both phases use the same filled stock. The one without statistics has to come first,
        // because nothing here takes them away again after ANALYZE. The first letter of the
        // phase's name tells them apart.
        for (const char *phase : {"no statistics", "statistics"}) {
            if (phase[0] == 's' && !exec(dm, QStringLiteral("ANALYZE MACAddress")))
                return false;
            Figures opening, ctrlEnd, ctrlHome, last, prior;
            QString reached;
            for (int r = 0; r < runs; ++r) {
                // The navigator's Last and Prior, on a window just opened.
                {
                    // The constructor runs before the clock starts: the opening counts show() and
                    // the events after it. The block destroys this window before the next one is
                    // made, so the Ctrl+End part starts with a model of its own.
                    TfrmMACAddress form(dm);
                    opening.add(timed([&] { form.show(); }));
                    QSqlTableModel *model = form.State().Model();
                    const int at = model->record().indexOf(QStringLiteral("MAC_Address"));
                    form.DBGrid->setCurrentIndex(model->index(0, at));
                    last.add(timed([&] { form.Navigator[TfrmMACAddress::nbLast]->click(); }));
                    // The index is asked for anew because Last may have changed the model's rows,
                    // and an index from before would then be stale. Row 0 has no row above it in
                    // the model, so Prior cannot just move up by one.
                    form.DBGrid->setCurrentIndex(form.State().Model()->index(0, at));
                    prior.add(timed([&] { form.Navigator[TfrmMACAddress::nbPrior]->click(); }));
                    form.reject();
                }
                // Ctrl+End until the last row is the current one, then Ctrl+Home.
                TfrmMACAddress form(dm);
                form.show();
                settle();
                QTableView *grid = form.DBGrid;
                const int at = form.State().Model()->record().indexOf(QStringLiteral("MAC_Address"));
                grid->setCurrentIndex(form.State().Model()->index(0, at));
                // Reads the address column of the current row, not the current cell, because
                // Ctrl+End also moves to the last column. Without a current row the result is
                // empty and matches no address.
                const auto current = [&] {
                    return form.State().Model()->index(grid->currentIndex().row(), at).data().toString();
                };
                int presses = 0;
                ctrlEnd.add(timed([&] {
                    // A press goes to the last row the model holds at that moment, which need not
                    // be the stock's last. Settling after each press lets further rows arrive
                    // before the next check. The limit of 20 ends the loop if the last row never
                    // comes.
                    while (presses < 20 && current() != address(stock)) {
                        press(grid, Qt::Key_End, Qt::ControlModifier);
                        settle();
                        ++presses;
                    }
                }));
                // Compares the address again instead of testing presses < 20, because the
                // twentieth press may be the one that succeeds. Each run overwrites the text, so
                // the printed one describes the last run.
                reached = current() == address(stock)
                              ? QStringLiteral("the last row after %1 press(es), %2 rows read")
                                    .arg(presses)
                                    .arg(form.State().Model()->rowCount())
                              : QStringLiteral("NOT the last row after %1 presses: %2 current, %3 rows read")
                                    .arg(presses)
                                    .arg(current())
                                    .arg(form.State().Model()->rowCount());
                // Starts from wherever the presses above ended, with the rows they read still in
                // the model.
                ctrlHome.add(timed([&] { press(grid, Qt::Key_Home, Qt::ControlModifier); }));
                form.reject();
            }
            const auto line = [&](const char *what, const Figures &f, const QString &more = QString()) {
                std::printf("%-10s %8lld addresses %-13s %-34s %s%s\n", label, stock, phase, what, qPrintable(f.text()),
                            qPrintable(more));
            };
            line("the window's opening", opening);
            line("Ctrl+End to the last row", ctrlEnd, QStringLiteral(" (") + reached + QLatin1Char(')'));
            line("Ctrl+Home", ctrlHome);
            line("the navigator's Last", last);
            line("Prior on the last page's first row", prior);
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when QApplication is constructed, so this must come before it. A
    // value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString engine;
    QList<qint64> stocks{200000};
    int runs = 3;
    // Options are taken in pairs of name and value. A last argument without a value is ignored,
    // and so is a pair with an unknown name.
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--engine")) {
            engine = args[i + 1];
        } else if (args[i] == QLatin1String("--runs")) {
            // Text that is not a number converts to 0, which becomes one run.
            runs = std::max(1, args[i + 1].toInt());
        } else if (args[i] == QLatin1String("--stocks")) {
            stocks.clear();
            for (const QString &n : args[i + 1].split(QLatin1Char(',')))
                stocks << n.toLongLong();
        }
    }
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.records.info=false\ncorvane.records.warning=false"));
    // Naming one engine makes the other's half true without running it: with "postgresql" the
    // SQLite half is skipped. With no engine named both run, but a failure on SQLite ends the
    // bench before PostgreSQL.
    const bool ok = (engine == QLatin1String("postgresql")
                     || bench::withSqlite([&](const QString &cs) { return run("SQLite", cs, stocks, runs); }))
                    && (engine == QLatin1String("sqlite")
                        || bench::withPostgres([&](const QString &cs) { return run("PostgreSQL", cs, stocks, runs); }));
    return ok ? 0 : 1;
}
