#pragma once

#include "Message.h"

#include <functional>

class QWidget;

namespace lun7::ui {

// Shows a message of the logic as a modal message box with its caption and
// icon. Tests install a sink instead, which receives the message and shows nothing.
void showMessage(QWidget* parent, const Message& message);

// Asks a question with the buttons OK and Cancel; true only for OK.
bool askOkCancel(QWidget* parent, const Message& question);

// Asks a question with the buttons Yes and No; true only for Yes. The
// question sink answers it as well.
bool askYesNo(QWidget* parent, const Message& question);

using MessageSink = std::function<void(const Message&)>;
// Replaces the message box by sink (an empty sink restores the box); returns the previous one.
MessageSink setMessageSink(MessageSink sink);

using QuestionSink = std::function<bool(const Message&)>;
// Replaces the question box by sink, which answers (true = OK); returns the previous one.
QuestionSink setQuestionSink(QuestionSink sink);

} // namespace lun7::ui
