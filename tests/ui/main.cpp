#include "UiTests.h"
#include "app/ProgramLook.h"

#include <QApplication>
#include <QtTest>

namespace lun7::test {
std::vector<UiTestFactory>& uiTests() {
    static std::vector<UiTestFactory> tests;
    return tests;
}
} // namespace lun7::test

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Tests close windows themselves; the application must outlive them.
    app.setQuitOnLastWindowClosed(false);
    // The windows as the program shows them: Russian standard texts.
    lun7::ui::setUpProgramLook(app);
    int failed = 0;
    for (const auto& make : lun7::test::uiTests()) {
        auto test = make();
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
