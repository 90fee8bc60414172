// The requisites window, offscreen: the fields and their filters as typed,
// the writes when a field is left, the empty name, a failed write, the
// commands of each installation type, adding and deleting a branch, and the
// main window after it.
#include "institution/RequisitesWindow.h"

#include "MainWindowFixture.h"
#include "UiTests.h"
#include "core/MessageBox.h"
#include "core/ProgramFolder.h"
#include "core/db/Statement.h"
#include "entry/InstitutionPicker.h"
#include "institution/BranchNameDialog.h"
#include "institution/Branches.h"
#include "institution/Installation.h"
#include "support/DataRows.h"
#include "support/Scalar.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

using namespace lun7;
using lun7::test::TempFolder;

namespace {

// Types the text into the widget key by key, as a keyboard would, Cyrillic
// included (QTest::keyClicks takes Latin-1 only).
void typeText(QWidget* widget, const QString& text) {
    // Each character goes as a press and a release with Key_unknown and the character as the
    // event's text. Widgets therefore insert the character and filter it as if it were typed.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// A column name cannot be bound, so it is spliced into the query; only names from the tests are
// passed. The sentinels tell a missing row from NULL and from text.
std::string columnText(db::Connection& conn, std::int64_t id, const std::string& column) {
    db::Statement st(conn, "SELECT " + column + " FROM T_INSTITUTION WHERE ID = :ID;");
    st.bind(":ID", id);
    if (!st.step())
        return "<no record>";
    return st.isNull(0) ? "<NULL>" : st.getText(0);
}

} // namespace

class RequisitesWindowTest : public QObject {
    Q_OBJECT

    std::vector<Message> shown;
    // The texts of the questions asked, in order; each question is answered with the value of
    // answer.
    std::vector<std::string> asked;
    bool answer = true;
    std::unique_ptr<TempFolder> folder;
    std::unique_ptr<Installation> installation;
    // What the window's callback returns as the remembered institution; empty means none is
    // remembered.
    std::optional<std::int64_t> remembered;
    std::unique_ptr<ui::RequisitesWindow> w;

    // Valid only after setUpHead or setUpBranch and until tearDown.
    db::Connection& conn() { return installation->connection(); }

