/*
 * Collects log texts by standing in as Qt's message handler for the lifetime of an object. The
 * handler is a plain function, so it finds the object through a static pointer, which allows one
 * capture at a time. Matching texts are stored under a mutex, since messages can come from several
 * threads.
 */
#pragma once

// What the program logs while the capture lives: every message, or only those of one
// category and type. Messages still reach the handler that was there before.

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <optional>

class LogCapture
{
public:
    explicit LogCapture(const char *category = nullptr, std::optional<QtMsgType> type = std::nullopt)
        : m_category(category), m_type(type)
    {
        // Set before the handler is installed, so that the first message already finds its
        // capture; the destructor undoes both in reverse order.
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    QString text() const { return lines().join(QLatin1Char('\n')); }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        LogCapture *self = s_current;
        if (!self)
            return;
        const bool categoryMatches = !self->m_category
                                     || (context.category && QLatin1String(context.category) == QLatin1String(self->m_category));
        if (categoryMatches && (!self->m_type || *self->m_type == type)) {
            std::lock_guard lock(self->m_mutex);
            self->m_lines << text;
        }
        // Runs after the lock is released and for filtered-out messages too.
        if (self->m_previous)
            self->m_previous(type, context, text);
    }

    static inline LogCapture *s_current = nullptr;
    // Only the pointer is kept, so the category string must outlive the capture.
    const char *m_category;
    std::optional<QtMsgType> m_type;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};
