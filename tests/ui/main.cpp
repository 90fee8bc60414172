#include "UiTests.h"
#include "app/ProgramLook.h"

#include <QApplication>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lun7::test {
std::vector<UiTest>& uiTests() {
    static std::vector<UiTest> tests;
    return tests;
}
} // namespace lun7::test

namespace {

// The registered classes by name: the registrations run in an order the
// linker chooses, the list and a full run should not depend on it.
std::vector<const lun7::test::UiTest*> sortedTests() {
    std::vector<const lun7::test::UiTest*> tests;
    for (const auto& test : lun7::test::uiTests())
        tests.push_back(&test);
    std::sort(tests.begin(), tests.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return tests;
}

} // namespace

int main(int argc, char** argv) {
    // Our own arguments come out of argv before QApplication and QtTest read it.
    bool list = false;
    const char* only = nullptr;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--list-classes") == 0) {
            list = true;
        } else if (std::strcmp(argv[i], "--class") == 0) {
            if (i + 1 == argc) {
                std::fprintf(stderr, "ui_tests: --class needs a class name\n");
                return 2;
            }
            only = argv[++i];
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;

    const auto tests = sortedTests();
    if (list) {
        for (const auto* test : tests)
            std::printf("%s\n", test->name.c_str());
        return 0;
    }
    if (only &&
        std::none_of(tests.begin(), tests.end(), [&](auto* t) { return t->name == only; })) {
        std::fprintf(stderr, "ui_tests: no test class %s (see --list-classes)\n", only);
        return 2;
    }

    QApplication app(argc, argv);
    // Tests close windows themselves; the application must outlive them.
    app.setQuitOnLastWindowClosed(false);
    // The windows as the program shows them: Russian standard texts.
    lun7::ui::setUpProgramLook(app);
    int failed = 0;
    for (const auto* test : tests) {
        if (only && test->name != only)
            continue;
        auto object = test->make();
        failed += QTest::qExec(object.get(), argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
