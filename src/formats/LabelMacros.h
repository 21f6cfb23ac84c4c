#pragma once
// The macros a label template holds and how a print line names them: plain functions of
// their text, without the unit's record or the printer.

#include <QString>
#include <QStringList>

// The macros of one print: lines NAME=value. The name is the exact text searched for in
// the template; the value is a Table.Field reference read from the unit's record, or, for
// a print without a record, the text itself. A print takes its list by value.
using MacroList = QStringList;

// The list a print line gives: its "#" fields from the third on, up to the first empty one.
// "NAME@value" gives NAME=value; "@value[@value2]" gives %SERIAL%=value (and %SERIAL2%=value2).
MacroList MacroListFromPrintLine(const QString &line);

// The sub-string forms of a macro (%NAME#option#...%) expanded with value: STRIPDASHES,
// ENCODE16BITSTO5DECIMALS, HEXTOASCII, SUB=start,length and the short form #start#length.
// An empty or malformed option list ends the expansion and leaves that occurrence and the
// later ones as written. A value that holds a form is inserted once and never expanded.
// Raises EConvertError when ENCODE16BITSTO5DECIMALS meets a value that is not hexadecimal.
QString ReplaceWithSerialSubString(const QString &text, const QString &macro, const QString &value);

// Every "%CHECKSUM%" (exact case) replaced by the check digits of the text behind it up to
// the line end or the next printer command ("^"), at most 1000 characters.
QString ReplaceChecksum(const QString &text, const QString &macro = QStringLiteral("%CHECKSUM%"));
