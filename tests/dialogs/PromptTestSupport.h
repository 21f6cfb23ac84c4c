#pragma once
// Driving a prompt window offscreen: acts on it once its Display shows it, as the
// operator would.

#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>

// form is the prompt's instance pointer (fPromptDialog, ...), set while its Display runs.
template <class Form>
void whenShown(Form *const &form, std::function<void(Form &)> act)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&form, act, poll] {
        if (!form || !form->isVisible() || QApplication::activeModalWidget() != form) {
            QTimer::singleShot(5, *poll);
            return;
        }
        act(*form);
    };
    QTimer::singleShot(0, *poll);
}

// The same for a window without an instance pointer: the first modal window of type Form.
template <class Form>
void whenModal(std::function<void(Form &)> act)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [act, poll] {
        auto *form = qobject_cast<Form *>(QApplication::activeModalWidget());
        if (!form || !form->isVisible()) {
            QTimer::singleShot(5, *poll);
            return;
        }
        act(*form);
    };
    QTimer::singleShot(0, *poll);
}
