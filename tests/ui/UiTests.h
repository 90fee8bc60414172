#pragma once

// One executable runs the window test classes: a test file registers its
// class with LUN7_UI_TEST(Class) and needs no main of its own.
//
//   ui_tests                          every class, one after the other
//   ui_tests --list-classes           the registered classes, one a line (CTest
//                                     makes one test of each, see tests/CMakeLists.txt)
//   ui_tests --class Name [args...]   that class alone; the rest are QtTest's own
//                                     arguments (test functions, -o, -v2, ...)
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lun7::test {

using UiTestFactory = std::function<std::unique_ptr<QObject>()>;

struct UiTest {
    std::string name;
    UiTestFactory make;
};

// Every registered class, in the order the registrations ran.
std::vector<UiTest>& uiTests();

struct UiTestRegistration {
    UiTestRegistration(const char* name, UiTestFactory make) {
        uiTests().push_back({name, std::move(make)});
    }
};

} // namespace lun7::test

#define LUN7_UI_TEST(Class)                                                                        \
    static const lun7::test::UiTestRegistration registration_##Class(                              \
        #Class, [] { return std::unique_ptr<QObject>(new Class); });