    // A head installation with the sample university (ID 1, branches 2 and 3).
    void setUpHead() {
        folder = std::make_unique<TempFolder>();
        folder->copyIn(test::sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
        installation = std::make_unique<Installation>(ProgramFolder(folder->dir()));
        installation->start();
    }
    // A branch database with a single record of its own; no Temp.txt and no ID 1, so the window
    // opens on that record.
    void setUpBranch() {
        folder = std::make_unique<TempFolder>(TempFolder::Db::Branch);
        installation = std::make_unique<Installation>(ProgramFolder(folder->dir()));
        installation->start();
        createOwnBranchRecord(conn(), "Филиал в г. Ирбит");
    }
    // TYPE_DB decides which branch commands show and whether the name can be edited, as the cases
    // below check.
    void setTypeDb(int type) {
        conn().prepare("UPDATE T_TYPE_DB SET TYPE_DB = :T;").bind(":T", type).exec();
    }
    void openWindow() {
        // The callback reads remembered each time it is called, so setting it before openWindow
        // decides where the window opens.
        w = std::make_unique<ui::RequisitesWindow>(*installation, [this] { return remembered; });
        w->show();
        w->activateWindow();
        // Focus-out events, which start the writes, reach widgets only in an active window, so the
        // tests wait for it to become active.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }
    // qobject_cast gives null if the field has another widget type.
    QLineEdit* edit(const char* column) const { return qobject_cast<QLineEdit*>(w->field(column)); }
    QPlainTextEdit* address() const { return qobject_cast<QPlainTextEdit*>(w->field("POST")); }
    QComboBox* list(const char* column) const { return qobject_cast<QComboBox*>(w->field(column)); }
    // Puts the cursor into the field, types the text over what it held, then
    // leaves it for another field.
    void typeAndLeave(QWidget* field, const QString& text, const char* next = "Leader_Fio") {
        // selectAll goes through invokeMethod because QLineEdit and QPlainTextEdit share no base
        // class with it. Moving the focus to next is what writes the field.
        field->setFocus();
        QMetaObject::invokeMethod(field, "selectAll");
        QTest::keyClick(field, Qt::Key_Delete);
        typeText(field, text);
        w->field(next)->setFocus();
    }
    void tearDown() {
        // The window goes first, since it is built on the installation, and the folder goes last.
        w.reset();
        installation.reset();
        folder.reset();
    }
    // A key pressed in the picker, which has the keyboard focus.
    void pickerKey(Qt::Key key) {
        // After setFocus the keyboard focus may rest on a child of the picker, so the key goes to
        // whatever QApplication reports as the focus widget.
        w->picker()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    // Past the end it gives an empty string, so a missing message fails the compare instead of
    // reading out of range.
    std::string text(std::size_t i) const { return i < shown.size() ? shown[i].text : ""; }

private slots:
    void init() {
        shown.clear();
        asked.clear();
        answer = true;
        remembered.reset();
        // Messages and questions are recorded and answered here, so no box blocks the test.
        ui::setMessageSink([this](const Message& m) { shown.push_back(m); });
        ui::setQuestionSink([this](const Message& m) {
            asked.push_back(m.text);
            return answer;
        });
    }
    void cleanup() {
        // The window is torn down before the sinks are cleared, so any message it sends on closing
        // still lands in this test's lists.
        tearDown();
        ui::setMessageSink({});
        ui::setQuestionSink({});
    }

    // Without a remembered institution the window opens on ID 1. It opens on the remembered one
    // once it is set.
    void opensOnTheRememberedInstitutionElseOnIdOne() {
        setUpHead();
        openWindow();
        QCOMPARE(w->windowTitle(), QStringLiteral("Реквизиты"));
        QCOMPARE(w->currentId(), std::int64_t(1));
        QCOMPARE(w->picker()->text(),
                 QStringLiteral("Уральский государственный технический университет"));
        // OKPO is read as text, so its leading zero stays.
        QCOMPARE(edit("OKPO")->text(), QStringLiteral("02069208"));
        QCOMPARE(list("TER")->currentData().toString(), QStringLiteral("65"));
        QCOMPARE(qobject_cast<QDateEdit*>(w->field("Data"))->date(), QDate(2012, 10, 1));
        QVERIFY(shown.empty());
        // The first window is destroyed before the second is built with the remembered ID.
        w.reset();

        remembered = 3;
        openWindow();
        QCOMPARE(w->currentId(), std::int64_t(3));
    }

    // Every field with its label, in the order of the form's title page, and
    // the edits no longer than their columns.
    void fieldsStandInOrderWithTheirLabelsAndLimits() {
        setUpHead();
        openWindow();
        int lastY = -1;
        // Positions are mapped into the window, because the responsible person's fields sit inside
        // a group box and their own y would not compare.
        for (const RequisiteField& f : kRequisiteFields) {
            QWidget* control = w->field(f.column);
            QVERIFY2(control, f.column.data());
            const int y = control->mapTo(w.get(), QPoint(0, 0)).y();
            QVERIFY2(y > lastY, f.column.data());
            lastY = y;
            QLabel* label = nullptr;
            // The label is found by its buddy; if two labels had the same buddy, the last one
            // found would be taken.
            for (QLabel* l : w->findChildren<QLabel*>())
                if (l->buddy() == control)
                    label = l;
            QVERIFY2(label, f.column.data());
            QCOMPARE(label->text(), QString::fromUtf8(f.label.data(), qsizetype(f.label.size())));
            // Only line edits carry the column's width as maxLength; lists and the date have no
            // such limit to check.
            if (auto* line = qobject_cast<QLineEdit*>(control))
                QCOMPARE(line->maxLength(), f.width);
            auto* frame = qobject_cast<QGroupBox*>(control->parentWidget());
            // A field lies in the titled group box exactly when its entry sets responsibleFrame.
            QCOMPARE(frame != nullptr, f.responsibleFrame);
            if (frame)
                QCOMPARE(frame->title(),
                         QStringLiteral("Должностное лицо, ответственное за составление формы"));
        }
        // The limit is read as a property, so it is checked whatever the widget's type.
        QCOMPARE(w->field("Leader_Tel")->property("maxLength").toInt(), 100);
        bool hint = false;
        for (QLabel* l : w->findChildren<QLabel*>())
            hint = hint || l->text() == QStringLiteral("(Ф.И.О)");
        QVERIFY(hint);
        QCOMPARE(w->toolBar()->actions().first()->text(), QStringLiteral("Добавить филиал"));
        QCOMPARE(w->exitAction()->text(), QStringLiteral("Выйти"));
    }

    // Each field keeps only the characters it accepts, and a refused character is dropped rather
    // than ending the input.
    void keyFiltersDropWhatTheFieldRefuses() {
        setUpHead();
        remembered = 2;
        openWindow();
        struct Case {
            const char* column;
            QString typed;
            QString shown;
        };
        // OKPO keeps digits and spaces, so "12ab 3Ж4" becomes "12 34". Leader_Tel drops only the
        // plus sign. Responsible_Tel drops the letter and the dots but keeps the parentheses.
        // Leader_Fio takes everything.
        const Case cases[] = {
            {"OKPO", QStringLiteral("12ab 3Ж4"), QStringLiteral("12 34")},
            {"Leader_Tel", QStringLiteral("+7 (343) 375-44-44"),
             QStringLiteral("7 (343) 375-44-44")},
            {"Responsible_Tel", QStringLiteral("8(343)x375.45.12"),
             QStringLiteral("8(343)3754512")},
            {"Leader_Fio", QStringLiteral("Корсаков В.А. +"), QStringLiteral("Корсаков В.А. +")},
        };
        for (const Case& c : cases) {
            QLineEdit* e = edit(c.column);
            e->clear();
            e->setFocus();
            typeText(e, c.typed);
            QCOMPARE(e->text(), c.shown);
        }
        // A paste is filtered the same way: the refused text does not go in.
        QLineEdit* okpo = edit("OKPO");
        okpo->clear();
        okpo->insert(QStringLiteral("0206"));
        // "92O8" holds a letter O, so the whole insert is refused, not just that character, and
        // "0206" stays.
        okpo->insert(QStringLiteral("92O8"));
        QCOMPARE(okpo->text(), QStringLiteral("0206"));

        // Enter adds no line to the address, nor does a pasted line break.
        QPlainTextEdit* post = address();
        post->clear();
        post->setFocus();
        typeText(post, QStringLiteral("620002,"));
        // Both Return and Enter are swallowed, so the typed text goes on in the same line.
        QTest::keyClick(post, Qt::Key_Return);
        QTest::keyClick(post, Qt::Key_Enter);
        typeText(post, QStringLiteral(" г. Тагил"));
        QCOMPARE(post->toPlainText(), QStringLiteral("620002, г. Тагил"));
        QApplication::clipboard()->setText(QStringLiteral("\nул. Мира,\r\nд. 19"));
        // Every line break in the pasted text turns into one space, "\r\n" included. "\nул.
        // Мира,\r\nд. 19" thus becomes " ул. Мира, д. 19".
        post->paste();
        QCOMPARE(post->toPlainText(), QStringLiteral("620002, г. Тагил ул. Мира, д. 19"));
        // And no more than its column.
        post->selectAll();
        // 300 characters typed over the selection stop at the column's 255.
        typeText(post, QString(300, QLatin1Char('a')));
        QCOMPARE(post->toPlainText().size(), 255);
    }

    void leavingAFieldWritesItTheListsWaitForTheNextWrite() {
        setUpHead();
        remembered = 2;
        openWindow();
        // Leaving OKPO for Leader_Fio writes it at once.
        typeAndLeave(edit("OKPO"), QStringLiteral("1234"));
        QCOMPARE(columnText(conn(), 2, "OKPO"), std::string("1234"));

        QComboBox* type = list("TYPE_OU");
        type->setCurrentIndex(type->findData(QStringLiteral("3")));
        // Picking a list item writes nothing yet; the column still holds 1 until some field is
        // left.
        QCOMPARE(columnText(conn(), 2, "TYPE_OU"), std::string("1"));
        address()->setFocus();
        address()->clear();
        typeText(address(), QStringLiteral("ул. Мира"));
        edit("OKPO")->setFocus();
        // Leaving the address writes it together with the waiting TYPE_OU.
        QCOMPARE(columnText(conn(), 2, "TYPE_OU"), std::string("3"));
        QCOMPARE(columnText(conn(), 2, "POST"), std::string("ул. Мира"));

        // A list changed, then another institution chosen: written before the move.
        QComboBox* region = list("TER");
        // With TER emptied for branch 3, the region list must show no item once the window moves
        // there.
        conn().exec("UPDATE T_INSTITUTION SET TER = NULL WHERE ID = 3;");
        region->setCurrentIndex(0);
        const std::string chosen = region->currentData().toString().toStdString();
        // Item 0 must differ from what branch 2 stores, or the write below would prove nothing.
        QVERIFY(columnText(conn(), 2, "TER") != chosen);
        pickerKey(Qt::Key_Down);
        QCOMPARE(w->currentId(), std::int64_t(3));
        // The waiting list value was written to branch 2 before the picker moved to 3.
        QCOMPARE(columnText(conn(), 2, "TER"), chosen);
        QCOMPARE(region->currentIndex(), -1); // branch 3 has no region
        QVERIFY(shown.empty());
    }

    // The date is written as a day ("yyyy-mm-dd") and can be emptied again.
    void theDateIsWrittenWhenLeftAndCanBeEmptied() {
        setUpHead();
        remembered = 2;
        openWindow();
        auto* date = qobject_cast<QDateEdit*>(w->field("Data"));
        date->setFocus();
        // A date set while the field has the focus is written only when the focus moves to TER.
        date->setDate(QDate(2013, 4, 1));
        w->field("TER")->setFocus();
        QCOMPARE(columnText(conn(), 2, "Data"), std::string("2013-04-01"));
        date->setFocus();
        date->selectAll();
        QTest::keyClick(date, Qt::Key_Delete);
        // Delete over the whole selection leaves the date blank, and leaving the field then writes
        // NULL rather than a date.
        QCOMPARE(date->text().trimmed(), QString());
        w->field("TER")->setFocus();
        QCOMPARE(columnText(conn(), 2, "Data"), std::string("<NULL>"));
    }

    void anEmptiedNameBringsTheMessageAndTheStoredNameBack() {
        setUpHead();
        remembered = 2;
        openWindow();
        const QString stored = edit("NAME")->text();
        // Spaces alone count as an empty name.
        typeAndLeave(edit("NAME"), QStringLiteral("   "));
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(text(0), std::string("Наименование образовательного учреждения не введено.\r\n"
                                      "Введите наименование образовательного учреждения."));
        QCOMPARE(shown[0].caption, std::string("Ошибка"));
        QCOMPARE(shown[0].icon, Message::Icon::Error);
        // The field shows the stored name again, and the database still holds it.
        QCOMPARE(edit("NAME")->text(), stored);
        QCOMPARE(QString::fromStdString(columnText(conn(), 2, "NAME")), stored);
        // The cursor is back in the name for the clerk to type it.
        QTRY_VERIFY(edit("NAME")->hasFocus());

        // A new name is written and shown in the picker at once.
        typeAndLeave(edit("NAME"), QStringLiteral("Филиал в г. Серов"));
        QCOMPARE(columnText(conn(), 2, "NAME"), std::string("Филиал в г. Серов"));
        QCOMPARE(w->picker()->text(), QStringLiteral("Филиал в г. Серов"));
    }

    // A write the engine refuses shows its text; what was typed stays on
    // screen, and the window stays on the institution until it is written
    // (or the clerk closes it without the value).
    void aFailedWriteKeepsTheTypedText() {
        setUpHead();
        remembered = 2;
        openWindow();
        // A trigger aborts every update of POST with its own text, so the write fails in the
        // engine and not in the window.
        conn().exec("CREATE TRIGGER refuse_post BEFORE UPDATE OF POST ON T_INSTITUTION "
                    "BEGIN SELECT RAISE(ABORT, 'нет места на диске'); END;");
        const std::string stored = columnText(conn(), 2, "POST");
        typeAndLeave(address(), QStringLiteral("ул. Мира, 19"));
        QCOMPARE(shown.size(), std::size_t(1));
        QVERIFY2(text(0).find("нет места на диске") != std::string::npos, text(0).c_str());
        QCOMPARE(address()->toPlainText(), QStringLiteral("ул. Мира, 19"));
        // The typed text stays on screen while the database keeps the old value.
        QCOMPARE(columnText(conn(), 2, "POST"), stored);

        // The move is refused while the write fails, so the picker stays on branch 2 and shows its
        // name.
        pickerKey(Qt::Key_Down);
        QCOMPARE(w->currentId(), std::int64_t(2));
        QCOMPARE(w->picker()->text(), edit("NAME")->text());
        // Closing while the write fails: the clerk is asked, and may stay.
        answer = false;
        // The question is answered no, so the window stays open.
        w->reject();
        QVERIFY(w->isVisible());
        QCOMPARE(asked.size(), std::size_t(1));
        QCOMPARE(asked[0], std::string("Введённые значения не сохранены.\r\n"
                                       "Закрыть окно без сохранения?"));

        conn().exec("DROP TRIGGER refuse_post;");
        // With the trigger gone, closing writes the address and the window closes.
        w->reject();
        QVERIFY(!w->isVisible());
        QCOMPARE(columnText(conn(), 2, "POST"), std::string("ул. Мира, 19"));
    }

    // Which branch commands the window shows, and whether the name can be
    // edited, by TYPE_DB and the institution on screen.
    void commandsFollowTheInstallationType() {
        struct Case {
            int typeDb;
            std::int64_t institution;
            bool add, remove, name;
        };
        // Each row is TYPE_DB, the institution on screen, then whether Добавить, Удалить and the
        // name are available. Under TYPE_DB 0 the head (1) cannot be deleted or renamed, but a
        // branch can; under 1 everything is open; under 2 and 3 only the name is.
        const Case cases[] = {
            {0, 1, true, false, false}, {0, 2, true, true, true},   {1, 1, true, true, true},
            {1, 3, true, true, true},   {2, 1, false, false, true}, {3, 2, false, false, true},
        };
        for (const Case& c : cases) {
            // Every case builds a fresh installation, since TYPE_DB changes the database.
            setUpHead();
            setTypeDb(c.typeDb);
            remembered = c.institution;
            openWindow();
            const QString what =
                QStringLiteral("TYPE_DB %1, ID %2").arg(c.typeDb).arg(c.institution);
            QCOMPARE(w->currentId(), c.institution);
            QVERIFY2(w->addBranchAction()->isVisible() == c.add, qPrintable(what));
            QVERIFY2(w->deleteBranchAction()->isVisible() == c.remove, qPrintable(what));
            QVERIFY2(w->field("NAME")->isEnabled() == c.name, qPrintable(what));
            tearDown();
        }
        // The rule follows the picker: from the head to a branch and back.
        remembered.reset();
        setUpHead();
        openWindow();
        QVERIFY(!w->deleteBranchAction()->isVisible());
        pickerKey(Qt::Key_Down);
        QCOMPARE(w->currentId(), std::int64_t(2));
        QVERIFY(w->deleteBranchAction()->isVisible());
        QVERIFY(w->field("NAME")->isEnabled());
        pickerKey(Qt::Key_Up);
        QVERIFY(!w->deleteBranchAction()->isVisible());
        QVERIFY(!w->field("NAME")->isEnabled());
    }

    void thePickerIsATreeOfTheHeadAndItsBranches() {
        setUpHead();
        openWindow();
        QTreeWidget* tree = w->picker()->tree();
        QCOMPARE(tree->topLevelItemCount(), 1);
        // The head is the single top item, with branches 2 and 3 under it, expanded and with tree
        // lines.
        QCOMPARE(tree->topLevelItem(0)->childCount(), 2);
        QVERIFY(tree->topLevelItem(0)->isExpanded());
        QVERIFY(tree->rootIsDecorated());
        QVERIFY(!tree->topLevelItem(0)->icon(0).isNull());
        // Chosen from the tree by keyboard.
        pickerKey(Qt::Key_F4);
        QVERIFY(w->picker()->isPopupVisible());
        // child(1) is branch 3. Return takes it and closes the popup.
        tree->setCurrentItem(tree->topLevelItem(0)->child(1));
        QTest::keyClick(tree, Qt::Key_Return);
        QVERIFY(!w->picker()->isPopupVisible());
        QCOMPARE(w->currentId(), std::int64_t(3));
        w.reset();

        // One institution: no tree lines.
        tearDown();
        setUpBranch();
        openWindow();
        QVERIFY(!w->picker()->tree()->rootIsDecorated());
        // No ID 1 and no remembered one, so the first institution is taken, the branch's 9999.
        QCOMPARE(w->currentId(), std::int64_t(9999)); // no Temp.txt, no ID 1: the first
    }

    void aBranchIsAddedAfterTheLargestIdUnderTheHead() {
        setUpHead();
        // Branch 5 under the head makes 5 the largest ID there, so the next branch must get 6.
        conn().exec("INSERT INTO T_INSTITUTION (ID, PARENT_ID, NAME) VALUES (5, 1, 'Филиал 5');");
        remembered = 5;
        openWindow();
        int dialogs = 0;
        auto answerDialog = [&](const QString& name) {
            // The dialog runs its own modal loop, so this lambda answers it from inside that loop.
            // First a blank name is saved and refused, then the dialog is cancelled or the name is
            // saved.
            QTimer::singleShot(0, w.get(), [&, name] {
                auto* dialog =
                    qobject_cast<ui::BranchNameDialog*>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                ++dialogs;
                dialog->nameEdit()->setPlainText(QStringLiteral("   "));
                dialog->saveButton()->click(); // refused, the dialog stays
                QVERIFY(dialog->isVisible());
                if (name.isEmpty()) {
                    dialog->cancelButton()->click();
                    return;
                }
                dialog->nameEdit()->setPlainText(name);
                dialog->saveButton()->click();
            });
        };
        answerDialog(QString());
        w->addBranchAction()->trigger();
        QCOMPARE(dialogs, 1);
        // The only message is the refusal of the blank name; the cancel adds none, and the count
        // stays at 4 (1, 2, 3, 5).
        QCOMPARE(text(0), std::string("Не введено наименование филиала.\r\n"
                                      "Введите полное наименование филиала."));
        QCOMPARE(test::institutionCount(conn()), std::int64_t(4));

        answerDialog(QStringLiteral("Филиал в г. Ирбит"));
        w->addBranchAction()->trigger();
        QCOMPARE(dialogs, 2);
        QCOMPARE(columnText(conn(), 6, "NAME"), std::string("Филиал в г. Ирбит"));
        // The new branch gets ID 6, one past the largest 5, and PARENT_ID 1.
        QCOMPARE(columnText(conn(), 6, "PARENT_ID"), std::string("1"));
        // Reopened: the new branch in the tree, the window on the remembered one.
        QCOMPARE(w->picker()->tree()->topLevelItem(0)->childCount(), 4);
        QCOMPARE(w->currentId(), std::int64_t(5));
    }

    void aBranchIsDeletedWithItsRowsAfterTheQuestion() {
        setUpHead();
        // Two filled rows of branch 2; the question must report their count.
        test::insertDataRow(conn(), 2, 21, 1, 3, 1, 0, {{3, 5}});
        test::insertDataRow(conn(), 2, 21, 1, 3, 2, 0, {{4, 1}});
        remembered = 2;
        openWindow();
        answer = false;
        w->deleteBranchAction()->trigger();
        QCOMPARE(asked.size(), std::size_t(1));
        // The question names the branch and counts its filled rows. Answered no, all three
        // institutions remain.
        QCOMPARE(asked[0],
                 "Удалить " + columnText(conn(), 2, "NAME") +
                     "?\r\nВместе с ним будут удалены его данные: заполненных строк - 2.");
        QCOMPARE(test::institutionCount(conn()), std::int64_t(3));

        answer = true;
        w->deleteBranchAction()->trigger();
        QCOMPARE(columnText(conn(), 2, "NAME"), std::string("<no record>"));
        // Yes removes both the record and the rows of T_DATA for that ID.
        QCOMPARE(test::scalar(conn(), "SELECT COUNT(*) FROM T_DATA WHERE ID = 2"), std::int64_t(0));
        // Reopened on ID 1, as the remembered one is gone.
        QCOMPARE(w->currentId(), std::int64_t(1));
        QCOMPARE(w->picker()->tree()->topLevelItem(0)->childCount(), 1);
        QVERIFY(shown.empty());
    }

    void theOnlyInstitutionIsRefusedAfterTheQuestion() {
        setUpBranch();
        openWindow();
        QVERIFY(w->deleteBranchAction()->isVisible());
        w->deleteBranchAction()->trigger();
        QCOMPARE(asked.size(), std::size_t(1));
        // With no filled rows the question has no second line about data.
        QCOMPARE(asked[0], std::string("Удалить Филиал в г. Ирбит?"));
        QCOMPARE(shown.size(), std::size_t(1));
        // The question is asked first, and only then is the deletion refused, with a plain message
        // rather than an error.
        QCOMPARE(text(0), std::string("Удаление филиала запрещено."));
        QCOMPARE(shown[0].caption, std::string("Сообщение"));
        QCOMPARE(test::institutionCount(conn()), std::int64_t(1));
    }

    void aDatabaseThatCannotBeOpenedLeavesTheWindowWithoutData() {
        setUpHead();
        // The installation is closed and its file renamed, so the window's own connection cannot
        // open.
        installation->close();
        std::filesystem::rename(folder->file("DBLUN7.db"), folder->file("elsewhere.db"));
        openWindow();
        QCOMPARE(shown.size(), std::size_t(1));
        QVERIFY2(text(0).starts_with("Ошибка подключения к БД - "), text(0).c_str());
        QCOMPARE(shown[0].icon, Message::Icon::Warning);
        // With no data the window shows ID 0 and disables its fields, and rejecting it closes it
        // without a question.
        QCOMPARE(w->currentId(), std::int64_t(0));
        QVERIFY(!w->field("OKPO")->isEnabled());
        w->reject();
        QVERIFY(!w->isVisible());
        // The file is put back so tearDown finds the installation as it was.
        std::filesystem::rename(folder->file("elsewhere.db"), folder->file("DBLUN7.db"));
    }

    // "Реквизиты" in the main window: after the window, the main window reads
    // the database anew, keeps its institution and shows the new names.
    void theMainWindowShowsTheNewNamesAfterwards() {
        test::MainWindowFixture f;
        f.open();
        f.w->picker()->setCurrentId(2);
        bool opened = false;
        // The lambda runs inside the window's modal loop. setText changes the name without leaving
        // the field, so the exit command must write it.
        QTimer::singleShot(0, f.w, [&] {
            auto* window = qobject_cast<ui::RequisitesWindow*>(QApplication::activeModalWidget());
            if (!window)
                return;
            opened = true;
            QCOMPARE(window->currentId(), std::int64_t(2));
            auto* name = qobject_cast<QLineEdit*>(window->field("NAME"));
            name->setText(QStringLiteral("Филиал в г. Серов"));
            window->exitAction()->trigger();
        });
        f.w->command(QStringLiteral("Реквизиты"))->trigger();
        QVERIFY(opened);
        // After the window closes, the main window stays on branch 2 and shows the head's name, a
        // dot, then the branch's new name.
        QCOMPARE(f.w->currentInstitutionId(), std::int64_t(2));
        QCOMPARE(f.w->picker()->text(),
                 QStringLiteral("Уральский государственный технический университет.Филиал в г. "
                                "Серов"));
        // f.shown records the fixture's own messages; none came while the window was open.
        QVERIFY(f.shown.empty());
        f.close();
    }
};

LUN7_UI_TEST(RequisitesWindowTest)
#include "RequisitesWindowTest.moc"
