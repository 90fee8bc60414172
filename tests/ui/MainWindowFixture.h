#pragma once

// The main window of a head installation with the sample university (ID 1
// and two branches), in a temporary program folder, for window tests that
// work in the sections. Messages and questions go to sinks the test reads.
#include "core/MessageBox.h"
#include "core/ProgramFolder.h"
#include "entry/ClassifierWindow.h"
#include "entry/MainWindow.h"
#include "entry/SectionPage.h"
#include "institution/Installation.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

namespace lun7::test {

struct MainWindowFixture {
    std::vector<Message> shown;     // messages in the order shown
    std::vector<std::string> asked; // questions asked
    bool answer = true;             // the answer to the next question (OK)
    std::unique_ptr<TempFolder> folder;
    std::unique_ptr<Installation> installation;
    QPointer<ui::MainWindow> w;

    // messagesTakeFocus: a message is shown as a message box does it, a modal
    // window taking the focus until it is closed.
    void open(bool messagesTakeFocus = false) {
        shown.clear();
        asked.clear();
        answer = true;
        ui::setMessageSink([this, messagesTakeFocus](const Message& m) {
            shown.push_back(m);
            if (!messagesTakeFocus)
                return;
            QDialog box(w);
            QTimer::singleShot(0, &box, &QDialog::accept);
            box.exec();
        });
        ui::setQuestionSink([this](const Message& m) {
            asked.push_back(m.text);
            return answer;
        });
        folder = std::make_unique<TempFolder>();
        folder->copyIn(sample("InfoScriptGenerate.xml"), "InfoScriptGenerate.xml");
        installation = std::make_unique<Installation>(ProgramFolder(folder->dir()));
        installation->start();
        w = new ui::MainWindow(*installation);
        w->resize(1200, 800);
        w->show();
    }

    void close() {
        if (w)
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::setMessageSink({});
        ui::setQuestionSink({});
        installation.reset();
        folder.reset();
    }

    ui::ClassifierSectionPage* showClassifierSection(int section, int subPage) {
        w->sections()->setCurrentIndex(section - 1);
        auto* page = qobject_cast<ui::ClassifierSectionPage*>(w->page(section));
        page->subPages()->setCurrentIndex(subPage);
        return page;
    }

    // Opens the classifier window as the popup does and clicks "Добавить" n
    // times; returns how many entries left its list.
    int addEntries(int n) {
        int added = -1;
        QTimer::singleShot(0, w, [&] {
            auto* window = qobject_cast<ui::ClassifierWindow*>(QApplication::activeModalWidget());
            if (!window)
                return;
            const int before = window->entryCount();
            for (int i = 0; i < n; ++i)
                window->addButton()->click();
            added = before - window->entryCount();
            window->closeButton()->click();
        });
        w->addClassifierEntry();
        return added;
    }
};

} // namespace lun7::test
