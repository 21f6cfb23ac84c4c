#pragma once
// The programmer detection without a window: the scan of node addresses 0 to 31 that
// records every programmer that answers in the channel frames, in node order, and sets the
// engine's programmer count; and the texts of its progress and result. TfProgSearch runs it
// and shows what it gives.
//
// What the scan leaves for its caller: the engine's iNumBrix is n, the number found, and
// channel frames 0 to n - 1 carry each programmer's node address, model, model description,
// firmware version, serial number and multiplexer size.

#include <QList>
#include <QString>

#include <functional>

class TBrixScript;

class ProgSearchState
{
public:
    enum class Outcome {
        Aborted,    // stopped by Abort or Escape: no result box
        NoneFound,  // the failure text
        One,        // the single-programmer text with the information button
        OneUnread,  // one found, its serial number could not be read again: no result box
        Several,    // the list text, or the choice in choose-one mode
    };

    struct Choice
    {
        int node = 0;
        QString text; // type, firmware and serial number
    };

    ProgSearchState(TBrixScript &engine, bool chooseOne);

    // Called with each node's progress text before the node is probed.
    std::function<void(const QString &)> onProgress;

    // The scan. The link's attempts are put back on every way out.
    Outcome StartSearch();
    void stop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }
    bool chooseOne() const { return m_chooseOne; }
    int found() const { return m_found; }
    int selectedProgrammer() const { return m_selected; }
    void selectProgrammer(int k) { m_selected = k; }

    // "0" to "9" for nodes 0 to 9, "A" onwards from node 10.
    static QChar addressChar(int node);
    QString progressText(int node) const;
    QString failureText() const;
    QString singleText() const;
    // The head and either the list or, in choose-one mode, the question.
    QString severalText() const;
    QList<Choice> choices() const;

private:
    QString programmerType(int k) const;
    QString portLines(const QString &tabs) const;

    TBrixScript &m_engine;
    bool m_chooseOne = false;
    bool m_stop = false;
    int m_found = 0;
    int m_selected = 0;
};
