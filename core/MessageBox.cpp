/*
 * Sends the logic's messages and questions either to a modal QMessageBox or, when one is set, to a
 * sink held in a function-local static. Each of showMessage, askOkCancel and askYesNo checks its
 * sink first and builds a box only when the sink is empty. setMessageSink and setQuestionSink swap
 * a sink in and return the old one, so a caller can put it back later. The text is read as UTF-8
 * and its line breaks are reduced to plain LF before it is shown.
 */
#include "MessageBox.h"

#include <QMessageBox>
#include <QString>

namespace lun7::ui {

namespace {
// A function-local static is built on first use, so the sink exists before any call reads it,
// whatever the order of static initialization.
MessageSink& sink() {
    static MessageSink s;
    return s;
}

QuestionSink& questionSink() {
    static QuestionSink s;
    return s;
}

QMessageBox::Icon iconOf(Message::Icon icon) {
    switch (icon) {
    case Message::Icon::Error:
        return QMessageBox::Critical;
    case Message::Icon::Warning:
        return QMessageBox::Warning;
    case Message::Icon::Question:
        return QMessageBox::Question;
    case Message::Icon::None:
        return QMessageBox::NoIcon;
    case Message::Icon::Information:
        break;
    }
    return QMessageBox::Information;
}
} // namespace

// The stored texts break lines with CR LF (some with LF CR); a Qt label
// would show the CR as a second break, so each pair becomes one line end.
static QString boxText(const Message& message) {
    QString text = QString::fromUtf8(message.text.c_str());
    // The two-byte pairs are replaced first, so a CR left over afterwards is a lone one and
    // becomes a single LF; "a\r\nb" gives "a\nb", not two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void showMessage(QWidget* parent, const Message& message) {
    if (sink()) {
        sink()(message);
        return;
    }
    QMessageBox box(iconOf(message.icon), QString::fromUtf8(message.caption.c_str()),
                    boxText(message), QMessageBox::Ok, parent);
    box.exec();
}

bool askOkCancel(QWidget* parent, const Message& question) {
    if (questionSink())
        return questionSink()(question);
    QMessageBox box(iconOf(question.icon), QString::fromUtf8(question.caption.c_str()),
                    boxText(question), QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

bool askYesNo(QWidget* parent, const Message& question) {
    // One sink answers both kinds of question, so a test's true stands for OK and for Yes alike.
    if (questionSink())
        return questionSink()(question);
    QMessageBox box(iconOf(question.icon), QString::fromUtf8(question.caption.c_str()),
                    boxText(question), QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

QuestionSink setQuestionSink(QuestionSink s) {
    QuestionSink previous = std::move(questionSink());
    questionSink() = std::move(s);
    return previous;
}

MessageSink setMessageSink(MessageSink s) {
    MessageSink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

} // namespace lun7::ui
