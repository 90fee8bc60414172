#pragma once

// One executable runs every window test class: a test file registers its
// class with LUN7_UI_TEST(Class) and needs no main of its own.
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace lun7::test {

using UiTestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<UiTestFactory>& uiTests();

struct UiTestRegistration {
    explicit UiTestRegistration(UiTestFactory f) { uiTests().push_back(std::move(f)); }
};

} // namespace lun7::test

#define LUN7_UI_TEST(Class)                                                                        \
    static const lun7::test::UiTestRegistration registration_##Class(                              \
        [] { return std::unique_ptr<QObject>(new Class); });
