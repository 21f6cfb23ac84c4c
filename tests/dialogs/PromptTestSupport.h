#pragma once
// Driving a prompt window offscreen: acts on it once its Display shows it, as the
// operator would.

#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>

// Runs the poll again after a while. Only the pending timer keeps the poll alive, so it is
// freed once it has acted (a poll holding itself would never be).
inline void retryLater(const std::shared_ptr<std::function<void()>> &poll, int ms = 5)
{
    if (poll)
        QTimer::singleShot(ms, [poll] { (*poll)(); });
}

// form is the prompt's instance pointer (fPromptDialog, ...), set while its Display runs.
template <class Form>
void whenShown(Form *const &form, std::function<void(Form &)> act)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&form, act, self = std::weak_ptr(poll)] {
        if (!form || !form->isVisible() || QApplication::activeModalWidget() != form) {
            retryLater(self.lock());
            return;
        }
        act(*form);
    };
    retryLater(poll, 0);
}

// The same for a window without an instance pointer: the first modal window of type Form.
template <class Form>
void whenModal(std::function<void(Form &)> act)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [act, self = std::weak_ptr(poll)] {
        auto *form = qobject_cast<Form *>(QApplication::activeModalWidget());
        if (!form || !form->isVisible()) {
            retryLater(self.lock());
            return;
        }
        act(*form);
    };
    retryLater(poll, 0);
}
